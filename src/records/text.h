// Rules of plain text shared by the file layer and the record format.
#pragma once

namespace records {

// The whitespace of word reads: space, tab, line break, vertical tab,
// form feed and carriage return.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace records
