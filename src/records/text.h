// Rules of plain text shared by the file layer and the record format.
#pragma once

#include <cstddef>
#include <string_view>

namespace records {

// The whitespace of word reads: space, tab, line break, vertical tab,
// form feed and carriage return.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when `c` ends a line. A line ends with "\r\n", a lone '\n' or a lone
// '\r', on every system.
constexpr bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// The length of the line end that `text` finishes with: 2 for "\r\n", 1 for
// a lone '\n' or '\r', 0 when it has none.
constexpr std::size_t line_end_size(std::string_view text) {
    if (text.empty() || !is_line_end(text.back())) {
        return 0;
    }
    return text.size() >= 2 && text.back() == '\n' && text[text.size() - 2] == '\r' ? 2 : 1;
}

}  // namespace records
