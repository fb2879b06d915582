// The data files, the record line and the scratch record.
//
// A record line holds four words joined by single spaces: name, room, WiFi
// plan and breakfast. The booking-request file and the guest register are
// made of such lines; the free-room file holds one room word a line.
// Records are identified only by the text of their fields; several lines may
// carry the same name or the same room. Words are compared as exact,
// case-sensitive text.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "files/text.h"

namespace records {

// The most bytes a console answer may have to be stored in a field; a
// letter outside ASCII takes two or more of them in UTF-8.
inline constexpr std::size_t field_limit = 19;

// The scratch record: console answers on their way into a record file.
struct guest_record {
    std::string name;
    std::string room;
    std::string breakfast;
    std::string wifi;

    // True when every field fits the field limit.
    [[nodiscard]] bool fits() const;
    // The record line: "name room wifi breakfast\n".
    [[nodiscard]] std::string line() const;
};

// The one scratch record, shared by the operations that take answers.
extern guest_record h;

// A record line as the listings see it: the first three words and the rest
// of the line, which begins with the separator after the third word and
// keeps the line's own line end (when the line has one), whose length is
// `line_end` (see line_end_size).
struct record_view {
    std::string_view name;
    std::string_view room;
    std::string_view wifi;
    std::string_view rest;
    std::size_t line_end = 0;
};

// The rest of a record's line as the listings show it: without its line
// end, and "\n" for the line end it had ("\r\n", '\n' or '\r'), nothing when
// it had none.
struct shown_text {
    std::string_view text;
    std::string_view line_end;
};

constexpr shown_text shown_rest(const record_view& r) {
    return {std::string_view(r.rest.data(), r.rest.size() - r.line_end),
            std::string_view("\n", r.line_end == 0 ? 0 : 1)};
}

// Splits one line. A line of whitespace only holds no record; a line of
// fewer than three words leaves the missing fields empty (each an empty view
// at the line's end, never a null one).
std::optional<record_view> display_read(std::string_view line);

// The first word of a line, empty when the line is blank.
std::string_view first_word(std::string_view line);

// Appends the line as a filtered rewrite carries it over to `out`: the first
// three words joined by single spaces, then the line from the second
// character after the third word on. A line of fewer than four words is
// carried over unchanged.
void append_rewritten(std::string_view line, std::string& out);

}  // namespace records
