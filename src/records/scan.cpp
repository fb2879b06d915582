#include "records/scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The C library's header is C, which g++ reads as C++ and clang does not.
#if defined(HOTEL_SCAN_X86) && defined(__GLIBC__) && !defined(__clang__)
#define HOTEL_LIBC_CPU_FEATURES
#include <sys/platform/x86.h>
#endif

namespace records {

vectors widest_vectors() {
#if defined(HOTEL_LIBC_CPU_FEATURES)
    // What the C library learnt of the processor when it started the
    // program. The compiler's own test asks the processor again at every
    // start, and in a virtual machine each of those questions costs
    // microseconds.
    if (CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1)) {
        return vectors::avx2;
    }
#elif defined(HOTEL_SCAN_X86)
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

// --- finding a key ------------------------------------------------------------
//
// Written once, as a template over the function that looks at 32 places
// with one set of instructions, as the scan of usual lines in scan.h is.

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

#if defined(HOTEL_SCAN_X86)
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
    const char* const end = base + text.size();
    const char* const last_start = end - k;
    const char* p = base + from;
    // The key's first eight bytes (fewer for a shorter key), to tell most
    // candidates from the key with one load and compare of their own. They
    // are the low bytes of the word: this runs with SSE2 or AVX2, on x86.
    static_assert(std::endian::native == std::endian::little);
    const std::size_t head_size = std::min<std::size_t>(k, 8);
    std::uint64_t head = 0;
    std::memcpy(&head, key.data(), head_size);
    const std::uint64_t head_bytes =
        head_size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * head_size)) - 1;
    // Candidates are where both the first and the last character stand; only
    // they are compared in full.
    for (; last_start - p >= 63; p += 64) {
        const std::uint64_t low = key_ends(p, k, key.front(), key.back());
        const std::uint64_t high = key_ends(p + 32, k, key.front(), key.back());
        for (std::uint64_t mask = low | high << 32; mask != 0; mask &= mask - 1) {
            const char* const at = p + std::countr_zero(mask);
            if (end - at >= 8) {
                std::uint64_t there = 0;
                std::memcpy(&there, at, 8);
                if ((there & head_bytes) != head) {
                    continue;
                }
                if (k <= 8) {
                    return static_cast<std::size_t>(at - base);
                }
            }
            if (std::memcmp(at + 1, key.data() + 1, k - 2) == 0) {
                return static_cast<std::size_t>(at - base);
            }
        }
    }
    return text.find(key, static_cast<std::size_t>(p - base));
}

#if defined(HOTEL_SCAN_X86)
[[gnu::target("avx2,bmi"), gnu::flatten]] std::size_t find_key_avx2(std::string_view text,
                                                                    std::string_view key,
                                                                    std::size_t from) {
    return find_key_with<key_ends_avx2>(text, key, from);
}
#endif

}  // namespace

