// The scanners of record files: the loops that look at every byte of a
// chunk, many bytes at a time where the processor allows, each with a
// plain byte-by-byte path that gives the same results.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "files/text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HOTEL_SCAN_X86 1
#endif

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

// A control byte: below the space and not whitespace, or DEL, the bytes a
// terminal may take for a command. Without a branch, so that a scan of many
// bytes can test them side by side.
constexpr bool is_control_byte(unsigned char c) {
    return (c < '\t') | (static_cast<unsigned char>(c - 0x0e) < 0x12) | (c == 0x7f);
}

// True when `text` holds a control byte other than whitespace: 0x00 to
// 0x08, 0x0E to 0x1F or 0x7F, the bytes a terminal may take for a command.
// It looks at many bytes at a time, so that text without one, the usual
// case, costs little more than reading it.
bool has_control_bytes(std::string_view text, vectors with = widest_vectors());

// True when a chunk is in the form the system writes record lines in: no
// whitespace but single spaces between words and the line ends, every line
// ending in '\n' (or "\r\n"), and no line beginning with a space. A
// filtered rewrite carries every line of such a chunk over exactly as it
// stands.
bool is_plain(std::string_view chunk);

// The length of the longest start of `text` made of whole one-word lines:
// each one or more bytes that are no blank, whitespace or control byte
// (above 0x20, not 0x7F), then '\n'. The free-room list gives such a line
// as it stands with a blank before its line end.
std::size_t one_word_lines(std::string_view text, vectors with = widest_vectors());

// What copy_spacing_line_ends() read and wrote.
struct spaced_copy {
    std::size_t read = 0;
    std::size_t written = 0;
};

// Copies `text` to `out` with a blank before each '\n', as far as `out`
// holds it: every byte read takes one byte of `out`, and a '\n' two.
spaced_copy copy_spacing_line_ends(std::string_view text, std::span<char> out,
                                   vectors with = widest_vectors());

// The lines the listings take many bytes at a time.
//
// A usual record line holds its first three words with a single blank after
// each of the first two, and its line end ('\n', "\r\n" or '\r') within
// `line_span` bytes of its start; the third word is followed by a blank or
// the line end. A usual word line holds one word and its line end. Neither
// holds a control byte, a tab, a vertical tab or a form feed: lines with
// those are left to the byte-by-byte rules, and so are the lines near a
// chunk's end (in its last 4 * line_span bytes). So a caller may copy
// line_span bytes from anywhere within a usual line's first line_span bytes.
enum class line_kind { record, word };

inline constexpr std::size_t line_span = 32;

// Where a usual line's parts end, counted from its start: its words (of a
// record line the first three, with the blanks between them; of a word line
// its word), its text (the line without its line end), and the whole line.
struct line_shape {
    std::uint8_t words = 0;
    std::uint8_t text = 0;
    std::uint8_t size = 0;
};

namespace scan {

// The scan of a run of usual lines is written once, over the functions that
// look at 32 bytes with one set of instructions. Its AVX2 form is compiled
// for AVX2 alone (a target attribute), with those functions and the
// caller's function for each line inlined into it (flatten), and is taken
// only where the processor has AVX2.
//
// The scan finds the line-end bytes 64 at a time, and looks at line_span
// bytes from each line's start: each line's start comes from where the line
// before ended, not from the look at that line, so the looks at successive
// lines need not wait for one another.

// Which of 32 bytes are blanks and which are odd: below 0x20, or 0x7F;
// bit i for the i-th byte. The line end is not among a line's text, so it
// counts as odd there too.
struct span_classes {
    std::uint32_t blanks = 0;
    std::uint32_t odd = 0;
};

static_assert(line_span == 32, "a span's classes hold one bit for each of its bytes");

inline std::uint32_t line_ends_plain(const char* p) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        mask |= files::is_line_end(p[i]) ? std::uint32_t{1} << i : 0;
    }
    return mask;
}

