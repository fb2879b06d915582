// The scanners of record files: the loops that look at every byte of a
// chunk, many bytes at a time where the processor allows, each with a
// plain byte-by-byte path that gives the same results.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "files/text.h"

namespace records {

// The instruction sets the scanners are written for. Each gives the same
// results as the plain one, which looks at one byte at a time and is the
// reference the others are tested against.
enum class vectors { plain, sse2, avx2 };

// The widest set this processor and its system offer.
vectors widest_vectors();

// The position of the first occurrence of `key` in `text` at or after
// `from`, or npos. REQUIRES: `key` is not empty. It looks at many bytes at a
// time for the key's first and last characters, so that a scan of a large
// file for a rare key costs little more than reading the file.
std::size_t find_key(std::string_view text, std::string_view key, std::size_t from = 0,
                     vectors with = widest_vectors());

// True when a chunk is in the form the system writes record lines in: no
// whitespace but single spaces between words and the line ends, every line
// ending in '\n' (or "\r\n"), and no line beginning with a space. A
// filtered rewrite carries every line of such a chunk over exactly as it
// stands.
bool is_plain(std::string_view chunk);

// The lines the listings take many bytes at a time.
//
// A usual record line holds its first three words with a single blank after
// each of the first two, and its line end ('\n', "\r\n" or '\r') within
// `line_span` bytes of its start; the third word is followed by a blank or
// the line end. A usual word line holds one word and its line end. Neither
// holds a control byte, a tab, a vertical tab or a form feed: lines with
// those are left to the byte-by-byte rules, and so is any line in the last
// 2 * line_span bytes of a chunk.
enum class line_kind { record, word };

inline constexpr std::size_t line_span = 32;

// Where a usual line's parts end, counted from its start.
struct line_shape {
    std::uint8_t words =
        0;  // the first three words and the blanks between them (a word line: its word)
    std::uint8_t text = 0;  // the line without its line end
    std::uint8_t size = 0;  // the line with its line end
};

// A run of usual lines that follow one another: how many, and their bytes.
struct usual_run {
    std::size_t lines = 0;
    std::size_t size = 0;
};

// Fills shapes[0, n) with the shapes of the usual lines of `kind` that
// follow one another from `p` on, and returns n and their size: it stops at
// `max` lines, at a line that is not usual, or where fewer than
// 2 * line_span bytes are left before `end`. So a caller may copy line_span
// bytes from anywhere within a usual line's first line_span bytes.
usual_run usual_lines(line_kind kind, const char* p, const char* end, line_shape* shapes,
                      std::size_t max, vectors with = widest_vectors());

// Calls usual(first, shapes) for each run of usual lines of a chunk (see
// usual_lines), which follow one another from `first` on, and other(line)
// for each other line, with its line end; all in the order of the chunk.
template <class Usual, class Other>
void for_each_line(line_kind kind, std::string_view chunk, Usual&& usual, Other&& other,
                   vectors with = widest_vectors()) {
    constexpr std::size_t batch = 256;
    line_shape shapes[batch];
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    while (p != end) {
        const usual_run run = usual_lines(kind, p, end, shapes, batch, with);
        if (run.lines != 0) {
            usual(p, std::span<const line_shape>(shapes, run.lines));
            p += run.size;
        }
        if (run.lines != batch && p != end) {
            const std::size_t size =
                files::first_line_size(std::string_view(p, static_cast<std::size_t>(end - p)));
            other(std::string_view(p, size));
            p += size;
        }
    }
}

// Calls fn(line) for each line of a chunk that contains `key`, in order.
// Much faster than looking at every line when few lines hold the key; the
// caller still decides whether the key stands where it should.
// REQUIRES: `key` is not empty.
template <class F>
void for_each_line_containing(std::string_view chunk, std::string_view key, F&& fn) {
    assert(!key.empty() && "the key is never empty");
    if (key.empty()) {
        return;
    }
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = find_key(chunk, key, from);
        if (hit == std::string_view::npos) {
            return;
        }
        std::size_t begin = hit;
        while (begin > 0 && !files::is_line_end(chunk[begin - 1])) {
            --begin;
        }
        const std::size_t end = begin + files::first_line_size(chunk.substr(begin));
        fn(chunk.substr(begin, end - begin));
        from = end;
    }
}

}  // namespace records
