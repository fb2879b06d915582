// Checkout: every register record of the guest goes, and their rooms are
// given back to the free-room file.

#include <string>

#include "admin/admin.h"
#include "console/console.h"
#include "records/file_names.h"
#include "records/files.h"
#include "records/lock.h"
#include "records/record.h"
#include "records/rewrite.h"

namespace admin {

void checkout_guest() {
    console::say("Enter guest too checkout ");
    const std::string name = console::read_word();
    records::folder_lock lock;
    if (const records::io_result err = lock.acquire(records::lock_file, console::tell_waiting)) {
        console::report(err->message());
        return;
    }
    if (const records::io_result err =
            records::check_writable({records::register_file, records::rooms_file})) {
        console::report(err->message());
        return;
    }

    records::drop_records stays(records::register_file, records::register_temp);
    if (!stays.file_opened()) {
        console::say("File not found");
        if (const records::io_result err = stays.error()) {
            console::report(err->message());
        }
        throw console::run_ended{1};
    }
    const records::dropped_records gone = stays.copy(name);
    if (const records::io_result err = stays.error()) {
        console::report(err->message());
        return;
    }
    if (gone.count == 0) {
        // Nothing to check out: the register stays as it is, and no room is
        // freed that may still be occupied.
        console::say("\nGuest " + name + " not found!\n");
        return;
    }
    if (const records::io_result err = stays.replace()) {
        console::report(err->message());
        return;
    }
    // Each room once, in the register's order, in one append: the free-room
    // file gets all of them or none.
    std::string lines;
    std::string names;
    for (const std::string& room : gone.rooms) {
        lines += room + "\n";
        names += (names.empty() ? "" : " ") + room;
    }
    if (!lines.empty()) {
        if (const records::io_result err = records::append_line(records::rooms_file, lines)) {
            console::report(err->message());
            return;
        }
    }
    console::say("Room checked out! add is " + names);
}

}  // namespace admin
