/*
 * Builds the one line of text that tells a failure, from the fields of an io_error. message()
 * takes the failure itself from failure_line() and adds what became of the operation.
 * failure_line() words the special kinds and leaves the rest to system_line(), which handles
 * refusals first and otherwise puts a sentence together from the step, the names and the system's
 * error text. The error is only read, so the wording is right only if the fields fit its kind,
 * refusal and step.
 */
#include "files/error.h"

#include <cstring>
#include <string>

#include "files/system.h"

namespace files {
namespace {

// Each text must read well after "cannot ", and for a check or a make before "hashed password"
// too.
const char* step_verb(io_step step) {
    switch (step) {
        case io_step::open:
            return "open";
        case io_step::read:
            return "read";
        case io_step::write:
            return "write";
        case io_step::sync:
            return "sync";
        case io_step::close:
            return "close";
        case io_step::rename:
            return "replace";
        case io_step::remove:
            return "remove";
        case io_step::lock:
            return "lock";
        case io_step::follow:
            return "follow the link";
        case io_step::look:
            return "look for";
        case io_step::check:
            return "check an attempt against";
        case io_step::make:
            return "make";
    }
    // Reached only by a value that is none of the enumerators; without a default label the
    // compiler can warn about a step left out above.
    return "use";
}

// A folder as a line names it.
std::string folder_name(const std::string& folder) {
    return folder == "." ? "the working folder" : "the folder " + folder;
}

// The line of a failure of the system, or of a refusal.
std::string system_line(const io_error& e) {
    // A refusal returns its whole line here, before the code is ever read as a system error
    // number.
    switch (e.refused) {
        case refusal::utf16:
        case refusal::utf32:
            return e.file + " is saved as " + (e.refused == refusal::utf16 ? "UTF-16" : "UTF-32") +
                   "; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")";
        case refusal::read_only:
            return e.file + " is read-only; nothing was changed";
        case refusal::folder:
            return e.file + " is a folder, not a file; nothing was changed";
        case refusal::fifo:
            return e.file + " is a FIFO, not a file; nothing was changed";
        case refusal::device:
            return e.file + " is a device, not a file; nothing was changed";
        case refusal::not_a_file:
            return e.file + " is not a file; nothing was changed";
        case refusal::same_file:
            return e.file + " and " + e.through + " are one file; nothing was changed";
        case refusal::not_allowed:
            return e.file + " may not be written by this account; nothing was changed";
        case refusal::in_use:
            return e.file +
                   " is open in another program; close it there and try again; nothing was changed";
        case refusal::no_access:
            return e.file + " has no read or write permission for anyone; nothing was changed";
        case refusal::link:
            return e.file +
                   " is a link, which is never followed; nothing is read from it or "
                   "written to it";
        case refusal::foreign_link:
            return e.file + " is a link to " + e.through +
                   " made by an account that this folder does not trust; it is not followed";
        case refusal::changed:
            return e.file +
                   " was replaced by another program while it was being rewritten; it is "
                   "left as the other program made it";
        case refusal::lock_denied:
            return "this account may write the data files but may not open " + e.file +
                   " (Permission denied); give " + e.file +
                   " the read and write permissions that the data files have";
        // For this refusal and the next, `code` is a limit in bytes, so it is printed as a number
        // and not given to strerror.
        case refusal::line_too_long:
            return e.file + " holds a line longer than " + std::to_string(e.code) +
                   " bytes; it is not read";
        case refusal::word_too_long:
            return e.file + ", word " + std::to_string(e.item) + ", is longer than " +
                   std::to_string(e.code) + " bytes";
        case refusal::none:
            break;
    }
    // Tells a folder by its spelling alone, without asking the system: "data/" is one, "data" is
    // not. The test for an empty name must come first, since back() needs a character.
    const auto is_folder = [](const std::string& name) {
        return name == "." ||
               (!name.empty() && sys::path_separators.find(name.back()) != std::string::npos);
    };
    std::string text = "cannot ";
    // Must come before the general branch, which would name the folder as a helper file. With
    // `through` "data/" and `file` "data/rooms.txt" the text becomes "cannot sync the folder data/
    // for data/rooms.txt".
    if (e.step == io_step::sync && is_folder(e.through)) {
        // The sync of the folder entry of a file just created or replaced.
        text += "sync " + folder_name(e.through) + " for " + e.file;
    } else if (e.missing && e.through.empty()) {
        // The step's own verb is left out here: "cannot open" would suggest a file that is there.
        text += "create " + e.file;
    } else {
        text += step_verb(e.step);
        text += ' ';
        // For a lock, `file` is not named, only what the lock guards.
        if (e.step == io_step::lock) {
            text += "the data files";
        } else if (is_folder(e.file)) {
            text += folder_name(e.file);
        } else {
            text += e.file;
        }
        // For this step `through` is the link's target, so it is tested before the helper file
        // case. For a write of bookings.txt through tmp1.txt, the other branch adds " (through
        // tmp1.txt)", or " (cannot create tmp1.txt)" when `missing` is set.
        if (e.step == io_step::follow) {
            text += " to " + e.through;
        } else if (!e.through.empty()) {
            text += (e.missing ? " (cannot create " : " (through ") + e.through + ")";
        }
    }
    text += ": ";
    // `code` must be the system's error number by now; strerror's text is copied at once, as a
    // later call may overwrite it.
    text += std::strerror(e.code);
    return text;
}

// The line of the failure itself, before what became of the operation.
std::string failure_line(const io_error& e) {
    // Only the system kind leaves the switch; each other kind returns its own line and ignores
    // `refused`.
    switch (e.kind) {
        case io_kind::system:
            break;
        case io_kind::garbled:
            return e.file + " makes no sense: " + e.detail;
        case io_kind::misfit:
            return e.file + " holds " + e.operation + ", which does not fit " + e.through;
        case io_kind::scattered: {
            std::string text = "the data files are in different folders:";
            // The last entry is found by its address, so equal entries do no harm. Two places give
            // " a.txt in x/, b.txt in y/;", which the closing words then follow.
            for (const placed_file& p : e.places) {
                text += " " + p.file + " in " + p.folder + (&p == &e.places.back() ? ";" : ",");
            }
            return text + " nothing is written until they are in one";
        }
        case io_kind::folder_link:
            return e.file + " is a link to the folder " + e.through +
                   ", not to a file; nothing is written until it leads to a file";
        case io_kind::no_word:
            return e.file + " is missing or empty";
        case io_kind::malformed:
        case io_kind::crypto: {
            // Item 0 leaves out the file name as well as the word number, for a hashed word that
            // comes from no file.
            std::string text =
                e.item == 0 ? std::string() : e.file + ", word " + std::to_string(e.item) + ": ";
            if (e.kind == io_kind::malformed) {
                return text + "a malformed hashed password (" + e.detail +
                       "); it accepts no attempt";
            }
            // The step picks both verb and object: "cannot check an attempt against this hashed
            // password: " or "cannot make a hashed password: ", followed by the library's reason.
            return text + "cannot " + step_verb(e.step) +
                   (e.step == io_step::check ? " this hashed password: " : " a hashed password: ") +
                   e.detail;
        }
    }
    return system_line(e);
}

}  // namespace

// The fates that name the operation need `operation` filled in, as with_fate() does; an empty one
// would leave a gap after the "; ". With fate::none the failure's line stands alone.
std::string io_error::message() const {
    std::string text = failure_line(*this);
    switch (became) {
        case fate::none:
            break;
        case fate::not_made:
            text += "; " + operation + " was not made";
            break;
        case fate::left:
            text += "; " + operation + " is left to be finished at the next start";
            break;
        case fate::done:
            text += "; " + operation + " is done";
            break;
        case fate::unfinished:
            text += "; " + operation +
                    " that was cut short is not finished yet, and nothing is written until it is";
            break;
        case fate::unread:
            text += "; nothing is written until it can be read";
            break;
        case fate::left_alone:
            text +=
                "; it and the data files are left as they are, and nothing is written until "
                "it is removed";
            break;
        case fate::no_password:
            // A refusal's line already holds a "; ".
            text += refused == refusal::none ? "; " : ", ";
            text += "no password can be accepted";
            break;
    }
    return text;
}

}  // namespace files
