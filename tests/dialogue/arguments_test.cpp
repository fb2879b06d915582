/*
 * Checks what the command line is answered with: an action to run, or a text with its exit status.
 * The tests go through one helper, which turns a list of words into the pointers that
 * answer_arguments takes and hands back its answer. Help and version fill out with status 0, and a
 * refusal fills err with status 2.
 */
#include "dialogue/arguments.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Taken by value, because the pointers need writable strings that live until the call returns;
// they point into this copy. The program's own name is not among the words, so an empty list
// stands for a bare start.
dialogue::command_line_answer answer(std::vector<std::string> words) {
    std::vector<char*> args;
    args.reserve(words.size());
    for (std::string& word : words) {
        args.push_back(word.data());
    }
    return dialogue::answer_arguments(args);
}

using dialogue::action;

const std::string usage =
    "usage: hotel [--help | --version | --set-password | --hash-password | --check]\n";

TEST(command_line, without_arguments_the_dialogue_runs) {
    EXPECT_EQ(answer({}).what, action::dialogue);
    EXPECT_EQ(answer({"--hash-password"}).what, action::hash_password);
    EXPECT_EQ(answer({"--set-password"}).what, action::set_password);
}

TEST(command_line, help_names_the_files_of_the_current_folder) {
    const auto help = answer({"--help"});
    EXPECT_EQ(help.what, action::answer);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(usage)) << help.out;
    for (const char* file : {"rooms.txt", "bookings.txt", "hotelnew.txt", "pass.txt", "hotel.lock",
                             "hotel.journal", "NFS v4", "SMB", "sshfs"}) {
        EXPECT_NE(help.out.find(file), std::string::npos) << file;
    }
    EXPECT_NE(help.out.find("current folder"), std::string::npos);
    EXPECT_NE(help.out.find("  hotel --set-password\n"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(command_line, version_is_one_line) {
    const auto version = answer({"--version"});
    EXPECT_EQ(version.what, action::answer);
    EXPECT_EQ(version.status, 0);
    // regex_match has to cover the whole text, so a second line or a missing line end fails here.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("hotel [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(command_line, anything_else_is_refused_with_status_2_naming_the_wrong_argument) {
    struct row {
        std::vector<std::string> args;
        std::string first_line;
    };
    // The refusal names the first wrong word from the left: x before --help is unknown, while
    // --version after --help is one word too many. With a and b after --set-password, it names a.
    const std::vector<row> rows = {
        {{"-h"}, "hotel: unknown argument '-h'"},
        {{"--helpx"}, "hotel: unknown argument '--helpx'"},
        {{"help"}, "hotel: unknown argument 'help'"},
        {{""}, "hotel: unknown argument ''"},
        {{"--hash-passwor"}, "hotel: unknown argument '--hash-passwor'"},
        {{"x", "--help"}, "hotel: unknown argument 'x'"},
        {{"--help", "--version"}, "hotel: --help takes no argument, but got '--version'"},
        {{"--version", "x"}, "hotel: --version takes no argument, but got 'x'"},
        {{"--hash-password", "secret"},
         "hotel: --hash-password takes no argument, but got 'secret'"},
        {{"--set-password", "a", "b"}, "hotel: --set-password takes no argument, but got 'a'"},
    };
    for (const row& r : rows) {
        const auto refusal = answer(r.args);
        EXPECT_EQ(refusal.what, action::answer) << testing::PrintToString(r.args);
        EXPECT_EQ(refusal.status, 2) << testing::PrintToString(r.args);
        EXPECT_EQ(refusal.out, "") << testing::PrintToString(r.args);
        EXPECT_EQ(refusal.err, r.first_line + "\n" + usage) << testing::PrintToString(r.args);
    }
}

}  // namespace
