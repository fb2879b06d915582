#include "files/lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace files {

io_result folder_lock::acquire(const char* name, void (*waiting)()) {
    release();
    if (io_result err = file_.open(name, sys::open_mode::lock, links::never)) {
        if (err->refused != refusal::none) {
            return err;
        }
        // The lock names the data files it guards, and goes through itself.
        const bool missing = sys::exists(name) == ENOENT;
        return io_error{"", name, io_step::lock, err->code, refusal::none, missing};
    }
    // Most waits are short: another desk's operation takes milliseconds.
    // Try again for about a second, then say so once and wait for as long
    // as it takes.
    // The pause between tries starts short, so that copies that take turns
    // quickly lose little time, and grows to a few milliseconds.
    using clock = std::chrono::steady_clock;
    const clock::time_point patience = clock::now() + std::chrono::seconds(1);
    std::chrono::microseconds pause(100);
    int err = sys::lock(file_.file(), false);
    while (err == EWOULDBLOCK && clock::now() < patience) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(4000));
        err = sys::lock(file_.file(), false);
    }
    if (err == EWOULDBLOCK) {
        waiting();
        err = sys::lock(file_.file(), true);
    }
    if (err != 0) {
        file_.close();
        return io_error{"", name, io_step::lock, err};
    }
    return std::nullopt;
}

void folder_lock::release() {
    // Closing gives the lock back; nothing was written to lose.
    file_.close();
}

}  // namespace files
