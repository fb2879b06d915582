/*
 * Writes the dialogue's texts and reads its answers from standard input one character at a time.
 * Answers are words parted by whitespace, line breaks included, so several typed on one line serve
 * several questions in turn. Each reader starts with peek_past_space(), which throws run_ended
 * when the input is over, and puts back the character that stopped it for the next reader.
 */
#include "dialogue/console.h"

#include <climits>
#include <cstdio>

#include "dialogue/terminal.h"
#include "records/record.h"

namespace dialogue {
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
    // Prompts may still sit in the buffer; they must show before the read blocks.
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

std::string read_word() {
    peek_past_space();
    std::string word;
    take_word_chars(word);
    return word;
}

std::string read_secret_word() {
    // Lives until read_word() is done, so the whole word is read under it.
    const echo_off guard;
    return read_word();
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
        // Takes the rest of the wrong word, so that "abc" counts as one bad answer and not three.
        take_word_chars(text);
        return std::nullopt;
    }
    const bool negative = text == "-";
    long long value = 0;
    bool in_range = true;
    // Digits past the range are still consumed, but no longer added, so `value` cannot overflow.
    // 2147483648 is refused, while -2147483648 equals INT_MIN and passes. "12ab" gives 12 and
    // leaves "ab" for the next read.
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
    // Tested after all four questions, so a long name does not cut the dialogue short.
    if (!r.fits()) {
        say("\nAnswers longer than 19 characters cannot be stored; nothing was saved.\n");
        return false;
    }
    return true;
}

void report(std::string_view what) {
    // Puts the text said so far ahead of the error line when both streams share a screen.
    std::fflush(stdout);
    std::fprintf(stderr, "hotel: error: %.*s\n", static_cast<int>(what.size()), what.data());
}

}  // namespace dialogue
