/*
 * Drives the console's reading and printing through the real standard streams. The input tests put
 * bytes in a file, make that file stdin, and check what the reads return, what reaches stdout or
 * stderr, and whether the input counts as ended or as failed. Reading state belongs to the process
 * and not to the fixture, so each new input has to go through `feed` before the next read. The
 * last two tests need no input: they check how control bytes are shown, first by the plain
 * function and then by the batch that gathers output.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/record.h"
#include "support/scratch_folder.h"

namespace {

// Gives the console `text` as its standard input.
class console_input : public ::testing::Test {
  protected:
    // Stdin is swapped before `begin_input`, so the console starts afresh on the new bytes; a test
    // may therefore feed several inputs in turn. Binary mode keeps every byte as written, which
    // the tests on marks and UTF-16 rely on. A failed ASSERT here leaves only this helper, not the
    // test that called it.
    void feed(const std::string& text) {
        write_file("input", text);
        ASSERT_NE(std::freopen("input", "rb", stdin), nullptr);
        console::begin_input();
    }
    scratch_folder folder_;
};

TEST_F(console_input, a_choice_takes_a_signed_number_and_leaves_what_follows) {
    struct row {
        std::string input;
        std::optional<int> choice;
        std::string next_word;
    };
    // A number stops at its first non-digit, so "12abc" gives 12 and leaves "abc". What is not a
    // number, or lies outside int, is still used up: after "2147483648 x", one past INT_MAX, the
    // next word is "x".
    const std::vector<row> rows = {
        {"1\nx", 1, "x"},
        {"  \n\t-1 x", -1, "x"},
        {"+5 x", 5, "x"},
        {"12abc", 12, "abc"},
        {"2147483647 x", INT_MAX, "x"},
        {"-2147483648 x", INT_MIN, "x"},
        {"2147483648 x", std::nullopt, "x"},
        {"99999999999999999999999 x", std::nullopt, "x"},
        {"abc x", std::nullopt, "x"},
        {"+x y", std::nullopt, "y"},
        {"- 3", std::nullopt, "3"},
    };
    for (const row& r : rows) {
        feed(r.input);
        const std::optional<console::choice> answer = console::read_choice();
        // There are two levels of empty: no answer at all means the input is over, while an answer
        // whose number is empty means something was typed that is not a usable number.
        ASSERT_TRUE(answer) << r.input;
        EXPECT_EQ(answer->number, r.choice) << r.input;
        EXPECT_EQ(console::read_word(), r.next_word) << r.input;
    }
}

TEST_F(console_input, words_span_line_breaks_and_end_of_input_gives_nothing) {
    feed("alice 101\n\n  1GB\tyes");
    for (const char* expected : {"alice", "101", "1GB", "yes"}) {
        EXPECT_EQ(console::read_word(), expected);
    }
    EXPECT_EQ(console::read_word(), std::nullopt);
    // Running out of input is not a failure; callers can tell the two apart only by asking, since
    // both make a read return nothing.
    EXPECT_FALSE(console::input_failed());
    feed("   \n");
    EXPECT_FALSE(console::read_choice());
    feed("");
    EXPECT_EQ(console::read_secret_line(), std::nullopt);
}

TEST_F(console_input, the_end_of_input_at_any_answer_of_a_record_stops_the_questions) {
    const console::record_prompts prompts{"N ", "R ", "W ", "B "};
    // A prompt is printed before its answer is read, so the question that meets the end of input
    // still shows. With "x", the first answer is taken, "R " is printed, and the read after it
    // finds nothing: "N R ".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "N "}, {"x", "N R "}, {"x y z", "N R W B "}};
    for (const auto& [input, asked] : rows) {
        feed(input);
        testing::internal::CaptureStdout();
        const console::record_answers answers = console::ask_record(prompts);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), asked) << input;
        EXPECT_EQ(answers, console::record_answers::input_over) << input;
    }
}

TEST_F(console_input, a_mark_at_the_start_is_skipped_and_only_there) {
    struct row {
        std::string input;
        std::vector<std::string> words;
    };
    // The literals are split because a hex escape takes every hex digit after it: "\xBF2" would be
    // one escape, not a byte and a "2". An incomplete mark, such as the first two bytes alone,
    // stays in the text.
    const std::vector<row> rows = {
        {"\xEF\xBB\xBF"
         "2 x",
         {"2", "x"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "2",
         {"\xEF\xBB\xBF"
          "2"}},  // a second mark is text
        {"2 \xEF\xBB\xBF"
         "x",
         {"2",
          "\xEF\xBB\xBF"
          "x"}},
        {"\xEF\xBB\x80"
         "x",
         {"\xEF\xBB\x80"
          "x"}},  // U+FEC0, a letter
        {"\xEF\xBB", {"\xEF\xBB"}},
        {"\xEF", {"\xEF"}},
        {"a", {"a"}},
        {"", {}},
    };
    for (const row& r : rows) {
        feed(r.input);
        std::vector<std::string> words;
        while (std::optional<std::string> word = console::read_word()) {
            words.push_back(std::move(*word));
        }
        EXPECT_FALSE(console::input_failed()) << r.input;
        EXPECT_EQ(words, r.words) << r.input;
    }
}

TEST_F(console_input, utf16_input_is_refused_with_an_error_line_and_fails_every_read) {
    // The length is given because these texts hold zero bytes, at which a plain C string would
    // end. The first two begin with a byte order mark, little-endian and then big-endian; the last
    // two have none and show only by their zero bytes.
    for (const std::string& input : {std::string("\xFF\xFE"
                                                 "2\0",
                                                 4),
                                     std::string("\xFE\xFF\0"
                                                 "2",
                                                 4),
                                     std::string("2\0\n\0", 4),
                                     std::string("\0"
                                                 "2\0\n",
                                                 4)}) {
        feed(input);
        // Capture starts after `feed`, so the error has to come from the reads. Two reads fail and
        // the text must match exactly, so the line is printed once, not per read.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(console::read_choice()) << "read as an answer";
        EXPECT_TRUE(console::input_failed());
        EXPECT_FALSE(console::read_word());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "hotel: error: standard input is UTF-16 text; give it as UTF-8 (in Notepad: "
                  "Save as, Encoding \"UTF-8\")\n");
    }
}

TEST_F(console_input, an_answer_is_stored_up_to_19_bytes_whatever_its_letters) {
    struct row {
        std::string answer;
        bool stored;
    };
    const std::vector<row> rows = {
        {"abcdefghijklmnopqrs", true},                       // 19 letters
        {"abcdefghijklmnopqrst", false},                     // 20
        {"Zoë-Éléonore-Ñúñez", false},                       // 18 letters in 24 bytes
        {"Müller-Lüdenscheid", false},                       // 18 letters in 20 bytes
        {"Zoë-Éléonore", true},                              // 12 letters in 15 bytes
        {"abcdefghijklmnopqé", true},                        // 18 letters in 19 bytes
        {"abcdefghijklmnopqré", false},                      // the limit falls inside the é
        {"ÉéÉéÉéÉéÉa", true},                                // 19 bytes
        {"ÉéÉéÉéÉéÉé", false},                               // 20 bytes
        {"€€€€€€a", true},                                   // three bytes a letter, 19
        {"€€€€€€€", false},                                  // 21
        {"\U0001F600\U0001F600\U0001F600\U0001F600", true},  // four bytes a letter, 16
        {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", false},  // 20
    };
    const std::string refusal =
        "\nAnswers longer than 19 characters cannot be stored (a letter like é counts as two or "
        "more); nothing was saved.\n";
    const console::record_prompts prompts{"N ", "R ", "W ", "B "};
    for (const row& r : rows) {
        // Each answer is tried in all four places with one-letter answers around it, so a limit
        // missing from a single field would show.
        for (int field = 0; field < 4; ++field) {
            std::vector<std::string> answers = {"x", "y", "z", "w"};
            answers[field] = r.answer;
            feed(answers[0] + " " + answers[1] + "\n" + answers[2] + " " + answers[3] + "\n");
            testing::internal::CaptureStdout();
            const console::record_answers got = console::ask_record(prompts);
            std::fflush(stdout);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(
                got, r.stored ? console::record_answers::stored : console::record_answers::too_long)
                << r.answer << " as answer " << field;
            // All four questions are asked even when the first answer is too long; the refusal
            // comes after the last one.
            EXPECT_EQ(out, "N R W B " + (r.stored ? "" : refusal)) << r.answer;
            const records::guest_record& h = records::h;
            // This holds for refused answers too: the fields keep the whole text, not a version
            // cut at 19 bytes.
            EXPECT_EQ((std::vector<std::string>{h.name, h.room, h.wifi, h.breakfast}), answers);
        }
    }
}

TEST(console_shown, control_bytes_other_than_whitespace_take_caret_notation) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Bytes 0x09 to 0x0d are whitespace and pass unchanged, as do those from 0x80 up, which
        // keeps UTF-8 letters whole.
        const bool control = (b < 0x09) || (b >= 0x0e && b < 0x20) || b == 0x7f;
        // Adding 0x40 gives the caret letter: 0x1b becomes 0x5b, "[", so ESC shows as "^[". For
        // 0x7f the sum would leave ASCII, hence "?".
        const std::string expected =
            control ? std::string{'^', static_cast<char>(b == 0x7f ? '?' : b + 0x40)}
                    : std::string(1, c);
        EXPECT_EQ(console::shown(std::string_view(&c, 1)), expected) << "byte " << b;
    }
    using namespace std::string_view_literals;
    // The `sv` suffix keeps the length, so the zero byte inside does not end the text.
    EXPECT_EQ(console::shown("X\x1b[1A\x1b[2K\x07 \t\v\f\r\n\x00\x7f\xc3\xa9"sv),
              "X^[[1A^[[2K^G \t\v\f\r\n^@^?\xc3\xa9");
}

TEST(console_shown, a_listing_batch_shows_what_it_gathered_in_caret_notation) {
    // Short pieces gathered in the buffer, and a line longer than the whole
    // buffer, which goes out without it.
    const std::string long_line = std::string(100000, 'x') + "\x1b[2K" + std::string(10, 'y');
    testing::internal::CaptureStdout();
    {
        // The inner block ends the batch before the capture is read, so whatever it still holds
        // has gone out by then.
        console::output_batch batch;
        batch.append("Mal\x1b]0;pwned\x07 101");
        batch.append(" \n");
        // The short pieces already gathered must come out ahead of this line, and its escape byte,
        // far past the start, must still be converted.
        batch.append(long_line);
        batch.append("\x7f\n");
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mal^[]0;pwned^G 101 \n" +
                                                          std::string(100000, 'x') + "^[[2K" +
                                                          std::string(10, 'y') + "^?\n");
}

}  // namespace
