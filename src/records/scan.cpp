#include "records/scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HOTEL_X86 1
#endif

namespace records {

vectors widest_vectors() {
#if defined(HOTEL_X86)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) {
        return vectors::avx2;
    }
#endif
#if defined(__SSE2__)
    return vectors::sse2;
#else
    return vectors::plain;
#endif
}

namespace {

// Each scan below is written once, as a template over the function that
// looks at a block of bytes with one set of instructions. The AVX2 forms
// are compiled for AVX2 alone (a target attribute), with the block function
// inlined into them (flatten), and are called only where the processor has
// AVX2.

// --- finding a key ------------------------------------------------------------

// Bit i is set when the key's first character stands at p[i] and its last
// at p[i + k - 1], for 32 positions from p.
using key_ends_fn = std::uint32_t (*)(const char* p, std::size_t k, char first, char last);

#if defined(__SSE2__)
std::uint32_t key_ends_sse2(const char* p, std::size_t k, char first, char last) {
    std::uint32_t mask = 0;
    for (std::size_t half = 0; half < 2; ++half) {
        const char* const at = p + 16 * half;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(first)),
                                           _mm_cmpeq_epi8(b, _mm_set1_epi8(last)));
        mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(both)) << (16 * half);
    }
    return mask;
}
#endif

#if defined(HOTEL_X86)
[[gnu::target("avx2")]] std::uint32_t key_ends_avx2(const char* p, std::size_t k, char first,
                                                    char last) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 1));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(first)),
                                          _mm256_cmpeq_epi8(b, _mm256_set1_epi8(last)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
}
#endif

// REQUIRES: the key has two characters or more, and fits in the text from
// `from` on.
template <key_ends_fn key_ends>
std::size_t find_key_with(std::string_view text, std::string_view key, std::size_t from) {
    const std::size_t k = key.size();
    const char* const base = text.data();
    const char* const last_start = base + (text.size() - k);
    const char* p = base + from;
    // Candidates are where both the first and the last character stand; only
    // they are compared in full.
    for (; last_start - p >= 63; p += 64) {
        const std::uint64_t low = key_ends(p, k, key.front(), key.back());
        const std::uint64_t high = key_ends(p + 32, k, key.front(), key.back());
        for (std::uint64_t mask = low | high << 32; mask != 0; mask &= mask - 1) {
            const int i = std::countr_zero(mask);
            if (std::memcmp(p + i + 1, key.data() + 1, k - 2) == 0) {
                return static_cast<std::size_t>(p + i - base);
            }
        }
    }
    return text.find(key, static_cast<std::size_t>(p - base));
}

#if defined(HOTEL_X86)
[[gnu::target("avx2,bmi"), gnu::flatten]] std::size_t find_key_avx2(std::string_view text,
                                                                    std::string_view key,
                                                                    std::size_t from) {
    return find_key_with<key_ends_avx2>(text, key, from);
}
#endif

// --- usual lines --------------------------------------------------------------
//
// Two passes over a run of lines. The first finds the line-end bytes, 32
// bytes at a time; the second looks at line_span bytes from each line's
// start. Since each line's start comes from the first pass, the looks at
// successive lines do not wait for one another.

// Bit i set when p[i] is '\n' or '\r', for 32 bytes from p.
using line_ends_fn = std::uint32_t (*)(const char* p);

// Which of the line_span bytes from a place are blanks, and which are odd:
// a byte below 0x20 or 0x7F; bit i for the i-th byte. The line end is not
// among the bytes of a line's text, so a line end counts as odd too.
struct span_classes {
    std::uint32_t blanks = 0;
    std::uint32_t odd = 0;
};

using classes_fn = span_classes (*)(const char* p);

static_assert(line_span == 32, "a span's classes hold one bit for each of its bytes");

std::uint32_t line_ends_plain(const char* p) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        mask |= files::is_line_end(p[i]) ? std::uint32_t{1} << i : 0;
    }
    return mask;
}

span_classes classes_plain(const char* p) {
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
std::uint32_t line_ends_sse2(const char* p) {
    std::uint32_t mask = 0;
    for (std::size_t half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(line_end)) << (16 * half);
    }
    return mask;
}

span_classes classes_sse2(const char* p) {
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

#if defined(HOTEL_X86)
[[gnu::target("avx2")]] std::uint32_t line_ends_avx2(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i line_end = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                             _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(line_end));
}

