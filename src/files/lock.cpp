#include "files/lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "files/open.h"

namespace files {
namespace {

// True when the data file `path` is there and this account may write it,
// asked of the open file as a writing operation asks it.
bool may_write_file(const char* path) {
    open_file file;
    if (file.open(path, sys::open_mode::read, links::trusted) || file.missing()) {
        return false;
    }
    return sys::may_write(*file.folder(), file.name().c_str(), file.file()) == 0;
}

// The read and write permission bits of the files `guarded` that are
// there, all of them together, in `bits`; 0 when none is. The failure of
// the system to open one is the lock's failure; one refused (a folder, a
// link the folder does not trust) or held by another program that shares
// it with none (EBUSY) adds nothing, and is left to the operation's own
// check.
io_result bits_of(std::initializer_list<const char*> guarded, std::uint32_t& bits) {
    bits = 0;
    for (const char* name : guarded) {
        open_file f;
        if (io_result err = f.open(name, sys::open_mode::read, links::trusted)) {
            if (err->refused != refusal::none || err->code == EBUSY) {
                continue;
            }
            return err;
        }
        if (f.is_open()) {
            bits |= f.status().mode & 0666;
        }
    }
    return std::nullopt;
}

}  // namespace

io_result folder_lock::acquire(const char* name, std::initializer_list<const char*> guarded,
                               void (*waiting)()) {
    release();
    io_result failed = file_.open(name, sys::open_mode::lock, links::never);
    if (!failed && file_.missing()) {
        std::uint32_t bits = 0;
        if (io_result err = bits_of(guarded, bits)) {
            return err;
        }
        failed = file_.open(name, sys::open_mode::create_lock, links::never, bits);
        if (failed && failed->refused == refusal::none && failed->code == EEXIST) {
            // Another copy made it in the meantime.
            failed = file_.open(name, sys::open_mode::lock, links::never);
        }
    }
    if (failed) {
        if (failed->refused != refusal::none) {
            return failed;
        }
        if (failed->code == EACCES &&
            std::any_of(guarded.begin(), guarded.end(),
                        [](const char* file) { return may_write_file(file); })) {
            return io_error{name, "", io_step::lock, EACCES, refusal::lock_denied};
        }
        // The lock names the data files it guards, and goes through itself.
        const bool missing = sys::exists(name) == ENOENT;
        return io_error{"", name, io_step::lock, failed->code, refusal::none, missing};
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
