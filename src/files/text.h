// Rules of plain text: words, line ends and byte-order marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// The whitespace of word reads: space, tab, line break, vertical tab,
// form feed and carriage return.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when `text` is one word: not empty, and no whitespace in it.
constexpr bool is_word(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (is_space(c)) {
            return false;
        }
    }
    return true;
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

// The length of the first line of `text`, with its line end.
inline std::size_t first_line_size(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !is_line_end(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return i;
    }
    return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
}

// Calls fn(line) for each line of a chunk from line_reader, in order; each
// line keeps its line end.
template <class F>
void for_each_line(std::string_view chunk, F&& fn) {
    while (!chunk.empty()) {
        const std::size_t n = first_line_size(chunk);
        fn(chunk.substr(0, n));
        chunk.remove_prefix(n);
    }
}

// Where the last line end of a chunk ends, 0 when it has none.
inline std::size_t lines_end(std::string_view chunk) {
    std::size_t i = chunk.size();
    while (i > 0 && !is_line_end(chunk[i - 1])) {
        --i;
    }
    return i;
}

// The byte-order mark a text file begins with, if any.
enum class text_mark { none, utf8, utf16, utf32 };

// The UTF-8 mark, which a reader leaves out and a rewrite writes back.
inline constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The mark at the start of `head`: the first four bytes of a file, or all of
// them when it has fewer. With `unmarked_utf16`, a head whose first or
// second byte is NUL, but not every byte, is UTF-16 without a mark, as a
// marked one is.
text_mark mark_of(std::string_view head, bool unmarked_utf16 = true);

// Appends `text` to `out` with each '\n' written as `line_end`; here so that
// every system's tests can reach it.
void append_with_line_ends(std::string_view text, std::string_view line_end, std::string& out);

}  // namespace files
