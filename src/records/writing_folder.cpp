#include "records/writing_folder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "files/error.h"
#include "files/replacement.h"
#include "files/system.h"
#include "records/file_names.h"
#include "records/recovery.h"

namespace records {
namespace {

using files::io_error;
using files::io_step;
using files::refusal;
namespace sys = files::sys;

// A refusal before the first change.
io_error refused(const std::string& file, refusal why, const std::string& other = {}) {
    return io_error{file, other, io_step::write, 0, why};
}

bool is_access_denial(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

writing_folder::~writing_folder() {
    release_files();
}

files::io_result writing_folder::open(std::initializer_list<data_file> writes, void (*waiting)(),
                                      void (*tell)(std::string_view)) {
    if (files::io_result problem = find_data_folder(where_)) {
        return problem;
    }
    if (files::io_result err = lock_.acquire(where_.beside(lock_file).c_str(), waiting)) {
        return err;
    }
    if (files::io_result problem = finish_left_work(where_, tell)) {
        lock_.release();
        return problem;
    }
    if (files::io_result problem = make_sure_of(writes)) {
        release_files();
        lock_.release();
        return problem;
    }
    return std::nullopt;
}

files::io_result writing_folder::make_sure_of(std::initializer_list<data_file> writes) {
    struct data_file_name {
        data_file member;
        const char* name;
    };
    constexpr std::array<data_file_name, 3> data_files = {{{&data_folder::rooms, rooms_file},
                                                           {&data_folder::bookings, bookings_file},
                                                           {&data_folder::guests, register_file}}};
    struct present_file {
        const char* name;
        sys::file_id id;
    };
    // What must be left as it is (a read-only file, one saved as UTF-16)
    // is refused first, with a line of its own.
    for (const data_file file : writes) {
        if (const files::io_result err = files::check_writable({(where_.*file).c_str()})) {
            // Another program that holds it open shuts out even the look.
            return err->code == EBUSY ? refused(err->file, refusal::in_use) : *err;
        }
    }
    std::vector<present_file> present;
    // The files to be written that are there, with what the look at each
    // found of this account's right to write it.
    std::vector<std::pair<const std::string*, int>> written;
    for (const data_file_name& data : data_files) {
        const std::string& path = where_.*data.member;
        const bool writes_it = std::find(writes.begin(), writes.end(), data.member) != writes.end();
        sys::file f;
        if (const int err = sys::open_to_look(path.c_str(), f)) {
            if (err == ENOENT) {
                continue;  // a missing file is made where the operation makes it
            }
            return io_error{path, "", io_step::open, err};
        }
        sys::file_kind kind = sys::file_kind::other;
        sys::file_id id;
        int err = sys::identify(f, kind, id);
        int denied = 0;
        if (err == 0 && writes_it && kind == sys::file_kind::regular) {
            denied = sys::may_write(f, path.c_str());
        }
        (void)sys::close(f);  // only looked at
        if (err != 0) {
            return io_error{path, "", io_step::read, err};
        }
        if (writes_it && kind == sys::file_kind::folder) {
            return refused(path, refusal::folder);
        }
        if (writes_it && kind != sys::file_kind::regular) {
            return refused(path, kind == sys::file_kind::pipe     ? refusal::fifo
                                 : kind == sys::file_kind::device ? refusal::device
                                                                  : refusal::not_a_file);
        }
        if (kind != sys::file_kind::regular) {
            continue;
        }
        for (const present_file& other : present) {
            if (other.id == id) {
                return refused(other.name, refusal::same_file, data.name);
            }
        }
        present.push_back({data.name, id});
        if (writes_it) {
            written.emplace_back(&path, denied);
        }
    }
    for (const auto& [path, denied] : written) {
        if (denied != 0) {
            return is_access_denial(denied) ? refused(*path, refusal::not_allowed)
                                            : io_error{*path, "", io_step::look, denied};
        }
    }
    // Each is held from now on where the system lets another program block
    // its change, until the operation lets go of it.
    for (const auto& [path, denied] : written) {
        sys::file held;
        if (const int err = sys::hold_for_writing(path->c_str(), held)) {
            return err == EBUSY            ? refused(*path, refusal::in_use)
                   : is_access_denial(err) ? refused(*path, refusal::not_allowed)
                                           : io_error{*path, "", io_step::open, err};
        }
        if (held.is_open()) {
            held_.push_back(held);
        }
    }
    return std::nullopt;
}

void writing_folder::release_files() {
    for (files::sys::file& held : held_) {
        (void)files::sys::close(held);  // only held: nothing written through it
    }
    held_.clear();
}

}  // namespace records
