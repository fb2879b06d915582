// The lock on a folder's data. Copies of the program that share a folder
// (several desks, also on a network share) take turns through it: every
// writing operation holds it for the whole of its file work, and never while
// it waits for an answer at the console. Readers take no lock; a rename
// gives them the old file or the new one, whole.
#pragma once

#include <initializer_list>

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

    // Takes the exclusive lock on the lock file `name` for the files
    // `guarded`. A missing lock file is made, with the read and write
    // permission bits of the guarded files that are there (all of them
    // together, less nothing: those bits are the folder's choice, so every
    // account that may write them may take the lock), or the usual bits
    // less the umask when none is; it is never replaced or removed, and
    // holds nothing the program reads. A link under the name is never
    // followed, and anything but a file there is refused at once; a lock
    // file this account may not open while it may write a guarded file is
    // a refusal that says what to change. Waits as long as another copy
    // holds the lock; once it has waited about a second it calls `waiting`
    // once, so that the person at the desk learns why nothing happens. A
    // copy that dies gives the lock back with its process. On failure
    // nothing is held.
    [[nodiscard]] io_result acquire(const char* name, std::initializer_list<const char*> guarded,
                                    void (*waiting)());

    // Gives the lock back; nothing when none is held.
    void release();

    [[nodiscard]] bool held() const { return file_.is_open(); }

  private:
    open_file file_;
};

}  // namespace files
