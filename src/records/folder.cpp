#include "records/folder.h"

#include <array>

#include "files/error.h"
#include "files/open.h"
#include "files/system.h"
#include "records/file_names.h"

namespace records {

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
