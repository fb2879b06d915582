// Files large enough to be read on several threads: the listings and the
// lookups of the real program print for them what they print for a small
// file, once for each copy of it that they hold, in the file's order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

// Lines of every kind a listing meets: usual records, odd separators,
// control bytes, each line end, a line longer than a lane's stretch, lines
// that are no record. It ends with a line end, so copies of it follow one
// another line by line.
std::string part() {
    std::string text = "alice 101 1GB yes\n";
    text += "bob 102 5GB no\r\n";
    text += "carol   103\t1GB  yes  extra\n";
    text += "Mal\x1b]0;pwned\x07 102 5GB no\x7f\n";
    text += "dave 104 " + std::string(70000, 'w') + " yes\n";
    text += " leading 105 1GB no\n";
    text += "\r";
    text += "zed 102 1GB no\r";
    text += "alice 106 5GB yes\n";
    return text;
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// The dialogue of a session that gives the admin's `answers`, with the
// register and the request file each `copies` copies of part().
std::string session(const std::string& answers, std::size_t copies) {
    const scratch_folder folder;
    write_file("pass.txt", "pw\n");
    write_file("rooms.txt", "101\n");
    write_file("hotelnew.txt", repeated(part(), copies));
    write_file("bookings.txt", repeated(part(), copies));
    const support::program_end end =
        support::run_program({.binary = support::built_program(),
                              .folder = std::filesystem::current_path(),
                              .input = "1 pw\n" + answers,
                              .timeout = std::chrono::seconds(60)});
    EXPECT_EQ(end.exit_code, 0) << end.describe();
    EXPECT_EQ(end.err, "");
    return end.out;
}

TEST(large_files, list_and_find_as_in_a_small_file_once_for_each_copy) {
    constexpr std::size_t copies = 64;  // about 4.5 MB a file: read in several lanes
    for (const char* answers : {"1 n\n", "2 n\n", "4 alice n\n", "5 102 n\n"}) {
        SCOPED_TRACE(answers);
        // Each copy adds the same text at one place of the dialogue: where
        // the dialogues of one copy and of two part, and as much as two
        // holds more. The dialogue of many copies is that of one with the
        // addition made that many times less one.
        const std::string one = session(answers, 1);
        const std::string two = session(answers, 2);
        ASSERT_GT(two.size(), one.size());
        std::size_t at = 0;
        while (at < one.size() && one[at] == two[at]) {
            ++at;
        }
        const std::string addition = two.substr(at, two.size() - one.size());
        ASSERT_EQ(one.substr(0, at) + addition + one.substr(at), two);
        const std::string many = session(answers, copies);
        EXPECT_TRUE(many == one.substr(0, at) + repeated(addition, copies - 1) + one.substr(at))
            << "the dialogue of " << copies << " copies differs; it has " << many.size()
            << " bytes";
    }
}

}  // namespace
