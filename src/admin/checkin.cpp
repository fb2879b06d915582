// Check-in: the guest's record goes into the register, the guest's booking
// requests are withdrawn and the room leaves the free-room file, all or
// none of it (records/stays.h).

#include "admin/admin.h"
#include "console/console.h"
#include "records/record.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace admin {

void enter_name() {
    // Fixed texts the end-to-end cases pin.
    const bool storable = console::ask_record({
        .name = "\nEnter guest name --> ",
        .room = "\nEnter their room number --> ",
        .wifi = "\n Enter wifi plan (1GB/5GB) --> ",
        .breakfast = "\nEnter if breakfast is included --> ",
    });
    if (!storable) {
        return;
    }
    records::writing_folder folder;
    if (const std::optional<std::string> problem =
            folder.open({&records::data_folder::guests, &records::data_folder::bookings,
                         &records::data_folder::rooms},
                        console::tell_waiting, console::tell)) {
        console::report(*problem);
        return;
    }
    records::check_in stay(folder.where(), records::h);
    if (const records::stay_result failed = stay.enter()) {
        if (failed->register_unopened) {
            console::say("\nFile not found");
            console::report(failed->message);
            throw console::run_ended{1};
        }
        console::report(failed->message);
        return;
    }
    // The record line is in the register: from here on the check-in is
    // finished, now or, after a failure, later.
    console::say("\nDone\n");
    folder.release_files();  // the requests and the free rooms are replaced now
    if (const records::stay_result failed = stay.finish()) {
        console::report(failed->message);
    }
}

}  // namespace admin
