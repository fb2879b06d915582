// What every writing operation holds while it changes the data files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "files/error.h"
#include "files/lock.h"
#include "records/folder.h"

namespace records {

// A writing operation's hold on the data: where the data files live, and
// the lock of their folder, held once nothing is left there of an
// operation cut short.
class writing_folder {
  public:
    // One of the data files, as a member of data_folder.
    using data_file = std::string data_folder::*;

    // Finds where the data files live (records/folder.h), takes the lock of
    // their folder (calling `waiting` as folder_lock::acquire does),
    // finishes the work left there (finish_left_work), telling through
    // `tell` what it finished, and checks that each of the files the
    // operation `writes` may be written (check_writable). On failure nothing
    // is held and the failure says why nothing may be written now.
    [[nodiscard]] files::io_result open(std::initializer_list<data_file> writes, void (*waiting)(),
                                        void (*tell)(std::string_view));

    // REQUIRES: open() succeeded.
    [[nodiscard]] const data_folder& where() const { return where_; }
    // True from the success of open() on: the folder's lock is held.
    [[nodiscard]] bool held() const { return lock_.held(); }

  private:
    data_folder where_;
    files::folder_lock lock_;
};

}  // namespace records
