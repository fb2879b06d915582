#include "user/user.h"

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

void view_rooms() {
    // What an operation cut short left is carried through first, so that
    // the list shows the finished state; a failure is reported, and the
    // file listed as it stands.
    if (const std::optional<std::string> problem = records::finish_before_reading(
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
        console::report(rooms.error()->message());
    }
}

void request_booking() {
    // Fixed texts the end-to-end cases pin, "WiFI" and "bf" included.
    const bool stored = console::ask_record({
        .name = "Enter your name: ",
        .room = "Enter room to book: ",
        .wifi = "Enter WiFI plan (1GB/5GB): ",
        .breakfast = "Enter if bf (yes/no): ",
    });
    if (!stored) {
        return;
    }
    records::writing_folder folder;
    if (const std::optional<std::string> problem =
            folder.open({&records::data_folder::bookings}, console::tell_waiting, console::tell)) {
        console::report(*problem);
        return;
    }
    if (const files::io_result err =
            files::append_line(folder.where().bookings.c_str(), records::h.line())) {
        console::report(err->message());
        return;
    }
    console::say("Succesfully requested booking\n");  // "Succesfully": pinned
}

}  // namespace user
