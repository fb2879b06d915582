#include "user/user.h"

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/append.h"
#include "files/error.h"
#include "files/readers.h"
#include "records/file_names.h"
#include "records/record.h"
#include "records/recovery.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace user {

console::outcome view_rooms() {
    // What an operation cut short left is carried through first, so that
    // the list shows the finished state; a failure is reported, and the
    // file listed as it stands.
    if (const files::io_result problem = records::finish_before_reading(
            records::rooms_file, console::tell_waiting, console::tell)) {
        console::report(*problem);
    }
    files::word_reader rooms(records::rooms_file);
    console::output_batch out;
    out.append("Available rooms are:\n");
    while (const std::optional<std::string_view> room = rooms.next()) {
        out.append(*room);
        out.append(" \n");
    }
    out.flush();
    if (rooms.error()) {
        console::report(*rooms.error());
    }
    return console::outcome::done;
}

console::outcome request_booking() {
    // Fixed texts the end-to-end cases pin, "WiFI" and "bf" included.
    const console::record_answers answers = console::ask_record({
        .name = "Enter your name: ",
        .room = "Enter room to book: ",
        .wifi = "Enter WiFI plan (1GB/5GB): ",
        .breakfast = "Enter if bf (yes/no): ",
    });
    if (answers == console::record_answers::input_over) {
        return console::outcome::input_over;
    }
    if (answers == console::record_answers::too_long) {
        return console::outcome::done;
    }
    records::writing_folder folder;
    if (const files::io_result problem =
            folder.open({&records::data_folder::bookings}, console::tell_waiting, console::tell)) {
        console::report(*problem);
        return console::outcome::done;
    }
    if (const files::io_result err =
            files::append_line(folder.where().bookings.c_str(), records::h.line())) {
        console::report(*err);
        return console::outcome::done;
    }
    console::say("Succesfully requested booking\n");  // "Succesfully": pinned
    return console::outcome::done;
}

}  // namespace user
