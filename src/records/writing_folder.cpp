/*
 * Prepares the data folder for an operation that writes. open() finds the folder, locks it,
 * finishes leftover work and then checks the files, stopping at the first error. Everything after
 * the lock relies on no other copy writing meanwhile.
 */
#include "records/writing_folder.h"

#include <algorithm>
#include <array>

#include "files/error.h"
#include "files/writable.h"
#include "records/file_names.h"
#include "records/recovery.h"

namespace records {

files::io_result writing_folder::open(std::initializer_list<data_file> writes, void (*waiting)(),
                                      void (*tell)(std::string_view)) {
    if (files::io_result problem = find_data_folder(where_)) {
        return problem;
    }
    if (files::io_result err = lock_.acquire(
            where_.beside(lock_file).c_str(),
            {where_.rooms.c_str(), where_.bookings.c_str(), where_.guests.c_str()}, waiting)) {
        return err;
    }
    // Comes before make_sure_of(), because files held there could not be replaced by recovery on
    // Windows.
    if (files::io_result problem = finish_left_work(where_, tell)) {
        // The lock is a member and would outlive this failure, leaving held() true.
        lock_.release();
        return problem;
    }
    if (files::io_result problem = make_sure_of(writes)) {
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
    std::array<files::file_use, data_files.size()> uses;
    for (std::size_t i = 0; i < data_files.size(); ++i) {
        // All three files are passed on, the last field marking those to be written: for
        // {&data_folder::bookings} the flags are false, true, false.
        uses[i] = {where_.*data_files[i].member, data_files[i].name,
                   std::find(writes.begin(), writes.end(), data_files[i].member) != writes.end()};
    }
    return held_.make_sure_of(uses);
}

// lock_ is untouched, so held() stays true for the replacements that follow.
void writing_folder::release_files() {
    held_.release();
}

}  // namespace records