inline span_classes classes_plain(const char* p) {
    span_classes s;
    for (std::size_t i = 0; i < line_span; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint32_t bit = std::uint32_t{1} << i;
        s.blanks |= c == ' ' ? bit : 0;
        s.odd |= c < 0x20 || c == 0x7F ? bit : 0;
    }
    return s;
}

#if defined(__SSE2__)
inline std::uint32_t line_ends_sse2(const char* p) {
    std::uint32_t mask = 0;
    for (std::size_t half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(line_end)) << (16 * half);
    }
    return mask;
}

inline span_classes classes_sse2(const char* p) {
    span_classes s;
    for (std::size_t half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        const __m128i odd = _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
        const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        s.blanks |= static_cast<std::uint32_t>(_mm_movemask_epi8(blank)) << (16 * half);
        s.odd |= static_cast<std::uint32_t>(_mm_movemask_epi8(odd)) << (16 * half);
    }
    return s;
}
#endif

#if defined(HOTEL_SCAN_X86)
[[gnu::target("avx2")]] inline std::uint32_t line_ends_avx2(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i line_end = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                             _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(line_end));
}

[[gnu::target("avx2")]] inline span_classes classes_avx2(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    const __m256i odd = _mm256_or_si256(control, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
    const __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(blank)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(odd))};
}
#endif

// The shape of a record line of `text` bytes before its line end, or a size
// of 0 when it is not usual.
constexpr line_shape record_shape(const span_classes& s, std::uint32_t text) {
    const std::uint32_t text_bytes = (std::uint32_t{1} << text) - 1;
    // The separators of the words: the blanks before the line end, and the
    // line end. The first three must stand apart, after a byte of a word
    // each.
    const std::uint32_t separators = (s.blanks & text_bytes) | (std::uint32_t{1} << text);
    const std::uint32_t after_first = separators & (separators - 1);
    const std::uint32_t after_second = after_first & (after_first - 1);
    const std::uint32_t first_three = separators & (after_second ^ (after_second - 1));
    const bool usual = (s.odd & text_bytes) == 0 && after_second != 0 &&
                       (first_three & ((first_three << 1) | 1)) == 0;
    if (!usual) {
        return {};
    }
    return {static_cast<std::uint8_t>(std::countr_zero(after_second)),
            static_cast<std::uint8_t>(text), static_cast<std::uint8_t>(text + 1)};
}

// The shape of a word line of `text` bytes before its line end, or a size
// of 0.
constexpr line_shape word_shape(const span_classes& s, std::uint32_t text) {
    const std::uint32_t text_bytes = (std::uint32_t{1} << text) - 1;
    if (text == 0 || ((s.blanks | s.odd) & text_bytes) != 0) {
        return {};
    }
    return {static_cast<std::uint8_t>(text), static_cast<std::uint8_t>(text),
            static_cast<std::uint8_t>(text + 1)};
}

using line_ends_fn = std::uint32_t (*)(const char* p);
using classes_fn = span_classes (*)(const char* p);
using shape_fn = line_shape (*)(const span_classes& s, std::uint32_t text);

// How a usual line of each kind is shaped.
template <line_kind kind>
inline constexpr shape_fn shape_of = kind == line_kind::record ? record_shape : word_shape;

