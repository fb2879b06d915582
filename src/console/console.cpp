#include "console/console.h"

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "console/terminal.h"
#include "files/text.h"
#include "password/secret.h"
#include "records/record.h"
#include "records/scan.h"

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

using records::is_control_byte;

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (is_control_byte(static_cast<unsigned char>(c))) {
            out += '^';
            out += static_cast<char>(c ^ 0x40);  // NUL '@', ESC '[', DEL '?'
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Writes text from a file that holds control bytes as shown() gives it,
// without a copy of it: a line of any length costs no memory.
void say_with_carets(std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_control_byte(static_cast<unsigned char>(text[i]))) {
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

output_batch::output_batch() : output_batch(batch_size) {}

output_batch::output_batch(std::size_t bytes) : buffer_(bytes) {}

void output_batch::write_out(std::string_view text) {
    if (text.empty()) {
        return;  // work that writes nothing does not wait for its turn
    }
    // The look for control bytes is part of the work, which runs beside
    // the other lanes'; only the writing waits for the turn.
    const bool plain = !records::has_control_bytes(text);
    if (turn_ != nullptr && !turn_->wait()) {
        return;
    }
    if (plain) {
        say(text);
    } else {
        say_with_carets(text);
    }
}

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
    write_out(text);
}

void output_batch::flush() {
    write_out(std::string_view(buffer_.data(), used_));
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
