// The replacement of a whole file: written aside, then put in its place in
// one step.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "files/error.h"
#include "files/open.h"
#include "files/system.h"

namespace files {

// Replaces the open file `target` (as a reader opened it; or a missing one,
// whose folder it found) with new content written, byte for byte, to the
// temporary `temp`, which is made in the folder that holds the target.
// Nothing reaches the target until commit(), which syncs the temporary and
// renames it over the target's name in that folder in one step, and only
// while the name still stands for the file that was read (or for nothing,
// when there was none); until then, and after any failure, the target is
// exactly as it was. A stale temporary is discarded first, and the
// destructor removes the temporary unless commit() succeeded. The
// temporary gets the target's permission bits, as its open file has them
// (never the set-user, set-group or sticky bits), and its owner and group
// where the system allows, before anything is written to it, so that the
// content is never open to more people than the target was. A read-only
// target is refused, and no temporary is made. With `owner_only` the new
// file lets no one but its owner in (POSIX: mode 0600), whatever the target
// allowed; on Windows it takes its access rights from the folder.
class replacement {
  public:
    replacement(const open_file& target, const char* temp, bool owner_only = false);
    ~replacement();
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;

    // Adds text to the new content. After the first failure writes are
    // ignored and commit() reports that failure.
    void write(std::string_view text);

    // Syncs the temporary, renames it over the target and syncs the folder.
    // When the folder sync fails the target is already replaced, but the
    // failure is reported all the same: the change may not survive a crash.
    [[nodiscard]] io_result commit();

    [[nodiscard]] const io_result& error() const { return error_; }
    // True once commit() has renamed the temporary over the target.
    [[nodiscard]] bool committed() const { return committed_; }

  private:
    void flush();
    void fail(io_step step, int code);

    std::string target_;  // as the operation names it
    shared_folder folder_;
    std::string name_;  // the target's name in its folder
    sys::file_status status_;
    bool replaces_;     // the target was there
    std::string temp_;  // the temporary's name in the folder
    sys::file file_;
    bool committed_ = false;
    io_result error_;
    std::string buffer_;
};

// Refuses to let an operation write any of the files `names` that must be
// left as they are: one that is not a plain file, one that begins with a
// UTF-16 or UTF-32 mark, or a read-only one, each opened as open_file opens
// a data file (a link of an account the folder does not trust is refused
// too). A writing operation calls it once, under its lock, before its first
// change. A missing file passes. The first refusal, or the first failure to
// look at a file; nothing when every file may be written.
[[nodiscard]] io_result check_writable(std::initializer_list<const char*> names);
// The same refusals of a file already open for reading (a missing one
// passes).
[[nodiscard]] io_result check_writable(open_file& f);

// Replaces `target` with `lines`, whose lines end in '\n', each written with
// the system's line end: through the temporary `temp` as a replacement with
// `owner_only` does, committed. A file that only its owner may read, such as
// the password file, whatever its old content.
[[nodiscard]] io_result replace_private(const char* target, const char* temp,
                                        std::string_view lines);

}  // namespace files
