#include "files/writable.h"

#include <cerrno>
#include <cstddef>

#include "files/open.h"
#include "files/replacement.h"

namespace files {
namespace {

// A refusal before the first change.
io_error refused(const std::string& file, refusal why, const std::string& other = {}) {
    return io_error{file, other, io_step::write, 0, why};
}

bool is_access_denial(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

// True for the refusals of what is not a file under a name.
bool is_no_file(refusal why) {
    return why == refusal::folder || why == refusal::fifo || why == refusal::device ||
           why == refusal::not_a_file;
}

}  // namespace

io_result held_files::make_sure_of(std::span<const file_use> files) {
    release();
    std::vector<open_file> opened(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const file_use& use = files[i];
        if (io_result err = opened[i].open(use.path, sys::open_mode::read, links::trusted)) {
            // Another program that holds it alone shuts out even the look.
            const bool in_use = err->refused == refusal::none && err->code == EBUSY;
            if (!use.written && (in_use || is_no_file(err->refused))) {
                continue;  // not written: the operation meets it as it reads it, if it does
            }
            return in_use ? refused(use.path, refusal::in_use) : err;
        }
    }
    // What must be left as it is (a read-only file, one saved as UTF-16)
    // is refused first, with a line of its own.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].written && opened[i].is_open()) {
            if (io_result err = check_writable(opened[i])) {
                return err;
            }
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = 0; j < i && opened[i].is_open(); ++j) {
            if (opened[j].is_open() && opened[j].status().same_file(opened[i].status())) {
                return refused(files[j].name, refusal::same_file, files[i].name);
            }
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].written || !opened[i].is_open()) {
            continue;
        }
        const open_file& f = opened[i];
        if (const int err = sys::may_write(*f.folder(), f.name().c_str(), opened[i].file())) {
            return is_access_denial(err) ? refused(files[i].path, refusal::not_allowed)
                                         : io_error{files[i].path, "", io_step::look, err};
        }
    }
    // Each is held from now on where the system lets another program block
    // its change, until the operation lets go of it.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].written || !opened[i].is_open()) {
            continue;
        }
        const open_file& f = opened[i];
        sys::file held;
        if (const int err = sys::hold_for_writing(*f.folder(), f.name().c_str(), held)) {
            release();
            return err == EBUSY            ? refused(files[i].path, refusal::in_use)
                   : is_access_denial(err) ? refused(files[i].path, refusal::not_allowed)
                                           : io_error{files[i].path, "", io_step::open, err};
        }
        if (held.is_open()) {
            held_.push_back(held);
        }
    }
    return std::nullopt;
}

void held_files::release() {
    for (sys::file& held : held_) {
        (void)sys::close(held);  // only held: nothing written through it
    }
    held_.clear();
}

}  // namespace files
