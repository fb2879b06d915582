// Checkout: every register record of the guest goes, and the room of the
// last of them is given back to the free-room file.

#include <optional>
#include <string>

#include "admin/admin.h"
#include "dialogue/console.h"
#include "records/files.h"
#include "records/record.h"
#include "records/rewrite.h"

namespace admin {

void checkout_guest() {
    dialogue::say("Enter guest too checkout ");
    const std::string name = dialogue::read_word();

    records::drop_records stays(records::register_file, "tmp.txt");
    if (!stays.file_opened()) {
        dialogue::say("File not found");
        if (const records::io_result err = stays.error()) {
            dialogue::report(err->message());
        }
        throw dialogue::run_ended{1};
    }
    const std::optional<std::string> room = stays.copy(name);
    if (const records::io_result err = stays.error()) {
        dialogue::report(err->message());
        return;
    }
    if (!room) {
        // Nothing to check out: the register stays as it is, and no room is
        // freed that may still be occupied.
        dialogue::say("\nGuest " + name + " not found!\n");
        return;
    }
    if (const records::io_result err = stays.replace()) {
        dialogue::report(err->message());
        return;
    }
    if (!room->empty()) {
        if (const records::io_result err =
                records::append_line(records::rooms_file, *room + "\n")) {
            dialogue::report(err->message());
            return;
        }
    }
    dialogue::say("Room checked out! add is " + *room);
}

}  // namespace admin
