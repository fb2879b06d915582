#include "files/lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace files {

io_result folder_lock::acquire(const char* name, void (*waiting)()) {
    release();
    if (const int err = sys::open_lock(name, file_)) {
        sys::file_status status;
        const bool missing = sys::status_of(name, status) == ENOENT;
        return io_error{"", name, io_step::lock, err, refusal::none, missing};
    }
    // Most waits are short: another desk's operation takes milliseconds.
    // Try again for about a second, then say so once and wait for as long
    // as it takes.
    // The pause between tries starts short, so that copies that take turns
    // quickly lose little time, and grows to a few milliseconds.
    using clock = std::chrono::steady_clock;
    const clock::time_point patience = clock::now() + std::chrono::seconds(1);
    std::chrono::microseconds pause(100);
    int err = sys::lock(file_, false);
    while (err == EWOULDBLOCK && clock::now() < patience) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(4000));
        err = sys::lock(file_, false);
    }
    if (err == EWOULDBLOCK) {
        waiting();
        err = sys::lock(file_, true);
    }
    if (err != 0) {
        (void)sys::close(file_);
        return io_error{"", name, io_step::lock, err};
    }
    return std::nullopt;
}

void folder_lock::release() {
    if (file_.is_open()) {
        // Closing gives the lock back; nothing was written to lose.
        (void)sys::close(file_);
    }
}

}  // namespace files
