#include "console/console.h"

#include <climits>
#include <string>

#include "console/terminal.h"
#include "files/text.h"
#include "records/record.h"

namespace console {
namespace {

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

constexpr int end_of_input = terminal::end_of_input;

// The next byte from the system, or end_of_input. A failed read ends the
// run.
int get_from_system() {
    const int c = terminal::get();
    if (c == terminal::read_failed) {
        report("cannot read the console: " + terminal::input_failure());
        throw run_ended{1};
    }
    return c;
}

// The first bytes of standard input, looked at before the first read takes
// any: a UTF-8 byte-order mark there, as editors save it and some shells
// send it, is no part of the first answer, and UTF-16 text is refused. The
// bytes looked at and not skipped are read again first.
class input_start {
  public:
    void begin() { *this = input_start(); }

    int get() {
        if (!looked_) {
            look();
        }
        last_held_ = next_ < held_.size();
        return last_held_ ? static_cast<unsigned char>(held_[next_++]) : get_from_system();
    }

    void unget(int c) {
        if (last_held_) {
            --next_;
        } else {
            terminal::unget(c);
        }
        last_held_ = false;
    }

  private:
    void look() {
        looked_ = true;
        // A terminal gives a line at a time: after a line end the next
        // byte may be a long while coming.
        for (int c = 0; held_.size() < 2 && !held_.ends_with('\n') &&
                        (c = get_from_system()) != end_of_input;) {
            held_ += static_cast<char>(c);
        }
        if (held_ == "\xEF\xBB") {
            const int c = get_from_system();
            if (c == 0xBF) {
                held_.clear();
                return;
            }
            if (c != end_of_input) {
                held_ += static_cast<char>(c);
            }
        }
        // UTF-16 shows in its first two bytes: a mark (FF FE or FE FF), or an
        // ASCII character with a zero byte for its other half. Text of any
        // other kind has no zero byte there.
        if (held_.size() == 2 && (held_ == "\xFF\xFE" || held_ == "\xFE\xFF" ||
                                  (held_[0] == '\0') != (held_[1] == '\0'))) {
            report(
                "standard input is UTF-16 text; give it as UTF-8 (in Notepad: Save as, "
                "Encoding \"UTF-8\")");
            throw run_ended{1};
        }
    }

    bool looked_ = false;
    std::string held_;
    std::size_t next_ = 0;
    bool last_held_ = false;
};

input_start start;

// The next byte of standard input, or end_of_input. A failed read ends the
// run.
int get() {
    return start.get();
}

void unget(int c) {
    if (c != end_of_input) {
        start.unget(c);
    }
}

// Skips whitespace and returns the first other character, still unread.
// Ends the run at the end of input.
int peek_past_space() {
    terminal::flush();
    int c = get();
    while (files::is_space(static_cast<char>(c))) {
        c = get();
    }
    if (c == end_of_input) {
        throw run_ended{0};
    }
    unget(c);
    return c;
}

// Appends characters to `out` up to the next whitespace or the end of
// input, leaving the whitespace unread.
void take_word_chars(std::string& out) {
    int c = get();
    while (c != end_of_input && !files::is_space(static_cast<char>(c))) {
        out += static_cast<char>(c);
        c = get();
    }
    unget(c);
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

// Large enough that a listing costs few writes, small enough to stay in the
// cache.
constexpr std::size_t batch_size = std::size_t{64} * 1024;

}  // namespace

output_batch::output_batch() : buffer_(batch_size, '\0') {}

char* output_batch::reserve(std::size_t n) {
    if (buffer_.size() - used_ < n) {
        flush();
        if (buffer_.size() < n) {
            return nullptr;
        }
    }
    return buffer_.data() + used_;
}

void output_batch::append(std::string_view text) {
    if (char* to = reserve(text.size())) {
        text.copy(to, text.size());
        commit(text.size());
        return;
    }
    say(text);
}

void output_batch::flush() {
    say(std::string_view(buffer_.data(), used_));
    used_ = 0;
}

std::string read_word() {
    peek_past_space();
    std::string word;
    take_word_chars(word);
    return word;
}

std::string read_secret_word() {
    const terminal::echo_off guard;
    return read_word();
}

bool input_is_terminal() {
    return terminal::input_is_terminal();
}

std::optional<std::string> read_secret_line() {
    terminal::flush();
    const terminal::echo_off guard;
    int c = get();
    if (c == end_of_input) {
        return std::nullopt;
    }
    std::string line;
    for (; c != end_of_input && c != '\n'; c = get()) {
        line += static_cast<char>(c);
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return line;
}

std::optional<int> read_choice() {
    int c = peek_past_space();
    std::string text;
    if (c == '+' || c == '-') {
        text += static_cast<char>(get());
        c = get();
        unget(c);
    }
    if (!is_digit(c)) {
        take_word_chars(text);
        return std::nullopt;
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
    unget(c);
    if (!in_range) {
        return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

bool ask_record(const record_prompts& prompts) {
    records::guest_record& r = records::h;
    say(prompts.name);
    r.name = read_word();
    say(prompts.room);
    r.room = read_word();
    say(prompts.wifi);
    r.wifi = read_word();
    say(prompts.breakfast);
    r.breakfast = read_word();
    if (!r.fits()) {
        // A fixed text the end-to-end cases pin.
        say("\nAnswers longer than 19 characters cannot be stored (a letter like é counts as two "
            "or more); nothing was saved.\n");
        return false;
    }
    return true;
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
    line.append(prefix).append(what) += '\n';
    terminal::put_error(line);
}

}  // namespace

void report(std::string_view what) {
    error_line("hotel: error: ", what);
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
