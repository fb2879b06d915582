// The scanners of record files: the loops that look at every byte of a
// chunk, many bytes at a time where the processor allows, each with a
// plain byte-by-byte path that gives the same results.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "files/text.h"
#include "records/record.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace records {

// The position of the first occurrence of `key` in `text` at or after
// `from`, or npos. REQUIRES: `key` is not empty. It looks at many bytes at a time for the key's
// first and last characters, so that a scan of a large file for a rare key costs little more than
// reading the file.
std::size_t find_key(std::string_view text, std::string_view key, std::size_t from = 0);

// True when a chunk is in the form the system writes record lines in: no
// whitespace but single spaces between words and the line ends, every line
// ending in '\n' (or "\r\n"), and no line beginning with a space. A
// filtered rewrite carries every line of such a chunk over exactly as it
// stands.
bool is_plain(std::string_view chunk);

#if defined(__SSE2__)
// For the 32 bytes at p: bit i is set when p[i] is whitespace, and in
// `controls` when it is whitespace other than a blank ('\t' to '\r', the
// line ends among them).
inline std::uint32_t space_mask_32(const char* p, std::uint32_t& controls) {
    std::uint32_t spaces = 0;
    controls = 0;
    for (std::ptrdiff_t half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        const __m128i control =  // '\t' to '\r'
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(8)),
                          _mm_cmplt_epi8(v, _mm_set1_epi8(14)));
        spaces |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(blank, control)))
                  << (16 * half);
        controls |= static_cast<std::uint32_t>(_mm_movemask_epi8(control)) << (16 * half);
    }
    return spaces;
}
#endif

// Calls fn(record) for each line of a chunk that holds a record, in order,
// with the line split as display_read splits it. The usual line, three words
// each after one whitespace character, is split from a mask of where its
// whitespace stands; any other line is scanned byte by byte, and a line of
// fewer than three words goes through display_read itself.
template <class F>
void for_each_record(std::string_view chunk, F&& fn) {
    const auto piece = [](const char* from, const char* to) {
        return std::string_view(from, static_cast<std::size_t>(to - from));
    };
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    // Every line up to the last line end ends with one, so a scan for the
    // end of a word or of blanks stops on the line however it is made.
    const char* const stop = p + files::lines_end(chunk);
    // The line's end after its first line-end character: a '\n' after a
    // '\r' belongs to it.
    const auto after_end = [end](const char* at) {
        return *at == '\r' && at + 1 != end && at[1] == '\n' ? at + 2 : at + 1;
    };
    while (p != stop) {
#if defined(__SSE2__)
        if (end - p >= 32) {
            std::uint32_t controls = 0;
            std::uint32_t spaces = space_mask_32(p, controls);
            // The line begins with a word, and the first three whitespace
            // characters each end a word, the first two of them blanks; the
            // line end follows within the 32 bytes, as the first whitespace
            // that is not a blank (a tab, vertical tab or form feed there
            // leaves the line to the scan below).
            const int s1 = __builtin_ctz(spaces | (1U << 31));
            spaces &= spaces - 1;
            const int s2 = __builtin_ctz(spaces | (1U << 31));
            spaces &= spaces - 1;
            const int s3 = __builtin_ctz(spaces | (1U << 31));
            if (s1 > 0 && s2 > s1 + 1 && s3 > s2 + 1 && s3 < 31 && ((controls >> s1) & 1U) == 0 &&
                ((controls >> s2) & 1U) == 0 &&
                files::is_line_end(p[__builtin_ctz(controls | (1U << 31))])) {
                const char* const line_end = p + __builtin_ctz(controls);
                const char* const next = after_end(line_end);
                fn(record_view{piece(p, p + s1), piece(p + s1 + 1, p + s2),
                               piece(p + s2 + 1, p + s3), piece(p + s3, next),
                               static_cast<std::size_t>(next - line_end)});
                p = next;
                continue;
            }
        }
#endif
        const char* q = p;
        const char* word[6];
        bool usual = true;
        for (int i = 0; i < 6; i += 2) {
            while (!files::is_line_end(*q) && files::is_space(*q)) {
                ++q;
            }
            if (files::is_line_end(*q)) {
                usual = false;
                break;
            }
            word[i] = q;
            while (!files::is_space(*q)) {
                ++q;
            }
            word[i + 1] = q;
        }
        while (!files::is_line_end(*q)) {
            ++q;
        }
        const char* const next = after_end(q);
        if (usual) {
            fn(record_view{piece(word[0], word[1]), piece(word[2], word[3]),
                           piece(word[4], word[5]), piece(word[5], next),
                           static_cast<std::size_t>(next - q)});
        } else if (const std::optional<record_view> r = display_read(piece(p, next))) {
            fn(*r);
        }
        p = next;
    }
    if (stop != end) {
        // The final line of a file that lacks its line end.
        if (const std::optional<record_view> r = display_read(piece(stop, end))) {
            fn(*r);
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
