#include "console/console.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "console/terminal.h"
#include "files/text.h"
#include "password/secret.h"
#include "records/record.h"

namespace console {
namespace {

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

constexpr int end_of_input = terminal::end_of_input;
constexpr int read_failed = terminal::read_failed;

// The next byte from the system, end_of_input, or read_failed after the
// error line of the failed read.
int get_from_system() {
    const int c = terminal::get();
    if (c == read_failed) {
        report("cannot read the console: " + terminal::input_failure());
    }
    return c;
}

bool over(int c) {
    return c == end_of_input || c == read_failed;
}

// The first bytes of standard input, looked at before the first read takes
// any: a UTF-8 byte-order mark there, as editors save it and some shells
// send it, is no part of the first answer, and UTF-16 text is refused. The
// bytes looked at and not skipped are read again first. After a refusal,
// or a failed read while it looked, every read fails.
class input_start {
  public:
    void begin() { *this = input_start(); }

    int get() {
        if (!looked_) {
            look();
        }
        if (refused_ || failed_) {
            return read_failed;
        }
        last_held_ = next_ < held_.size();
        if (!last_held_ && !held_.empty()) {
            // Taken, and no longer to be given back: they may begin a
            // password.
            password::wipe(held_);
            next_ = 0;
        }
        return last_held_ ? static_cast<unsigned char>(held_[next_++]) : get_from_system();
    }

    // Forgets the bytes held and not yet taken: at a terminal, bytes typed
    // ahead of a prompt that hides what is typed.
    void drop_held() {
        password::wipe(held_);
        next_ = 0;
        last_held_ = false;
    }

    void unget(int c) {
        if (last_held_) {
            --next_;
        } else {
            terminal::unget(c);
        }
        last_held_ = false;
    }

    // True once the input was refused as UTF-16 text.
    [[nodiscard]] bool refused() const { return refused_; }

  private:
    void look() {
        looked_ = true;
        // A terminal gives a line at a time: after a line end the next
        // byte may be a long while coming.
        int c = 0;
        while (held_.size() < 2 && !held_.ends_with('\n') && !over(c = get_from_system())) {
            held_ += static_cast<char>(c);
        }
        if (held_ == "\xEF\xBB") {
            c = get_from_system();
            if (c == 0xBF) {
                held_.clear();
                return;
            }
            if (!over(c)) {
                held_ += static_cast<char>(c);
            }
        }
        if (c == read_failed) {
            failed_ = true;
            return;
        }
        // UTF-16 shows in its first two bytes: a mark (FF FE or FE FF), or an
        // ASCII character with a zero byte for its other half. Text of any
        // other kind has no zero byte there.
        if (held_.size() == 2 && (held_ == "\xFF\xFE" || held_ == "\xFE\xFF" ||
                                  (held_[0] == '\0') != (held_[1] == '\0'))) {
            report(
                "standard input is UTF-16 text; give it as UTF-8 (in Notepad: Save as, "
                "Encoding \"UTF-8\")");
            refused_ = true;
        }
    }

