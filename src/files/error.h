// The one value every failure below the console is told with: which file,
// which step, and why. Only the console turns it into a line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace files {

// Which step failed. `follow` is the way through a link to the file it
// points to; `look` the look for a name in its folder. `check` and `make`
// are the password's steps: the check of an attempt against a hashed word,
// and the making of a new hashed word.
enum class io_step {
    open,
    read,
    write,
    sync,
    close,
    rename,
    remove,
    lock,
    follow,
    look,
    check,
    make
};

// Why a file is left alone although the system would let it be read or
// changed: its encoding, its read-only mode (or no read or write permission
// for anyone), what stands under its name (a folder; a FIFO, a device or a
// socket; a link where none may be followed; a link of an account its
// folder does not trust; another file than the one read; a lock file this
// account may not open, though it may write the files the lock guards), a
// line or word longer than the reader takes (`code` is then the limit in
// bytes, and for a word `item` its number), or what a writing operation
// cannot get before its first change (two data files that are one, `through`
// naming the other; a file this account may not write; a file another
// program holds open).
enum class refusal {
    none,
    utf16,
    utf32,
    read_only,
    no_access,
    folder,
    fifo,
    device,
    not_a_file,  // a socket, or anything else that is neither file nor folder
    link,
    foreign_link,
    changed,
    lock_denied,
    line_too_long,
    word_too_long,
    same_file,
    not_allowed,
    in_use,
};

// What failed, when it is not a call of the system. A refusal is told by
// `refused` alone.
enum class io_kind {
    // The step failed with the system's error number `code`.
    system,
    // The journal `file` is no journal of this program: `detail` says what
    // is amiss.
    garbled,
    // The journal `file` holds `operation`, which does not fit the data
    // file `through`.
    misfit,
    // The data files live in different folders: `places`.
    scattered,
    // The data file `file` is a link to the folder `through`, not to a file.
    folder_link,
    // `file` is missing or holds no word.
    no_word,
    // Word `item` of `file` is a malformed hashed password: `detail` says
    // what is amiss.
    malformed,
    // The cryptography library failed at `step`: `detail` names its call
    // and its reason.
    crypto,
};

// What became of the operation over several files that the failure met.
enum class fate {
    none,         // no such operation
    not_made,     // `operation` changed nothing: every file is as before
    left,         // the journal of `operation` stays: it is finished at the next start
    done,         // every change of `operation` is made; only its journal's removal may not
                  // outlast a crash
    unfinished,   // `operation`, cut short earlier, is still not finished: nothing is written
                  // until it is
    unread,       // the journal cannot be read: nothing is written until it can be
    left_alone,   // the journal and the data files are left as they are: nothing is written
                  // until the journal is removed
    no_password,  // no password can be accepted
};

// A data file and the folder that really holds it.
struct placed_file {
    std::string file;
    std::string folder;
};

// A failure: the file, the temporary or other helper file it was being
// worked through (if any; for `follow`, where the link points; for the sync
// of a folder, the folder), the step and the system's error number; or a
// refusal, with no error number; or one of the other kinds. A folder is
// named by its path, which ends in a separator, or "." for the working
// folder.
struct io_error {
    std::string file{};
    std::string through{};
    io_step step = io_step::open;
    int code = 0;
    refusal refused = refusal::none;
    // Set when the file could not be made and is not there: `through`, or
    // the file itself when there is no `through`. The line names it as a
    // file that could not be created, never as one that is there.
    bool missing = false;
    // Set when a file being made could not be removed again after the
    // failure and holds all that was to be written to it.
    bool whole_left = false;
    io_kind kind = io_kind::system;
    std::string detail{};               // for the kinds that say what is amiss
    std::size_t item = 0;               // which word of `file`, from 1; 0 for the file as a whole
    std::vector<placed_file> places{};  // for `scattered`
    fate became = fate::none;
    // The operation, as the line names it ("the check-in", "the checkout
    // of Alice (rooms 201 203)").
    std::string operation{};

    // One line for the person at the desk, e.g.
    // "cannot write bookings.txt (through tmp1.txt): No space left on device",
    // "cannot follow the link rooms.txt to ../desk/rooms.txt: No such file
    // or directory" or "rooms.txt is read-only; nothing was changed", and
    // after it what became of the operation: "; the check-in was not made".
    // A lock failure names the data files it guards; a folder sync the
    // folder and the file whose entry it makes durable.
    [[nodiscard]] std::string message() const;

    // The same failure, told as what became of `operation`.
    [[nodiscard]] io_error with_fate(fate what, std::string op) const {
        io_error told = *this;
        told.became = what;
        told.operation = std::move(op);
        return told;
    }
};

// Empty on success.
using io_result = std::optional<io_error>;

}  // namespace files
