// The data files, the record line and the scratch record.
//
// A record line holds four words joined by single spaces: name, room, WiFi
// plan and breakfast. The booking-request file and the guest register are
// made of such lines; the free-room file holds one room word a line.
// Records are identified only by the text of their fields; several lines may
// carry the same name or the same room. Words are compared as exact,
// case-sensitive text.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace records {

inline constexpr const char* rooms_file = "rooms.txt";
inline constexpr const char* bookings_file = "bookings.txt";
inline constexpr const char* register_file = "hotelnew.txt";
inline constexpr const char* password_file = "pass.txt";

// The most characters a console answer may have to be stored in a field.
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

// The whitespace of word reads: space, tab, line break, vertical tab,
// form feed and carriage return.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A record line as the listings see it: the first three words and the rest
// of the line, which begins with the separator after the third word and
// keeps the line's own line break (when the line has one).
struct record_view {
    std::string_view name;
    std::string_view room;
    std::string_view wifi;
    std::string_view rest;
};

// Splits one line. A line of whitespace only holds no record; a line of
// fewer than three words leaves the missing fields empty.
std::optional<record_view> display_read(std::string_view line);

// The first word of a line, empty when the line is blank.
std::string_view first_word(std::string_view line);

// Appends the line as a filtered rewrite carries it over to `out`: the first
// three words joined by single spaces, then the line from the second
// character after the third word on. A line of fewer than four words is
// carried over unchanged.
void append_rewritten(std::string_view line, std::string& out);

// Calls fn(line) for each line of a chunk from line_reader, in order.
template <class F>
void for_each_line(std::string_view chunk, F&& fn) {
    while (!chunk.empty()) {
        const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
        const std::size_t n =
            nl == nullptr ? chunk.size() : static_cast<const char*>(nl) - chunk.data() + 1;
        fn(chunk.substr(0, n));
        chunk.remove_prefix(n);
    }
}

// Calls fn(line) for each line of a chunk that contains `key`, in order.
// Much faster than looking at every line when few lines hold the key; the
// caller still decides whether the key stands where it should.
template <class F>
void for_each_line_containing(std::string_view chunk, std::string_view key, F&& fn) {
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = chunk.find(key, from);
        if (hit == std::string_view::npos) {
            return;
        }
        const std::size_t prev = chunk.rfind('\n', hit);
        const std::size_t begin = prev == std::string_view::npos ? 0 : prev + 1;
        const std::size_t nl = chunk.find('\n', hit);
        const std::size_t end = nl == std::string_view::npos ? chunk.size() : nl + 1;
        fn(chunk.substr(begin, end - begin));
        from = end;
    }
}

}  // namespace records
