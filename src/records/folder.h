// Where the data files really live. A data file may be a link to a file
// elsewhere, e.g. in a folder that several desks share: it is written
// through, so that the change lands in the file the link points to and the
// link stays a link. What the system keeps beside the data (the temporaries,
// the lock, the journal) goes into the folder that really holds the data
// files, where every copy of the program that works on them finds it.
#pragma once

#include <string>

#include "files/error.h"

namespace records {

struct data_folder {
    // The folder that holds the three data files: "" for the working folder,
    // otherwise a path that ends in a separator.
    std::string folder;
    // The path through which each data file is read and written.
    std::string rooms;
    std::string bookings;
    std::string guests;

    // The path of a file beside the data files.
    [[nodiscard]] std::string beside(const char* name) const { return folder + name; }
};

// Finds where the free-room file, the booking requests and the register
// live now, following links; a file that is missing would be created in the
// working folder. Fills `where` and returns nothing on success. Otherwise
// the failure says why no data file may be written: a link points nowhere
// (`follow`, naming it and where it points) or cannot be followed, or the
// three files live in different folders (`scattered`).
[[nodiscard]] files::io_result find_data_folder(data_folder& where);

}  // namespace records
