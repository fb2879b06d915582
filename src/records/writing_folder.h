// What every writing operation holds while it changes the data files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "files/error.h"
#include "files/lock.h"
#include "files/writable.h"
#include "records/folder.h"

namespace records {

// A writing operation's hold on the data: where the data files live, and
// the lock of their folder, held once nothing is left there of an
// operation cut short and every file the operation writes is made sure of.
class writing_folder {
  public:
    // One of the data files, as a member of data_folder.
    using data_file = std::string data_folder::*;

    writing_folder() = default;
    writing_folder(const writing_folder&) = delete;
    writing_folder& operator=(const writing_folder&) = delete;

    // Finds where the data files live (records/folder.h), takes the lock of
    // their folder (calling `waiting` as folder_lock::acquire does),
    // finishes the work left there (finish_left_work), telling through
    // `tell` what it finished, and makes sure that each of the files the
    // operation `writes` can be written to the end (held_files::make_sure_of):
    // each is missing (the operation makes it where it may) or a file, not a
    // folder, a device or a pipe; the three data files are three files; each
    // may be written by this account; and, where another program could
    // block the change (Windows), each is held so that none can until
    // release_files(). On failure nothing is held and the failure says why
    // nothing may be written now; nothing was changed.
    [[nodiscard]] files::io_result open(std::initializer_list<data_file> writes, void (*waiting)(),
                                        void (*tell)(std::string_view));

    // Lets go of the files held for the operation, keeping the lock: a file
    // that is still open cannot be replaced on Windows, so an operation
    // calls it before its first replacement.
    void release_files();

    // REQUIRES: open() succeeded.
    [[nodiscard]] const data_folder& where() const { return where_; }
    // True from the success of open() on: the folder's lock is held.
    [[nodiscard]] bool held() const { return lock_.held(); }

  private:
    // The checks of open() on the files `writes`, under the lock.
    files::io_result make_sure_of(std::initializer_list<data_file> writes);

    data_folder where_;
    files::folder_lock lock_;
    files::held_files held_;
};

}  // namespace records
