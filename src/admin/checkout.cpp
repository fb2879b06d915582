// Checkout: every register record of the guest goes, and their rooms are
// given back to the free-room file, all or none of it (records/stays.h).

#include <string>

#include "admin/admin.h"
#include "console/console.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace admin {

void checkout_guest() {
    console::say("Enter guest too checkout ");  // "too": pinned by the end-to-end cases
    const std::string name = console::read_word();
    records::writing_folder folder;
    if (const std::optional<std::string> problem =
            folder.open({&records::data_folder::guests, &records::data_folder::rooms},
                        console::tell_waiting, console::tell)) {
        console::report(*problem);
        return;
    }
    records::checkout stay(folder.where(), name);
    if (const records::stay_result failed = stay.find()) {
        if (failed->register_unopened) {
            console::say("File not found");
            if (!failed->message.empty()) {
                console::report(failed->message);
            }
            throw console::run_ended{1};
        }
        console::report(failed->message);
        return;
    }
    if (stay.records_found() == 0) {
        // Nothing to check out: the register stays as it is, and no room is
        // freed that may still be occupied.
        console::say("\nGuest " + name + " not found!\n");
        return;
    }
    folder.release_files();  // the register is replaced now
    const records::stay_result failed = stay.carry_out();
    if (!failed || failed->left == records::stay_failure::outcome::done) {
        std::string rooms;
        for (const std::string& room : stay.rooms()) {
            rooms += (rooms.empty() ? "" : " ") + room;
        }
        console::say("Room checked out! add is " + rooms);
    }
    if (failed) {
        console::report(failed->message);
    }
}

}  // namespace admin