// Calls usual(line, shape) for each usual line from `p` on, and returns
// where the first line that is not usual begins (or the line that comes too
// near `end`).
template <line_ends_fn line_ends, classes_fn classes, line_kind kind, class Usual>
const char* usual_lines(const char* p, const char* end, Usual& usual) {
    const char* const limit = end - 2 * line_span;
    const char* start = p;
    // Of word lines, a run of blocks that hold nothing but word bytes and
    // line ends (no blank, no control byte) is taken line by line from the
    // line ends alone: a line that begins in the run and ends in '\n' is
    // usual when it holds 1 to line_span - 1 bytes. The run begins at
    // `clean`, or there is none.
    const char* clean = nullptr;
    for (const char* block = p; limit - block >= 64; block += 64) {
        std::uint64_t mask = line_ends(block) | std::uint64_t{line_ends(block + 32)} << 32;
        if constexpr (kind == line_kind::word) {
            const span_classes low = classes(block);
            const span_classes high = classes(block + 32);
            const std::uint64_t stray = (low.blanks | std::uint64_t{high.blanks} << 32) |
                                        ((low.odd | std::uint64_t{high.odd} << 32) & ~mask);
            clean = stray != 0 ? nullptr : clean != nullptr ? clean : block;
            for (; clean != nullptr && start >= clean && mask != 0; mask &= mask - 1) {
                const char* const at = block + std::countr_zero(mask);
                const auto text = static_cast<std::uint32_t>(at - start);
                if (*at != '\n' || text - 1 >= line_span - 1) {
                    break;
                }
                usual(start,
                      line_shape{static_cast<std::uint8_t>(text), static_cast<std::uint8_t>(text),
                                 static_cast<std::uint8_t>(text + 1)});
                start = at + 1;
            }
        }
        for (; mask != 0; mask &= mask - 1) {
            const char* const at = block + std::countr_zero(mask);
            if (at < start) {
                continue;  // the '\n' of a "\r\n"
            }
            const auto text = static_cast<std::uint32_t>(at - start);
            if (text >= line_span) {
                return start;
            }
            line_shape line = shape_of<kind>(classes(start), text);
            if (line.size == 0) {
                return start;
            }
            if (at[0] == '\r' && at[1] == '\n') {
                ++line.size;
            }
            usual(start, line);
            start += line.size;
        }
    }
    return start;
}

// usual_lines(). A `usual` that can be assigned is held here for the run
// and assigned back after it, so that what it keeps (where it writes, say)
// can stay in registers.
template <line_ends_fn line_ends, classes_fn classes, line_kind kind, class Usual>
const char* usual_run(const char* p, const char* end, Usual& usual) {
    if (static_cast<std::size_t>(end - p) < 4 * line_span) {
        return p;
    }
    if constexpr (std::is_copy_assignable_v<Usual>) {
        Usual held = usual;
        const char* const stop = usual_lines<line_ends, classes, kind>(p, end, held);
        usual = held;
        return stop;
    } else {
        return usual_lines<line_ends, classes, kind>(p, end, usual);
    }
}

#if defined(HOTEL_SCAN_X86)
template <line_kind kind, class Usual>
[[gnu::target("avx2,bmi"), gnu::flatten]] const char* usual_run_avx2(const char* p, const char* end,
                                                                     Usual& usual) {
    return usual_run<line_ends_avx2, classes_avx2, kind>(p, end, usual);
}
#endif

template <line_kind kind, class Usual>
const char* usual_run(const char* p, const char* end, Usual& usual, vectors with) {
    switch (with) {
#if defined(HOTEL_SCAN_X86)
        case vectors::avx2:
            return usual_run_avx2<kind>(p, end, usual);
#endif
#if defined(__SSE2__)
        case vectors::sse2:
            return usual_run<line_ends_sse2, classes_sse2, kind>(p, end, usual);
#endif
        default:
            return usual_run<line_ends_plain, classes_plain, kind>(p, end, usual);
    }
}

}  // namespace scan

// Calls usual(line, shape) for each usual line of a chunk of `kind`, and
// other(line) for each other line with its line end, in the order of the
// chunk. A `usual` that can be assigned is copied for each run of usual
// lines and assigned back after it.
template <class Usual, class Other>
void for_each_line(line_kind kind, std::string_view chunk, Usual&& usual, Other&& other,
                   vectors with = widest_vectors()) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    while (p != end) {
        p = kind == line_kind::record ? scan::usual_run<line_kind::record>(p, end, usual, with)
                                      : scan::usual_run<line_kind::word>(p, end, usual, with);
        if (p != end) {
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
