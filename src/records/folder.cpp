/*
 * Resolves the three data files to the paths they are read and written through, and settles on the
 * one folder that holds them. A first pass follows each link and notes its target's folder; a
 * second puts in the working folder for the files that are no links and compares the three. With
 * no link at all the second pass is skipped and the paths stay bare names. After a failure `where`
 * may be partly filled, so use it only when nothing is returned.
 */
#include "records/folder.h"

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "files/error.h"
#include "files/path.h"
#include "files/system.h"
#include "records/file_names.h"

namespace records {
namespace {

// A folder's path as data_folder keeps it, ending in a separator.
std::string as_folder(std::string path) {
    // "/home/desk" becomes "/home/desk/", while a root "/" stays as it is; folders are compared as
    // text, so a doubled separator would count as a difference.
    if (path.empty() || files::sys::path_separators.find(path.back()) == std::string::npos) {
        path += files::sys::path_separators.front();
    }
    return path;
}

}  // namespace

files::io_result find_data_folder(data_folder& where) {
    struct data_file {
        const char* name;
        std::string* path;
        std::string folder;  // empty: the working folder
    };
    // The pointers lead into `where`, so the loop below fills the caller's paths directly.
    std::array<data_file, 3> files = {{{rooms_file, &where.rooms, {}},
                                       {bookings_file, &where.bookings, {}},
                                       {register_file, &where.guests, {}}}};
    where.folder.clear();
    bool linked = false;
    for (data_file& file : files) {
        *file.path = file.name;
        std::string target;
        const int err = files::sys::read_link(file.name, target);
        // readlink reports EINVAL for a name that exists but is no link.
        if (err == EINVAL || err == ENOENT) {
            continue;  // a file of the working folder, or none yet
        }
        if (err != 0) {
            return files::io_error{file.name, "", files::io_step::look, err};
        }
        std::string real;
        if (const int follow = files::sys::real_path(file.name, real)) {
            return files::io_error{file.name, target, files::io_step::follow, follow};
        }
        // A link to a folder would put the data file's folder above it.
        files::sys::file_status status;
        if (files::sys::status_of(real.c_str(), status) == 0 && status.folder) {
            return files::io_error{
                .file = file.name, .through = target, .kind = files::io_kind::folder_link};
        }
        file.folder = files::folder_of(real);
        *file.path = std::move(real);
        linked = true;
    }
    if (!linked) {
        return std::nullopt;
    }
    std::string here;
    if (const int err = files::sys::real_path(".", here)) {
        return files::io_error{".", "", files::io_step::look, err};
    }
    here = as_folder(here);
    bool one_folder = true;
    for (data_file& file : files) {
        if (file.folder.empty()) {
            file.folder = here;
        }
        // Comparing with the first entry works because its own empty folder was filled in on the
        // first turn. If only the rooms file links to "/srv/desk/" and the program runs in
        // "/home/a/", the second turn clears the flag.
        one_folder = one_folder && file.folder == files[0].folder;
    }
    if (!one_folder) {
        files::io_error scattered{.kind = files::io_kind::scattered};
        for (const data_file& file : files) {
            scattered.places.push_back({file.name, file.folder});
        }
        return scattered;
    }
    // Links that all lead back into the working folder leave `folder` empty, as if there were
    // none.
    if (files[0].folder != here) {
        where.folder = files[0].folder;
    }
    return std::nullopt;
}

}  // namespace records
