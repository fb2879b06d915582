// Checkout: every register record of the guest goes, and their rooms are
// given back to the free-room file, all or none of it (records/stays.h).

#include <cerrno>
#include <optional>
#include <string>

#include "admin/admin.h"
#include "console/console.h"
#include "files/error.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace admin {

console::outcome checkout_guest() {
    console::say("Enter guest too checkout ");  // "too": pinned by the end-to-end cases
    const std::optional<std::string> answer = console::read_word();
    if (!answer) {
        return console::outcome::input_over;
    }
    const std::string& name = *answer;
    records::writing_folder folder;
    if (const files::io_result problem =
            folder.open({&records::data_folder::guests, &records::data_folder::rooms},
                        console::tell_waiting, console::tell)) {
        console::report(*problem);
        return console::outcome::done;
    }
    records::checkout stay(folder, name);
    if (const records::stay_result failed = stay.find()) {
        if (records::register_unopened(folder.where(), *failed)) {
            // "File not found" says all there is to say of a missing one.
            console::say("File not found");
            if (failed->code != ENOENT) {
                console::report(*failed);
            }
            return console::outcome::fatal;
        }
        console::report(*failed);
        return console::outcome::done;
    }
    if (stay.records_found() == 0) {
        // Nothing to check out: the register stays as it is, and no room is
        // freed that may still be occupied.
        console::say("\nGuest " + name + " not found!\n");
        return console::outcome::done;
    }
    const records::stay_result failed = stay.carry_out();
    if (!failed || failed->became == files::fate::done) {
        std::string rooms;
        for (const std::string& room : stay.rooms()) {
            rooms += (rooms.empty() ? "" : " ") + room;
        }
        console::say("Room checked out! add is " + console::shown(rooms));
    }
    if (failed) {
        console::report(*failed);
    }
    return console::outcome::done;
}

}  // namespace admin
