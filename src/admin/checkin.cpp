// Check-in: the guest's record goes into the register, the guest's booking
// requests are withdrawn and the room leaves the free-room file.

#include <optional>
#include <string>

#include "admin/admin.h"
#include "console/console.h"
#include "records/file_names.h"
#include "records/files.h"
#include "records/lock.h"
#include "records/record.h"
#include "records/rewrite.h"

namespace admin {

void enter_name() {
    const bool storable = console::ask_record({
        .name = "\nEnter guest name --> ",
        .room = "\nEnter their room number --> ",
        .wifi = "\n Enter wifi plan (1GB/5GB) --> ",
        .breakfast = "\nEnter if breakfast is included --> ",
    });
    if (!storable) {
        return;
    }
    records::folder_lock lock;
    if (const records::io_result err = lock.acquire(records::lock_file, console::tell_waiting)) {
        console::report(err->message());
        return;
    }
    if (const records::io_result err = records::check_writable(
            {records::register_file, records::bookings_file, records::rooms_file})) {
        console::report(err->message());
        return;
    }
    if (const records::io_result err =
            records::append_line(records::register_file, records::h.line())) {
        if (err->step == records::io_step::open) {
            console::say("\nFile not found");
            console::report(err->message());
            throw console::run_ended{1};
        }
        console::report(err->message());
        return;
    }
    console::say("\nDone\n");

    // The rewrites reuse the scratch record, so the key fields are kept.
    const std::string name = records::h.name;
    const std::string room = records::h.room;

    records::drop_records requests(records::bookings_file, records::bookings_temp);
    (void)requests.copy(name);
    if (const records::io_result err = requests.replace()) {
        console::report(err->message());
        return;
    }
    if (const records::io_result err = records::drop_room(room)) {
        console::report(err->message());
    }
}

}  // namespace admin
