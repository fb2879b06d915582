#include "console/console.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "console/terminal.h"
#include "records/record.h"

namespace console {
namespace {

bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Skips whitespace and returns the first other character, still unread.
// Ends the run at the end of input.
int peek_past_space() {
    std::fflush(stdout);
    int c = std::getchar();
    while (is_space(c)) {
        c = std::getchar();
    }
    if (c == EOF) {
        throw run_ended{0};
    }
    std::ungetc(c, stdin);
    return c;
}

// Appends characters to `out` up to the next whitespace or the end of
// input, leaving the whitespace unread.
void take_word_chars(std::string& out) {
    int c = std::getchar();
    while (c != EOF && !is_space(c)) {
        out += static_cast<char>(c);
        c = std::getchar();
    }
    if (c != EOF) {
        std::ungetc(c, stdin);
    }
}

}  // namespace

void say(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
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
    const echo_off guard;
    return read_word();
}

std::optional<std::string> read_secret_line() {
    std::fflush(stdout);
    const echo_off guard;
    std::string line;
    int c = std::getchar();
    if (c == EOF) {
        return std::nullopt;
    }
    for (; c != EOF && c != '\n'; c = std::getchar()) {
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
        text += static_cast<char>(std::getchar());
        c = std::getchar();
        std::ungetc(c, stdin);
    }
    if (!is_digit(c)) {
        take_word_chars(text);
        return std::nullopt;
    }
    const bool negative = text == "-";
    long long value = 0;
    bool in_range = true;
    for (c = std::getchar(); is_digit(c); c = std::getchar()) {
        if (in_range) {
            value = value * 10 + (c - '0');
            in_range = negative ? -value >= INT_MIN : value <= INT_MAX;
        }
    }
    if (c != EOF) {
        std::ungetc(c, stdin);
    }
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
        say("\nAnswers longer than 19 characters cannot be stored; nothing was saved.\n");
        return false;
    }
    return true;
}

void report(std::string_view what) {
    std::fflush(stdout);
    std::fprintf(stderr, "hotel: error: %.*s\n", static_cast<int>(what.size()), what.data());
}

void ask_aside(std::string_view question) {
    std::fflush(stdout);
    std::fwrite(question.data(), 1, question.size(), stderr);
}

int end_output(int status, std::string_view what) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        report("cannot write " + std::string(what) + ": " + std::strerror(errno));
        return status == 0 ? 1 : status;
    }
    return status;
}

void tell(std::string_view what) {
    std::fflush(stdout);
    std::fprintf(stderr, "hotel: %.*s\n", static_cast<int>(what.size()), what.data());
}

void tell_waiting() {
    tell("waiting for another copy of the program to finish its work on this folder");
}

}  // namespace console
