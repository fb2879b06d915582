// The read-only admin operations: the two listings and the two lookups.
// Their texts, spaces included, are pinned by the end-to-end cases.

#include <cstddef>
#include <cstring>
#include <memory>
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

// Opens `file` in `reader` for a listing, carrying through first what an
// operation cut short left beside it, so that the listing shows the
// finished state. A failure is reported, and the file is listed as it
// stands.
files::line_reader& open_finished(std::optional<files::line_reader>& reader, const char* file) {
    if (const files::io_result problem =
            records::open_finished(reader, file, console::tell_waiting, console::tell)) {
        console::report(*problem);
    }
    return *reader;
}

void report_read_error(const files::line_reader& reader) {
    if (reader.error()) {
        console::report(*reader.error());
    }
}

// Prints a record as "name room wifi rest \n": the rest of the line brings
// its line end, whichever it is, as a line break of its own, so each record
// is followed by a line holding one space.
void print_record(const record_view& r, console::output_batch& out) {
    const auto [rest, rest_end] = records::shown_rest(r);
    for (const std::string_view piece :
         {r.name, std::string_view(" "), r.room, std::string_view(" "), r.wifi,
          std::string_view(" "), rest, rest_end, std::string_view(" \n")}) {
        out.append(piece);
    }
}

// Prints a usual line (see records::for_each_line) as print_record() does:
// the words as they stand, a blank, the rest without its line end, and
// "\n \n". The copies are of line_span bytes each, reaching past what they
// need; what the next line writes covers the excess.
struct usual_record_printer {
    console::batch_cursor to;

    void operator()(const char* line, records::line_shape shape) {
        constexpr std::size_t span = records::line_span;
        char* const at = to.room(2 * span + 1);
        std::memcpy(at, line, span);
        at[shape.words] = ' ';
        std::memcpy(at + shape.words + 1, line + shape.words, span);
        char* const line_end = at + shape.text + 1;
        line_end[0] = '\n';
        line_end[1] = ' ';
        line_end[2] = '\n';
        to.move_to(line_end + 3);
    }
};

// What a lane writes its part of a listing with: a batch that holds the
// output of a whole chunk, so that the lane need not wait for its turn
// before the chunk's end.
struct listing_lane {
    console::output_batch out{2 * files::lane_stretch};
    usual_record_printer usual{console::batch_cursor(out)};
};

void list_records(const char* file) {
    std::optional<files::line_reader> opened;
    files::line_reader& reader = open_finished(opened, file);
    const unsigned lanes = reader.lanes();
    const auto lane_outputs = std::make_unique<listing_lane[]>(lanes);
    reader.read_in_lanes(lanes, [&](unsigned lane, std::string_view chunk, files::turn& order) {
        listing_lane& to = lane_outputs[lane];
        to.out.begin_turn(order);
        records::for_each_line(
            records::line_kind::record, chunk, to.usual, [&](std::string_view line) {
                if (const std::optional<record_view> r = records::display_read(line)) {
                    to.usual.to.keep();
                    print_record(*r, to.out);
                }
            });
        to.usual.to.keep();
        to.out.end_turn();
    });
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
    std::optional<files::line_reader> opened;
    files::line_reader& reader = open_finished(opened, records::register_file);
    const unsigned lanes = reader.lanes();
    // Two batches a lane: a chunk's matches wait in one for their turn
    // while the lane goes on with later chunks in the other.
    const auto lane_outputs = std::make_unique<console::output_batch[]>(std::size_t{2} * lanes);
    bool any = false;  // written only in a chunk's turn
    reader.read_in_lanes(lanes, [&](unsigned lane, std::string_view chunk, files::turn& order) {
        console::output_batch& out = lane_outputs[2 * lane + order.slot()];
        out.begin_turn(order);
        bool found = false;
        records::for_each_line_containing(chunk, key, [&](std::string_view line) {
            const std::optional<record_view> r = records::display_read(line);
            if (!r || (*r).*how.field != key) {
                return;
            }
            found = true;
            const records::shown_text rest = records::shown_rest(*r);
            for (const std::string_view piece :
                 {how.found, std::string_view("\n Name  is "), r->name,
                  std::string_view("\n Room number is "), r->room,
                  std::string_view("\n WiFi plan is "), r->wifi,
                  std::string_view("\n Breakfast included "), rest.text, rest.line_end}) {
                out.append(piece);
            }
        });
        if (found) {
            order.write_later([&out, &any] {
                any = true;
                out.end_turn();
            });
        } else {
            out.end_turn();
        }
    });
    console::output_batch out;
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
