#include "records/scan.h"

#include <cstring>

namespace records {

std::size_t find_key(std::string_view text, std::string_view key, std::size_t from) {
    assert(!key.empty() && "the key is never empty");
    const std::size_t k = key.size();
    if (from > text.size() || text.size() - from < k) {
        return std::string_view::npos;
    }
#if defined(__SSE2__)
    if (k >= 2) {
        // Sixteen candidate positions at a time: those where both the key's
        // first and its last character stand are compared in full.
        const char* const base = text.data();
        const char* const last_start = base + (text.size() - k);
        const __m128i first = _mm_set1_epi8(key.front());
        const __m128i last = _mm_set1_epi8(key.back());
        const char* p = base + from;
        for (; last_start - p >= 15; p += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 1));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask != 0) {
                const int i = __builtin_ctz(mask);
                if (std::memcmp(p + i + 1, key.data() + 1, k - 2) == 0) {
                    return static_cast<std::size_t>(p + i - base);
                }
                mask &= mask - 1;
            }
        }
        from = static_cast<std::size_t>(p - base);
    }
#endif
    return text.find(key, from);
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
