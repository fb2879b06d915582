// The one value every file operation fails with: which file, which step,
// and why.
#pragma once

#include <optional>
#include <string>

namespace files {

// Which step of a file operation failed. `follow` is the way through a link
// to the file it points to; `look` the look for a name in its folder.
enum class io_step { open, read, write, sync, close, rename, remove, lock, follow, look };

// Why a file is left alone although the system would let it be changed.
// The refusals before a writing operation's first change name the file and
// say that nothing was changed; `same_file` names the other data file in
// `through`.
enum class refusal {
    none,
    utf16,
    utf32,
    read_only,
    no_access,    // no read or write permission for anyone
    folder,       // a folder stands under the file's name
    fifo,         // a FIFO stands there
    device,       // a device stands there
    not_a_file,   // anything else but a file
    same_file,    // two data files are one file
    not_allowed,  // this account may not write it
    in_use,       // another program holds it open and would block the change
};

// A failed file operation: the file, the temporary or other helper file it
// was being worked through (if any; for `follow`, where the link points; for
// the sync of a folder, the folder), the step and the system's error number;
// or a refusal, with no error number. A folder is named by its path, which
// ends in a separator, or "." for the working folder.
struct io_error {
    std::string file;
    std::string through;
    io_step step;
    int code;
    refusal refused = refusal::none;
    // Set when the file could not be made and is not there: `through`, or
    // the file itself when there is no `through`. The line names it as a
    // file that could not be created, never as one that is there.
    bool missing = false;

    // One line for the person at the desk, e.g.
    // "cannot write bookings.txt (through tmp1.txt): No space left on device",
    // "cannot follow the link rooms.txt to ../desk/rooms.txt: No such file
    // or directory" or "rooms.txt is read-only; nothing was changed". A lock
    // failure names the data files it guards; a folder sync the folder and
    // the file whose entry it makes durable.
    [[nodiscard]] std::string message() const;
};

// Empty on success.
using io_result = std::optional<io_error>;

}  // namespace files
