#include "files/text.h"

namespace files {

text_mark mark_of(std::string_view head, bool unmarked_utf16) {
    const auto starts = [&](std::string_view mark) { return head.starts_with(mark); };
    using std::string_view_literals::operator""sv;
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) {
        return text_mark::utf32;
    }
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) {
        return text_mark::utf16;
    }
    if (starts(utf8_mark)) {
        return text_mark::utf8;
    }
    // Text of any 8-bit encoding has no NUL among its first two bytes; the
    // first character of UTF-16 text without a mark has one, in one byte
    // or the other.
    // Nothing but NUL bytes is no text at all: what a crash leaves of a new
    // file whose data never reached the disk.
    const bool nul_first =
        (!head.empty() && head[0] == '\0') || (head.size() > 1 && head[1] == '\0');
    const bool only_nul = head.find_first_not_of('\0') == std::string_view::npos;
    return unmarked_utf16 && nul_first && !only_nul ? text_mark::utf16 : text_mark::none;
}

void append_with_line_ends(std::string_view text, std::string_view line_end, std::string& out) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            out += text;
            return;
        }
        out += text.substr(0, nl);
        out += line_end;
        text.remove_prefix(nl + 1);
    }
}

}  // namespace files
