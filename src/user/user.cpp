#include "user/user.h"

#include <string>
#include <string_view>

#include "dialogue/console.h"
#include "records/files.h"
#include "records/record.h"

namespace user {

void view_rooms() {
    records::word_reader rooms(records::rooms_file);
    std::string out = "Available rooms are:\n";
    while (const std::optional<std::string_view> room = rooms.next()) {
        out.append(*room).append(" \n");
        if (out.size() >= records::io_batch) {
            dialogue::say(out);
            out.clear();
        }
    }
    dialogue::say(out);
    if (rooms.error()) {
        dialogue::report(rooms.error()->message());
    }
}

void request_booking() {
    const bool stored = dialogue::ask_record({
        .name = "Enter your name: ",
        .room = "Enter room to book: ",
        .wifi = "Enter WiFI plan (1GB/5GB): ",
        .breakfast = "Enter if bf (yes/no): ",
    });
    if (!stored) {
        return;
    }
    if (const records::io_result err =
            records::append_line(records::bookings_file, records::h.line())) {
        dialogue::report(err->message());
        return;
    }
    dialogue::say("Succesfully requested booking\n");
}

}  // namespace user