std::size_t find_key(std::string_view text, std::string_view key, std::size_t from, vectors with) {
    assert(!key.empty() && "the key is never empty");
    if (from > text.size() || text.size() - from < key.size()) {
        return std::string_view::npos;
    }
    if (key.size() >= 2) {
        switch (with) {
#if defined(HOTEL_SCAN_X86)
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

namespace {

// --- control bytes -----------------------------------------------------------

// Whether a block of `scan_block` bytes from `p` holds a control byte, with
// `p` and `n` moved past the blocks that hold none. Blocks of a fixed size
// with no early exit inside, and a mask of all ones for each byte found,
// which the compiler turns into compares of many bytes at once.
constexpr std::size_t scan_block = 128;

bool any_control_in_blocks(const unsigned char*& p, std::size_t& n) {
    unsigned char any = 0;
    for (; n >= scan_block && any == 0; n -= scan_block, p += scan_block) {
        for (std::size_t i = 0; i < scan_block; ++i) {
            any |= is_control_byte(p[i]) ? 0xff : 0;
        }
    }
    return any != 0;
}

#if defined(HOTEL_SCAN_X86)
// With AVX2, each byte is looked up by its two halves in two tables of 16
// bits: the bits both give are set for a control byte only. Bit 0 stands
// for the high half 0 (the low half 0-8, E or F), bit 1 for the high half
// 1, bit 2 for 0x7F.
__attribute__((target("avx2"))) bool any_control_in_blocks_avx2(const unsigned char*& p,
                                                                std::size_t& n) {
    const __m256i by_low = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 3, 7, 3, 3, 3,
                                            3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 3, 7);
    const __m256i by_high = _mm256_setr_epi8(1, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2,
                                             0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i low_half = _mm256_set1_epi8(0x0f);
    for (; n >= scan_block; n -= scan_block, p += scan_block) {
        __m256i found = _mm256_setzero_si256();
        for (std::size_t at = 0; at < scan_block; at += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
            const __m256i low = _mm256_shuffle_epi8(by_low, _mm256_and_si256(v, low_half));
            const __m256i high =
                _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_half));
            found = _mm256_or_si256(found, _mm256_and_si256(low, high));
        }
        if (_mm256_testz_si256(found, found) == 0) {
            return true;
        }
    }
    return false;
}
#endif

}  // namespace

bool has_control_bytes(std::string_view text, vectors with) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
#if defined(HOTEL_SCAN_X86)
    if (with == vectors::avx2 ? any_control_in_blocks_avx2(p, n) : any_control_in_blocks(p, n)) {
        return true;
    }
#else
    (void)with;
    if (any_control_in_blocks(p, n)) {
        return true;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        if (is_control_byte(p[i])) {
            return true;
        }
    }
    return false;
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

// --- one-word lines ----------------------------------------------------------

namespace {

// A byte of a one-word line: no whitespace of a word read and no control
// byte, that is above the blank and not DEL (as the vector scans test it).
constexpr bool is_word_byte(unsigned char c) {
    return !files::is_space(static_cast<char>(c)) && !is_control_byte(c);
}

// one_word_lines() from `i` on, byte by byte, where the `run` bytes before
// are whole one-word lines and the bytes from there to `i` are word bytes.
std::size_t one_word_lines_from(const unsigned char* s, std::size_t n, std::size_t i,
                                std::size_t run) {
    for (; i < n; ++i) {
        if (s[i] == '\n') {
            if (i == run) {
                break;  // an empty line
            }
            run = i + 1;
        } else if (!is_word_byte(s[i])) {
            break;
        }
    }
    return run;
}

// Of 32 bytes from p, with p[-1] readable: which end a line, and which end
// a run of one-word lines (a byte that is no word byte and no '\n', or a
// '\n' right after another, an empty line).
struct word_line_marks {
    std::uint32_t ends = 0;
    std::uint32_t stops = 0;
};

using word_line_marks_fn = word_line_marks (*)(const unsigned char* p);

#if defined(__SSE2__)
word_line_marks word_line_marks_sse2(const unsigned char* p) {
    word_line_marks m;
    for (std::size_t half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half - 1));
        const __m128i end = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
        const __m128i no_word = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(' ')), v),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
        const __m128i empty = _mm_and_si128(end, _mm_cmpeq_epi8(before, _mm_set1_epi8('\n')));
        const __m128i stop = _mm_or_si128(_mm_andnot_si128(end, no_word), empty);
        m.ends |= static_cast<std::uint32_t>(_mm_movemask_epi8(end)) << (16 * half);
        m.stops |= static_cast<std::uint32_t>(_mm_movemask_epi8(stop)) << (16 * half);
    }
    return m;
}
#endif

#if defined(HOTEL_SCAN_X86)
[[gnu::target("avx2")]] word_line_marks word_line_marks_avx2(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i end = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
    const __m256i no_word =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(' ')), v),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7f)));
    const __m256i empty = _mm256_and_si256(end, _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\n')));
    const __m256i stop = _mm256_or_si256(_mm256_andnot_si256(end, no_word), empty);
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(end)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(stop))};
}
#endif

// After the last line end among `ends`, counted from `at`; `run` if none.
constexpr std::size_t after_last_end(std::uint32_t ends, std::size_t at, std::size_t run) {
    return ends == 0 ? run : at + 32 - static_cast<std::size_t>(std::countl_zero(ends));
}

// one_word_lines() from the second byte on, the first being a word byte,
// so that every block has a byte before it.
template <word_line_marks_fn marks>
std::size_t one_word_lines_with(const unsigned char* s, std::size_t n) {
    std::size_t run = 0;
    std::size_t i = 1;
    for (; n - i >= 32; i += 32) {
        const word_line_marks m = marks(s + i);
        if (m.stops != 0) {
            const std::uint32_t before_stop = (m.stops & (0 - m.stops)) - 1;
            return after_last_end(m.ends & before_stop, i, run);
        }
        run = after_last_end(m.ends, i, run);
    }
    return one_word_lines_from(s, n, i, run);
}

