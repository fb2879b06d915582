#include "records/folder.h"

#include <array>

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

std::optional<std::string> find_data_folder(data_folder& where) {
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
        std::string folder;
        std::string name;
        if (const files::io_result err = files::locate(file.name, folder, name)) {
            return err->message();
        }
        *file.path = file.name;
        if (folder.empty() && name == file.name) {
            continue;  // a file of the working folder, or none yet
        }
        if (const int err = files::sys::real_folder(folder.c_str(), file.folder)) {
            return files::io_error{file.name, folder, files::io_step::follow, err}.message();
        }
        // A link to a folder would put the data file's folder above it.
        if (is_folder(folder, name)) {
            std::string text = std::string(file.name) + " is a link to the folder ";
            text.append(folder).append(name);
            return text + ", not to a file; nothing is written until it leads to a file";
        }
        *file.path = file.folder + name;
        linked = true;
    }
    if (!linked) {
        return std::nullopt;
    }
    std::string here;
    if (const int err = files::sys::real_folder("", here)) {
        return files::io_error{".", "", files::io_step::look, err}.message();
    }
    bool one_folder = true;
    for (data_file& file : files) {
        if (file.folder.empty()) {
            file.folder = here;
        }
        one_folder = one_folder && file.folder == files[0].folder;
    }
    if (!one_folder) {
        std::string text = "the data files are in different folders:";
        for (const data_file& file : files) {
            text += std::string(" ") + file.name + " in " + file.folder +
                    (&file == &files.back() ? ";" : ",");
        }
        return text + " nothing is written until they are in one";
    }
    if (files[0].folder != here) {
        where.folder = files[0].folder;
    }
    return std::nullopt;
}

}  // namespace records
