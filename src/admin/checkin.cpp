// Check-in: the guest's record goes into the register, the guest's booking
// requests are withdrawn and the room leaves the free-room file.

#include <optional>
#include <string>

#include "admin/admin.h"
#include "dialogue/console.h"
#include "records/files.h"
#include "records/record.h"
#include "records/rewrite.h"

namespace admin {

void enter_name() {
    const bool storable = dialogue::ask_record({
        .name = "\nEnter guest name --> ",
        .room = "\nEnter their room number --> ",
        .wifi = "\n Enter wifi plan (1GB/5GB) --> ",
        .breakfast = "\nEnter if breakfast is included --> ",
    });
    if (!storable) {
        return;
    }
    if (const records::io_result err =
            records::append_line(records::register_file, records::h.line())) {
        if (err->step == records::io_step::open) {
            dialogue::say("\nFile not found");
            dialogue::report(err->message());
            throw dialogue::run_ended{1};
        }
        dialogue::report(err->message());
        return;
    }
    dialogue::say("\nDone\n");

    // The rewrites reuse the scratch record, so the key fields are kept.
    const std::string name = records::h.name;
    const std::string room = records::h.room;

    records::drop_records requests(records::bookings_file, "tmp1.txt");
    requests.copy(name);
    if (const records::io_result err = requests.replace()) {
        dialogue::report(err->message());
        return;
    }
    if (const records::io_result err = records::drop_room(room)) {
        dialogue::report(err->message());
    }
}

}  // namespace admin
