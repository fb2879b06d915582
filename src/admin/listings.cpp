// The read-only admin operations: the two listings and the two lookups.
// Their texts, spaces included, are pinned by the end-to-end cases.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "admin/admin.h"
#include "console/console.h"
#include "files/readers.h"
#include "records/file_names.h"
#include "records/record.h"
#include "records/recovery.h"
#include "records/scan.h"

namespace admin {
namespace {

using records::record_view;

// Carries through first what an operation cut short left beside `file`,
// so that the listing shows the finished state. A failure is reported, and
// the file is listed as it stands.
void finish_first(const char* file) {
    if (const files::io_result problem =
            records::finish_before_reading(file, console::tell_waiting, console::tell)) {
        console::report(*problem);
    }
}

void report_read_error(const files::line_reader& reader) {
    if (reader.error()) {
        console::report(*reader.error());
    }
}

char* put(char* to, std::string_view text) {
    if (!text.empty()) {  // an empty field may have no data at all
        std::memcpy(to, text.data(), text.size());
    }
    return to + text.size();
}

// True when the first three words stand in the line joined by single
// spaces, as the listing prints them.
bool single_spaced(const record_view& r) {
    const char* const name_end = r.name.data() + r.name.size();
    const char* const room_end = r.room.data() + r.room.size();
    return r.room.data() == name_end + 1 && *name_end == ' ' && r.wifi.data() == room_end + 1 &&
           *room_end == ' ';
}

// Lists every record of a file as "name room wifi rest \n", where the rest
// of the line brings its line end as a line break of its own, so each
// record is followed by a line holding one space.
void list_records(const char* file) {
    // The usual record is copied in two fixed moves of `span` bytes, of the
    // first three words and of the rest, each reaching past what it needs;
    // the next record's copy overwrites the excess.
    constexpr std::size_t span = 32;
    finish_first(file);
    files::line_reader reader(file);
    console::output_batch out;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        const char* const chunk_end = chunk.data() + chunk.size();
        records::for_each_record(chunk, [&](const record_view& r) {
            // The rest shows its line end, whichever it is, as one '\n'.
            const std::size_t shown_end = r.line_end == 0 ? 0 : 1;
            // Two spaces between the three words, one before the rest, and
            // the line " \n" after it.
            constexpr std::size_t separators = 5;
            const std::size_t n = r.name.size() + r.room.size() + r.wifi.size() + r.rest.size() -
                                  r.line_end + shown_end + separators;
            char* to = out.reserve(n + 2 * span);
            const auto words =
                static_cast<std::size_t>(r.wifi.data() + r.wifi.size() - r.name.data());
            if (to != nullptr && single_spaced(r) && words < span && r.rest.size() <= span &&
                static_cast<std::size_t>(chunk_end - r.rest.data()) >= span) {
                std::memcpy(to, r.name.data(), span);
                to[words] = ' ';
                std::memcpy(to + words + 1, r.rest.data(), span);
                to += words + 1 + r.rest.size() - r.line_end;
                *to = '\n';  // the line end, if any, or the first of the two below
                to += shown_end;
                to[0] = ' ';
                to[1] = '\n';
                out.commit(n);
                return;
            }
            const auto [rest, rest_end] = records::shown_rest(r);
            if (to == nullptr) {
                // A line longer than the whole buffer goes out piece by piece.
                for (const std::string_view piece :
                     {r.name, std::string_view(" "), r.room, std::string_view(" "), r.wifi,
                      std::string_view(" "), rest, rest_end, std::string_view(" \n")}) {
                    out.append(piece);
                }
                return;
            }
            if (single_spaced(r)) {
                to = put(to, std::string_view(r.name.data(), words));
            } else {
                to = put(to, r.name);
                *to++ = ' ';
                to = put(to, r.room);
                *to++ = ' ';
                to = put(to, r.wifi);
            }
            *to++ = ' ';
            to = put(to, rest);
            to = put(to, rest_end);
            *to++ = ' ';
            *to = '\n';
            out.commit(n);
        });
    }
    out.flush();
    report_read_error(reader);
}

// One of the two lookups: which field is searched and what is said.
struct lookup {
    std::string_view prompt;
    std::string_view record_view::*field;
    std::string_view found;
    std::string_view not_found;  // followed by the key and "not found!\n"
};

console::outcome find(const lookup& how) {
    console::say(how.prompt);
    const std::optional<std::string> answer = console::read_word();
    if (!answer) {
        return console::outcome::input_over;
    }
    const std::string& key = *answer;
    finish_first(records::register_file);
    files::line_reader reader(records::register_file);
    console::output_batch out;
    bool any = false;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        records::for_each_line_containing(chunk, key, [&](std::string_view line) {
            const std::optional<record_view> r = records::display_read(line);
            if (!r || (*r).*how.field != key) {
                return;
            }
            any = true;
            const records::shown_text rest = records::shown_rest(*r);
            for (const std::string_view piece :
                 {how.found, std::string_view("\n Name  is "), r->name,
                  std::string_view("\n Room number is "), r->room,
                  std::string_view("\n WiFi plan is "), r->wifi,
                  std::string_view("\n Breakfast included "), rest.text, rest.line_end}) {
                out.append(piece);
            }
        });
    }
    if (!any && !reader.error()) {
        for (const std::string_view piece :
             {how.not_found, std::string_view(key), std::string_view(" not found!\n")}) {
            out.append(piece);
        }
    }
    out.flush();
    report_read_error(reader);
    return console::outcome::done;
}

}  // namespace

console::outcome view_bookings() {
    list_records(records::bookings_file);
    return console::outcome::done;
}

console::outcome view_guests() {
    list_records(records::register_file);
    return console::outcome::done;
}

console::outcome find_name() {
    return find(
        {"\nEnter guest name to find -->", &record_view::name, "\n Guest found!", "\nGuest "});
}

console::outcome find_room() {
    return find(
        {"\nEnter room number to find -->", &record_view::room, "\n Room found!", "\nRoom "});
}

}  // namespace admin