#if defined(HOTEL_SCAN_X86)
[[gnu::target("avx2"), gnu::flatten]] std::size_t one_word_lines_avx2(const unsigned char* s,
                                                                      std::size_t n) {
    return one_word_lines_with<word_line_marks_avx2>(s, n);
}
#endif

// copy_spacing_line_ends() from `done` on, a byte at a time.
spaced_copy copy_spacing_from(std::string_view text, std::span<char> out, spaced_copy done) {
    for (; done.read < text.size(); ++done.read) {
        const char c = text[done.read];
        const std::size_t room = out.size() - done.written;
        if (c == '\n') {
            if (room < 2) {
                break;
            }
            out[done.written++] = ' ';
            out[done.written++] = '\n';
        } else {
            if (room < 1) {
                break;
            }
            out[done.written++] = c;
        }
    }
    return done;
}

#if defined(HOTEL_SCAN_X86)
// For eight bytes whose line ends are the bits of the index: where each
// byte of the spaced copy comes from (8 stands for a blank), and how many
// bytes the copy has.
struct spacing_steps {
    alignas(16) std::uint8_t from[256][16] = {};
    std::uint8_t size[256] = {};
};

constexpr spacing_steps make_spacing_steps() {
    spacing_steps steps;
    for (std::size_t ends = 0; ends < 256; ++ends) {
        std::uint8_t k = 0;
        for (std::uint8_t i = 0; i < 8; ++i) {
            if ((ends >> i & 1U) != 0) {
                steps.from[ends][k++] = 8;
            }
            steps.from[ends][k++] = i;
        }
        steps.size[ends] = k;
    }
    return steps;
}

constexpr spacing_steps spacing = make_spacing_steps();

// Stores the spaced copy of eight bytes, given with eight blanks after
// them and their line ends, at `to`, and moves `to` past it.
[[gnu::target("avx2")]] inline void put_spaced(char*& to, __m128i eight_and_blanks,
                                               std::uint32_t ends) {
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spacing.from[ends]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(eight_and_blanks, order));
    to += spacing.size[ends];
}

// Thirty-two bytes at a time: each quarter of eight, with eight blanks
// after it, is shuffled into its spaced copy, which is stored whole (at
// most sixteen bytes) and kept as far as it goes.
[[gnu::target("avx2")]] spaced_copy copy_spacing_avx2(std::string_view text, std::span<char> out) {
    const char* from = text.data();
    const char* const from_end = from + text.size();
    char* to = out.data();
    char* const to_end = to + out.size();
    const __m128i blanks = _mm_set1_epi8(' ');
    while (from_end - from >= 32 && to_end - to >= 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const auto ends = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
        const __m128i low = _mm256_castsi256_si128(v);
        const __m128i high = _mm256_extracti128_si256(v, 1);
        put_spaced(to, _mm_unpacklo_epi64(low, blanks), ends & 0xffU);
        put_spaced(to, _mm_unpackhi_epi64(low, blanks), ends >> 8 & 0xffU);
        put_spaced(to, _mm_unpacklo_epi64(high, blanks), ends >> 16 & 0xffU);
        put_spaced(to, _mm_unpackhi_epi64(high, blanks), ends >> 24);
        from += 32;
    }
    return copy_spacing_from(
        text, out,
        {static_cast<std::size_t>(from - text.data()), static_cast<std::size_t>(to - out.data())});
}
#endif

}  // namespace

std::size_t one_word_lines(std::string_view text, vectors with) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    if (text.empty() || !is_word_byte(s[0])) {
        return 0;
    }
    switch (with) {
#if defined(HOTEL_SCAN_X86)
        case vectors::avx2:
            return one_word_lines_avx2(s, text.size());
#endif
#if defined(__SSE2__)
        case vectors::sse2:
            return one_word_lines_with<word_line_marks_sse2>(s, text.size());
#endif
        default:
            return one_word_lines_from(s, text.size(), 1, 0);
    }
}

spaced_copy copy_spacing_line_ends(std::string_view text, std::span<char> out, vectors with) {
#if defined(HOTEL_SCAN_X86)
    if (with == vectors::avx2) {
        return copy_spacing_avx2(text, out);
    }
#else
    (void)with;
#endif
    return copy_spacing_from(text, out, {});
}

}  // namespace records
