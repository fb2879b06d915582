// The lock on a folder's data. Copies of the program that share a folder
// (several desks, also on a network share) take turns through it: every
// writing operation holds it for the whole of its file work, and never while
// it waits for an answer at the console. Readers take no lock; a rename
// gives them the old file or the new one, whole.
#pragma once

#include "files/error.h"
#include "files/open.h"
#include "files/system.h"

namespace files {

class folder_lock {
  public:
    folder_lock() = default;
    ~folder_lock() { release(); }
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    // Takes the exclusive lock on the lock file `name`, creating the file
    // when it is missing (it is never replaced or removed, and holds nothing
    // the program reads). A link under the name is never followed, and
    // anything but a file there is refused at once. Waits as long as another copy holds the lock;
    // once it has waited about a second it calls `waiting` once, so that
    // the person at the desk learns why nothing happens. A copy that dies
    // gives the lock back with its process. On failure nothing is held.
    [[nodiscard]] io_result acquire(const char* name, void (*waiting)());

    // Gives the lock back; nothing when none is held.
    void release();

    [[nodiscard]] bool held() const { return file_.is_open(); }

  private:
    open_file file_;
};

}  // namespace files
