#include "records/record.h"

namespace records {

guest_record h;

namespace {

// Splits off the next word of `line` and returns it, skipping the whitespace
// before it; `line` keeps what follows the word. When no word is left,
// `line` stays as it is and the word is the empty view at its end.
std::string_view take_word(std::string_view& line) {
    std::size_t i = 0;
    while (i < line.size() && files::is_space(line[i])) {
        ++i;
    }
    if (i == line.size()) {
        return line.substr(i);
    }
    std::size_t j = i;
    while (j < line.size() && !files::is_space(line[j])) {
        ++j;
    }
    const std::string_view word = line.substr(i, j - i);
    line.remove_prefix(j);
    return word;
}

// Appends the first three fields of a record line, joined by single spaces.
void append_words(std::string& out, std::string_view name, std::string_view room,
                  std::string_view wifi) {
    out.append(name).append(" ").append(room).append(" ").append(wifi);
}

}  // namespace

bool guest_record::fits() const {
    return name.size() <= field_limit && room.size() <= field_limit && wifi.size() <= field_limit &&
           breakfast.size() <= field_limit;
}

std::string guest_record::line() const {
    std::string text;
    append_words(text, name, room, wifi);
    text.append(" ").append(breakfast).append("\n");
    return text;
}

std::optional<record_view> display_read(std::string_view line) {
    record_view record;
    record.name = take_word(line);
    if (record.name.empty()) {
        return std::nullopt;
    }
    record.room = take_word(line);
    record.wifi = take_word(line);
    record.rest = line;
    record.line_end = files::line_end_size(line);
    return record;
}

std::string_view first_word(std::string_view line) {
    return take_word(line);
}

void append_rewritten(std::string_view line, std::string& out) {
    std::string_view rest = line;
    const std::string_view name = take_word(rest);
    const std::string_view room = take_word(rest);
    const std::string_view wifi = take_word(rest);
    std::string_view after = rest;
    if (take_word(after).empty()) {
        out += line;
        return;
    }
    append_words(out, name, room, wifi);
    // The separator after the third word gives way to a single space;
    // everything after it is carried over as it stands.
    out.append(" ").append(rest.substr(1));
}

}  // namespace records