    bool looked_ = false;
    bool refused_ = false;
    bool failed_ = false;
    std::string held_;
    std::size_t next_ = 0;
    bool last_held_ = false;
};

input_start start;

// The next byte of standard input, end_of_input, or read_failed.
int get() {
    return start.get();
}

void unget(int c) {
    if (!over(c)) {
        start.unget(c);
    }
}

// Skips whitespace and returns the first other character, still unread,
// or how the input is over.
int peek_past_space() {
    terminal::flush();
    int c = get();
    while (!over(c) && files::is_space(static_cast<char>(c))) {
        c = get();
    }
    unget(c);
    return c;
}

// Appends characters to `out` up to the next whitespace or the end of
// input, leaving the whitespace unread. False when the input failed. A
// secret leaves no copy of itself behind as `out` grows.
bool take_word_chars(std::string& out, bool secret = false) {
    int c = get();
    while (!over(c) && !files::is_space(static_cast<char>(c))) {
        if (out.size() <= typed_limit && secret) {
            password::append_secret(out, static_cast<char>(c));
        } else if (out.size() <= typed_limit) {
            out += static_cast<char>(c);
        }
        c = get();
    }
    unget(c);
    return c != read_failed;
}

}  // namespace

void begin_input() {
    start.begin();
}

void say(std::string_view text) {
    terminal::put(text);
}

int end_output(int status, std::string_view what) {
    std::string failure;
    if (terminal::written_whole(failure)) {
        return status;
    }
    report("cannot write " + std::string(what) + ": " + failure);
    return status == 0 ? 1 : status;
}

namespace {

// A control byte that shown() writes in caret notation: below the space and
// not whitespace, or DEL. Without a branch, so that a scan of many bytes
// can test them side by side.
constexpr bool is_control(unsigned char c) {
    return (c < '\t') | (static_cast<unsigned char>(c - 0x0e) < 0x12) | (c == 0x7f);
}

// Whether a block of `scan_block` bytes from `p` holds a control byte, with
// `p` and `n` moved past the blocks that hold none. Blocks of a fixed size
// with no early exit inside, and a mask of all ones for each byte found,
// which the compiler turns into compares of many bytes at once.
constexpr std::size_t scan_block = 128;

bool any_control_in_blocks(const unsigned char*& p, std::size_t& n) {
    unsigned char any = 0;
    for (; n >= scan_block && any == 0; n -= scan_block, p += scan_block) {
        for (std::size_t i = 0; i < scan_block; ++i) {
            any |= is_control(p[i]) ? 0xff : 0;
        }
    }
    return any != 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor has AVX2 and the system keeps its registers. Asked
// at the first scan rather than by the compiler's check at every start,
// since each question to the processor costs a program's start some
// microseconds in a virtual machine.
bool avx2_usable() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) {
        return false;
    }
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned sse_and_avx_state = 0x6;
    return (low & sse_and_avx_state) == sse_and_avx_state &&
           __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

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

bool has_control_bytes(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = avx2_usable();
    if (avx2 ? any_control_in_blocks_avx2(p, n) : any_control_in_blocks(p, n)) {
        return true;
    }
#else
    if (any_control_in_blocks(p, n)) {
        return true;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        if (is_control(p[i])) {
            return true;
        }
    }
    return false;
}

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (is_control(static_cast<unsigned char>(c))) {
            out += '^';
            out += static_cast<char>(c ^ 0x40);  // NUL '@', ESC '[', DEL '?'
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Writes text from a file as shown() gives it, without a copy of it: a
// line of any length costs no memory.
void say_shown(std::string_view text) {
    if (!has_control_bytes(text)) {
        say(text);
        return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_control(static_cast<unsigned char>(text[i]))) {
            const char caret[2] = {'^', static_cast<char>(text[i] ^ 0x40)};
            say(text.substr(from, i - from));
            say(std::string_view(caret, 2));
            from = i + 1;
        }
    }
    say(text.substr(from));
}

// Large enough that a listing costs few writes, small enough to stay in the
// cache.
constexpr std::size_t batch_size = std::size_t{64} * 1024;

}  // namespace

output_batch::output_batch() : buffer_(batch_size, '\0') {}

char* output_batch::make_room(std::size_t n) {
    flush();
    return buffer_.size() < n ? nullptr : buffer_.data();
}

std::span<char> output_batch::free_space(std::size_t n) {
    if (buffer_.size() - used_ < n) {
        flush();
    }
    return {buffer_.data() + used_, buffer_.size() - used_};
}

void output_batch::append(std::string_view text) {
    if (char* to = reserve(text.size())) {
        text.copy(to, text.size());
        commit(text.size());
        return;
    }
    say_shown(text);
}

void output_batch::flush() {
    say_shown(std::string_view(buffer_.data(), used_));
    used_ = 0;
}

std::optional<std::string> read_word() {
    if (over(peek_past_space())) {
        return std::nullopt;
    }
    std::string word;
    if (!take_word_chars(word)) {
        return std::nullopt;
    }
    return word;
}

bool input_failed() {
    return terminal::input_failed() || start.refused();
}

namespace {

// What a secret's string holds from the start: more than fits in the string
// object itself, so that the string that takes it over on return takes the
// buffer, not a copy of its bytes.
constexpr std::size_t secret_room = 64;

// Drops what is held of the input at a terminal, as the echo going off
// drops what the terminal holds.
void drop_typed_ahead() {
    if (terminal::input_is_terminal()) {
        start.drop_held();
    }
}

}  // namespace

std::optional<std::string> read_secret_word(std::string_view prompt) {
    const terminal::echo_off guard;
    drop_typed_ahead();
    say(prompt);
    if (over(peek_past_space())) {
        return std::nullopt;
    }
    std::string word;
    word.reserve(secret_room);
    if (!take_word_chars(word, true)) {
        password::wipe(word);
        return std::nullopt;
    }
    return word;
}

bool input_is_terminal() {
    return terminal::input_is_terminal();
}

std::optional<std::string> read_secret_line(std::string_view question) {
    terminal::flush();
    const terminal::echo_off guard;
    drop_typed_ahead();
    if (!question.empty()) {
        say_aside(question);
    }
    int c = get();
    std::string line;
    line.reserve(secret_room);
    for (; !over(c) && c != '\n'; c = get()) {
        if (line.size() <= typed_limit) {
            password::append_secret(line, static_cast<char>(c));
        }
    }
    // Nothing at the end of input before any byte, and never a part of a
    // line whose read failed.
    if (c == read_failed || (c == end_of_input && line.empty())) {
        password::wipe(line);
        return std::nullopt;
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return line;
}

std::optional<choice> read_choice() {
    int c = peek_past_space();
    if (over(c)) {
        return std::nullopt;
    }
    std::string text;
    if (c == '+' || c == '-') {
        text += static_cast<char>(get());
        c = get();
        if (c == read_failed) {
            return std::nullopt;
        }
        unget(c);
    }
    if (!is_digit(c)) {
        if (!take_word_chars(text)) {
            return std::nullopt;
        }
        return choice{};
    }
    const bool negative = text == "-";
    long long value = 0;
    bool in_range = true;
    for (c = get(); is_digit(c); c = get()) {
        if (in_range) {
            value = value * 10 + (c - '0');
            in_range = negative ? -value >= INT_MIN : value <= INT_MAX;
        }
    }
    if (c == read_failed) {
        return std::nullopt;
    }
    unget(c);
    if (!in_range) {
        return choice{};
    }
    return choice{static_cast<int>(negative ? -value : value)};
}

record_answers ask_record(const record_prompts& prompts) {
    records::guest_record& r = records::h;
    for (const auto& [prompt, field] :
         {std::pair{prompts.name, &records::guest_record::name},
          std::pair{prompts.room, &records::guest_record::room},
          std::pair{prompts.wifi, &records::guest_record::wifi},
          std::pair{prompts.breakfast, &records::guest_record::breakfast}}) {
        say(prompt);
        std::optional<std::string> answer = read_word();
        if (!answer) {
            return record_answers::input_over;
        }
        r.*field = std::move(*answer);
    }
    if (!r.fits()) {
        // A fixed text the end-to-end cases pin, its figure the field limit.
        say("\nAnswers longer than " + std::to_string(records::field_limit) +
            " characters cannot be stored (a letter like é counts as two or more); nothing was "
            "saved.\n");
        return record_answers::too_long;
    }
    return record_answers::stored;
}

namespace {

// One line on standard error, after the pending dialogue; on a screen
// that the dialogue shares, on a line of its own.
void error_line(std::string_view prefix, std::string_view what) {
    terminal::flush();
    std::string line;
    line.reserve(prefix.size() + what.size() + 2);
    if (terminal::error_would_share_a_line()) {
        line += '\n';
    }
    // A name from a file or the journal may stand in `what`.
    line.append(prefix).append(shown(what)) += '\n';
    terminal::put_error(line);
}

}  // namespace

void report(std::string_view what) {
    error_line("hotel: error: ", what);
}

void report(const files::io_error& failure, std::string_view then) {
    std::string line = failure.message();
    if (!then.empty()) {
        line.append("; ").append(then);
    }
    report(line);
}

void say_aside(std::string_view text) {
    terminal::flush();
    terminal::put_error(text);
}

void tell(std::string_view what) {
    error_line("hotel: ", what);
}

void tell_waiting() {
    tell("waiting for another copy of the program to finish its work on this folder");
}

}  // namespace console