[[gnu::target("avx2")]] span_classes classes_avx2(const char* p) {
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
line_shape record_shape(const span_classes& s, std::uint32_t text) {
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
line_shape word_shape(const span_classes& s, std::uint32_t text) {
    const std::uint32_t text_bytes = (std::uint32_t{1} << text) - 1;
    if (text == 0 || ((s.blanks | s.odd) & text_bytes) != 0) {
        return {};
    }
    return {static_cast<std::uint8_t>(text), static_cast<std::uint8_t>(text),
            static_cast<std::uint8_t>(text + 1)};
}

using shape_fn = line_shape (*)(const span_classes& s, std::uint32_t text);

// The most lines usual_lines() looks at in one call.
constexpr std::size_t most_lines = 256;

template <line_ends_fn line_ends, classes_fn classes, shape_fn shape>
usual_run usual_lines_with(const char* p, const char* end, line_shape* shapes, std::size_t max) {
    if (static_cast<std::size_t>(end - p) < 2 * line_span) {
        return {};
    }
    max = std::min(max, most_lines);
    // The first pass: where the line-end bytes stand before the limit, for
    // `max` lines or a little more.
    const char* const limit = end - 2 * line_span;
    std::uint32_t ends[most_lines + 64];
    std::size_t found = 0;
    const char* q = p;
    for (; limit - q >= 64 && found < max; q += 64) {
        const std::uint64_t low = line_ends(q);
        for (std::uint64_t mask = low | std::uint64_t{line_ends(q + 32)} << 32; mask != 0;
             mask &= mask - 1) {
            ends[found++] = static_cast<std::uint32_t>(q - p + std::countr_zero(mask));
        }
    }
    for (; q != limit && found < max; ++q) {
        if (files::is_line_end(*q)) {
            ends[found++] = static_cast<std::uint32_t>(q - p);
        }
    }
    // The second pass: each line that ends at one of those.
    std::size_t n = 0;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i != found && n != max; ++i) {
        const std::uint32_t text = ends[i] - start;
        if (text >= line_span) {
            break;
        }
        line_shape line = shape(classes(p + start), text);
        if (line.size == 0) {
            break;
        }
        if (p[ends[i]] == '\r' && p[ends[i] + 1] == '\n') {
            // The '\n' of a "\r\n" is the next line-end byte, when the
            // first pass got that far.
            if (++i == found) {
                break;
            }
            ++line.size;
        }
        shapes[n++] = line;
        start += line.size;
    }
    return {n, start};
}

#if defined(HOTEL_X86)
template <shape_fn shape>
[[gnu::target("avx2,bmi"), gnu::flatten]] usual_run usual_lines_avx2(const char* p, const char* end,
                                                                     line_shape* shapes,
                                                                     std::size_t max) {
    return usual_lines_with<line_ends_avx2, classes_avx2, shape>(p, end, shapes, max);
}
#endif

template <shape_fn shape>
usual_run usual_lines_of(const char* p, const char* end, line_shape* shapes, std::size_t max,
                         vectors with) {
    switch (with) {
#if defined(HOTEL_X86)
        case vectors::avx2:
            return usual_lines_avx2<shape>(p, end, shapes, max);
#endif
#if defined(__SSE2__)
        case vectors::sse2:
            return usual_lines_with<line_ends_sse2, classes_sse2, shape>(p, end, shapes, max);
#endif
        default:
            return usual_lines_with<line_ends_plain, classes_plain, shape>(p, end, shapes, max);
    }
}

}  // namespace

std::size_t find_key(std::string_view text, std::string_view key, std::size_t from, vectors with) {
    assert(!key.empty() && "the key is never empty");
    if (from > text.size() || text.size() - from < key.size()) {
        return std::string_view::npos;
    }
    if (key.size() >= 2) {
        switch (with) {
#if defined(HOTEL_X86)
            case vectors::avx2:
                return find_key_avx2(text, key, from);
#endif
#if defined(__SSE2__)
            case vectors::sse2:
                return find_key_with<key_ends_sse2>(text, key, from);
#endif
            default:
                break;
        }
    }
    return text.find(key, from);
}

usual_run usual_lines(line_kind kind, const char* p, const char* end, line_shape* shapes,
                      std::size_t max, vectors with) {
    return kind == line_kind::record ? usual_lines_of<record_shape>(p, end, shapes, max, with)
                                     : usual_lines_of<word_shape>(p, end, shapes, max, with);
}

bool is_plain(std::string_view chunk) {
    const auto* s = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t n = chunk.size();
    if (n == 0) {
        return true;
    }
    // Odd whitespace anywhere, a blank after a blank or at a line's start,
    // and a '\r' that is not the first half of a "\r\n" make a chunk not
    // plain. Each byte is looked at with the one before it.
    const auto odd_space = [](unsigned c) {
        return static_cast<unsigned>(c - 9 < 5 && c != '\n' && c != '\r');
    };
    unsigned bad = odd_space(s[0]) | static_cast<unsigned>(s[0] == ' ') |
                   static_cast<unsigned>(s[n - 1] == '\r');
    std::size_t i = 1;
#if defined(__SSE2__)
    // Sixteen bytes at a time, with the sixteen before them one byte back.
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    __m128i found = _mm_setzero_si128();
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
        const __m128i control =  // '\t' to '\r'
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(8)),
                          _mm_cmplt_epi8(v, _mm_set1_epi8(14)));
        const __m128i line_end = _mm_or_si128(is(v, '\n'), is(v, '\r'));
        const __m128i odd = _mm_andnot_si128(line_end, control);
        const __m128i blank_after =
            _mm_and_si128(is(v, ' '), _mm_or_si128(is(prev, ' '), is(prev, '\n')));
        const __m128i lone_cr = _mm_andnot_si128(is(v, '\n'), is(prev, '\r'));
        found = _mm_or_si128(found, _mm_or_si128(odd, _mm_or_si128(blank_after, lone_cr)));
    }
    bad |= static_cast<unsigned>(_mm_movemask_epi8(found) != 0);
#endif
    for (; i < n; ++i) {
        const unsigned c = s[i];
        const unsigned prev = s[i - 1];
        bad |= odd_space(c) | static_cast<unsigned>(c == ' ' && (prev == ' ' || prev == '\n')) |
               static_cast<unsigned>(prev == '\r' && c != '\n');
    }
    return bad == 0;
}

}  // namespace records
