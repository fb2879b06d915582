#include "records/writing_folder.h"

#include <optional>

#include "files/error.h"
#include "files/replacement.h"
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
    if (files::io_result problem = finish_left_work(where_, tell)) {
        lock_.release();
        return problem;
    }
    for (const data_file file : writes) {
        if (files::io_result err = files::check_writable({(where_.*file).c_str()})) {
            lock_.release();
            return err;
        }
    }
    return std::nullopt;
}

}  // namespace records
