// Check-in: the guest's record goes into the register, the guest's booking
// requests are withdrawn and the room leaves the free-room file, all or
// none of it (records/stays.h).

#include "admin/admin.h"
#include "console/console.h"
#include "files/error.h"
#include "records/record.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace admin {

console::outcome enter_name() {
    // Fixed texts the end-to-end cases pin.
    const console::record_answers answers = console::ask_record({
        .name = "\nEnter guest name --> ",
        .room = "\nEnter their room number --> ",
        .wifi = "\n Enter wifi plan (1GB/5GB) --> ",
        .breakfast = "\nEnter if breakfast is included --> ",
    });
    if (answers == console::record_answers::input_over) {
        return console::outcome::input_over;
    }
    if (answers == console::record_answers::too_long) {
        return console::outcome::done;
    }
    records::writing_folder folder;
    if (const files::io_result problem =
            folder.open({&records::data_folder::guests, &records::data_folder::bookings,
                         &records::data_folder::rooms},
                        console::tell_waiting, console::tell)) {
        console::report(*problem);
        return console::outcome::done;
    }
    records::check_in stay(folder, records::h);
    if (const records::stay_result failed = stay.enter()) {
        if (records::register_unopened(folder.where(), *failed)) {
            console::say("\nFile not found");
            console::report(*failed);
            return console::outcome::fatal;
        }
        console::report(*failed);
        return console::outcome::done;
    }
    // The record line is in the register: from here on the check-in is
    // finished, now or, after a failure, later.
    console::say("\nDone\n");
    folder.release_files();  // the requests and the free rooms are replaced now
    if (const records::stay_result failed = stay.finish()) {
        console::report(*failed);
    }
    return console::outcome::done;
}

}  // namespace admin
