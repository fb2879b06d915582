#include "records/folder.h"

#include <array>
#include <optional>
#include <string>

#include "files/error.h"
#include "files/open.h"
#include "files/system.h"
#include "records/file_names.h"

namespace records {
namespace {

// True when the name `name` of the folder `folder` stands for a folder.
bool is_folder(const std::string& folder, const std::string& name) {
    files::shared_folder dir;
    files::sys::file_status status;
    return !files::open_folder(folder, dir) &&
           files::sys::status_in(*dir, name.c_str(), status) == 0 && status.folder;
}

}  // namespace

files::io_result find_data_folder(data_folder& where) {
    struct data_file {
        const char* name;
        std::string* path;
        std::string folder;  // empty: the working folder
    };
    std::array<data_file, 3> files = {{{rooms_file, &where.rooms, {}},
                                       {bookings_file, &where.bookings, {}},
                                       {register_file, &where.guests, {}}}};
    where.folder.clear();
    bool linked = false;
    for (data_file& file : files) {
        *file.path = file.name;
        // Where the file really is, every link on the way followed as a
        // reader follows it: only the links that the folder trusts.
        std::string folder;
        std::string name;
        if (files::io_result err = files::locate(file.name, folder, name)) {
            return err;
        }
        if (folder.empty() && name == file.name) {
            continue;  // a file of the working folder, or none yet
        }
        // A link to a folder would put the data file's folder above it.
        if (is_folder(folder, name)) {
            return files::io_error{
                .file = file.name, .through = folder + name, .kind = files::io_kind::folder_link};
        }
        if (const int err = files::sys::real_folder(folder.c_str(), file.folder)) {
            return files::io_error{file.name, folder, files::io_step::follow, err};
        }
        *file.path = file.folder + name;
        linked = true;
    }
    if (!linked) {
        return std::nullopt;
    }
    std::string here;
    if (const int err = files::sys::real_folder("", here)) {
        return files::io_error{".", "", files::io_step::look, err};
    }
    bool one_folder = true;
    for (data_file& file : files) {
        if (file.folder.empty()) {
            file.folder = here;
        }
        one_folder = one_folder && file.folder == files[0].folder;
    }
    if (!one_folder) {
        files::io_error scattered{.kind = files::io_kind::scattered};
        for (const data_file& file : files) {
            scattered.places.push_back({file.name, file.folder});
        }
        return scattered;
    }
    if (files[0].folder != here) {
        where.folder = files[0].folder;
    }
    return std::nullopt;
}

}  // namespace records
