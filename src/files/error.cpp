#include "files/error.h"

#include <cstring>

#include "files/system.h"

namespace files {
namespace {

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
    }
    return "use";
}

// A folder as a line names it.
std::string folder_name(const std::string& folder) {
    return folder == "." ? "the working folder" : "the folder " + folder;
}

}  // namespace

std::string io_error::message() const {
    switch (refused) {
        case refusal::utf16:
        case refusal::utf32:
            return file + " is saved as " + (refused == refusal::utf16 ? "UTF-16" : "UTF-32") +
                   "; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")";
        case refusal::read_only:
            return file + " is read-only; nothing was changed";
        case refusal::folder:
            return file + " is a folder, not a file; nothing was changed";
        case refusal::fifo:
            return file + " is a FIFO, not a file; nothing was changed";
        case refusal::device:
            return file + " is a device, not a file; nothing was changed";
        case refusal::not_a_file:
            return file + " is not a file; nothing was changed";
        case refusal::same_file:
            return file + " and " + through + " are one file; nothing was changed";
        case refusal::not_allowed:
            return file + " may not be written by this account; nothing was changed";
        case refusal::in_use:
            return file +
                   " is open in another program; close it there and try again; nothing was changed";
        case refusal::no_access:
            return file + " has no read or write permission for anyone; nothing was changed";
        case refusal::none:
            break;
    }
    const auto is_folder = [](const std::string& name) {
        return name == "." ||
               (!name.empty() && sys::path_separators.find(name.back()) != std::string::npos);
    };
    std::string text = "cannot ";
    if (step == io_step::sync && is_folder(through)) {
        // The sync of the folder entry of a file just created or replaced.
        text += "sync " + folder_name(through) + " for " + file;
    } else if (missing && through.empty()) {
        text += "create " + file;
    } else {
        text += step_verb(step);
        text += ' ';
        if (step == io_step::lock) {
            text += "the data files";
        } else if (is_folder(file)) {
            text += folder_name(file);
        } else {
            text += file;
        }
        if (step == io_step::follow) {
            text += " to " + through;
        } else if (!through.empty()) {
            text += (missing ? " (cannot create " : " (through ") + through + ")";
        }
    }
    text += ": ";
    text += std::strerror(code);
    return text;
}

}  // namespace files
