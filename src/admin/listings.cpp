// The read-only admin operations: the two listings and the two lookups.

#include <string>
#include <string_view>

#include "admin/admin.h"
#include "dialogue/console.h"
#include "records/files.h"
#include "records/record.h"

namespace admin {
namespace {

using records::record_view;

void report_read_error(const records::line_reader& reader) {
    if (reader.error()) {
        dialogue::report(reader.error()->message());
    }
}

// Lists every record of a file as "name room wifi rest \n"; the rest of the
// line brings its own line break, so each record is followed by a line
// holding one space.
void list_records(const char* file) {
    records::line_reader reader(file);
    std::string out;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        records::for_each_line(chunk, [&](std::string_view line) {
            const std::optional<record_view> r = records::display_read(line);
            if (!r) {
                return;
            }
            out.append(r->name).append(" ").append(r->room).append(" ").append(r->wifi);
            out.append(" ").append(r->rest).append(" \n");
        });
        if (out.size() >= records::io_batch) {
            dialogue::say(out);
            out.clear();
        }
    }
    dialogue::say(out);
    report_read_error(reader);
}

// One of the two lookups: which field is searched and what is said.
struct lookup {
    std::string_view prompt;
    std::string_view record_view::*field;
    std::string_view found;
    std::string_view not_found;  // followed by the key and "not found!\n"
};

void find(const lookup& how) {
    dialogue::say(how.prompt);
    const std::string key = dialogue::read_word();
    records::line_reader reader(records::register_file);
    std::string out;
    bool any = false;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        records::for_each_line_containing(chunk, key, [&](std::string_view line) {
            const std::optional<record_view> r = records::display_read(line);
            if (!r || (*r).*how.field != key) {
                return;
            }
            any = true;
            out.append(how.found);
            out.append("\n Name  is ").append(r->name);
            out.append("\n Room number is ").append(r->room);
            out.append("\n WiFi plan is ").append(r->wifi);
            out.append("\n Breakfast included ").append(r->rest);
        });
        if (out.size() >= records::io_batch) {
            dialogue::say(out);
            out.clear();
        }
    }
    if (!any && !reader.error()) {
        out.append(how.not_found).append(key).append(" not found!\n");
    }
    dialogue::say(out);
    report_read_error(reader);
}

}  // namespace

void view_bookings() {
    list_records(records::bookings_file);
}

void view_guests() {
    list_records(records::register_file);
}

void find_name() {
    find({"\nEnter guest name to find -->", &record_view::name, "\n Guest found!", "\nGuest "});
}

void find_room() {
    find({"\nEnter room number to find -->", &record_view::room, "\n Room found!", "\nRoom "});
}

}  // namespace admin
