#include "console/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// Gives the console `text` as its standard input.
class console_input : public ::testing::Test {
  protected:
    void feed(const std::string& text) {
        write_file("input", text);
        ASSERT_NE(std::freopen("input", "rb", stdin), nullptr);
    }
    temp_folder folder_;
};

TEST_F(console_input, a_choice_takes_a_signed_number_and_leaves_what_follows) {
    struct row {
        std::string input;
        std::optional<int> choice;
        std::string next_word;
    };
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
        EXPECT_EQ(console::read_choice(), r.choice) << r.input;
        EXPECT_EQ(console::read_word(), r.next_word) << r.input;
    }
}

TEST_F(console_input, words_span_line_breaks_and_end_of_input_ends_the_run) {
    feed("alice 101\n\n  1GB\tyes");
    for (const char* expected : {"alice", "101", "1GB", "yes"}) {
        EXPECT_EQ(console::read_word(), expected);
    }
    try {
        console::read_word();
        ADD_FAILURE() << "no end of input";
    } catch (const console::run_ended& end) {
        EXPECT_EQ(end.status, 0);
    }
    feed("   \n");
    EXPECT_THROW(console::read_choice(), console::run_ended);
}

}  // namespace
