// hotel.exe at a Windows console, as a clerk meets it: the password hidden,
// the screen left as it was, names and passwords beyond ASCII typed and
// shown. The console is wine on a tmux pane (tests/support/wine_console.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"
#include "support/wine_console.h"

namespace {

namespace fs = std::filesystem;
using support::wine_console;

// The screen's lines that hold anything, each without the blanks at its end.
std::vector<std::string> shown_lines(std::string_view screen) {
    // Splits the screen at each newline and keeps the rows that still hold text once trailing
    // blanks are cut, so a test can compare a whole screen with a short list whatever the pane's
    // height.
    std::vector<std::string> lines;
    while (!screen.empty()) {
        const std::size_t nl = screen.find('\n');
        std::string line(screen.substr(0, nl));
        // The last row may lack a newline: substr(0, npos) has then taken all the rest, and the
        // whole view is dropped so that the loop ends.
        screen.remove_prefix(nl == std::string_view::npos ? screen.size() : nl + 1);
        // "ab  " is cut from index 2. A row of blanks gives npos, and npos + 1 wraps round to 0,
        // so the whole row is erased and skipped below.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// GoogleTest calls SetUpTestSuite once, before the first test of the suite, so the locale is in
// the environment before any test starts its console, and processes started later inherit it.
class windows_console : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Keys and screens are UTF-8 between the test, tmux and wine.
        setenv("LC_ALL", "C.UTF-8", 1);
    }
};

// Room 101 stands in this list because the booking test asks for it by number.
const std::pair<std::string, std::string> rooms = {"rooms.txt", "101\n102\n"};

// Logs in as the administrator at the password prompt.
void log_in(const wine_console& desk, const std::string& password) {
    // Each answer waits for its prompt, so nothing is typed ahead of the question. A failed ASSERT
    // returns from this helper but not from the test that called it, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(desk.wait_for("For USER access enter --> 2")) << desk.screen(true);
    desk.enter("1");
    ASSERT_TRUE(desk.wait_for("Please enter the password to continue")) << desk.screen(true);
    desk.enter(password);
    ASSERT_TRUE(desk.wait_for("Access granted!")) << desk.screen(true);
}

// Answers the two questions of the password commands.
void answer_twice(const wine_console& desk, const std::string& first, const std::string& second) {
    // Nothing is awaited after the second answer, as the outcome differs between callers: equal
    // answers end with status 0, different ones with 1. Each caller checks that itself.
    ASSERT_TRUE(desk.wait_for("New administrator password:")) << desk.screen(true);
    desk.enter(first);
    ASSERT_TRUE(desk.wait_for("The same password again:")) << desk.screen(true);
    desk.enter(second);
}

TEST_F(windows_console, the_password_is_not_shown) {
    const wine_console desk({rooms, {"pass.txt", "secret\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "secret"));
    // log_in has already seen "Access granted!", so the password was typed and taken before its
    // absence is checked.
    EXPECT_EQ(wine_console::count(desk.screen(true), "secret"), 0) << desk.screen(true);
}

TEST_F(windows_console, the_screen_is_cleared_at_the_end) {
    const wine_console desk({rooms});
    ASSERT_TRUE(desk.wait_for("For USER access enter --> 2")) << desk.screen(true);
    desk.enter("2");
    ASSERT_TRUE(desk.wait_for("To request booking of room")) << desk.screen(true);
    desk.enter("1");
    ASSERT_TRUE(desk.wait_for("Would you like to continue?")) << desk.screen(true);
    desk.enter("n");
    ASSERT_EQ(desk.wait_for_end(), 0) << desk.screen(true);

    const std::string history = desk.screen(true);
    // These are the tails of the ANSI sequences that erase the display and move the cursor home.
    // Finding them as text would mean the console printed the sequences instead of obeying them.
    EXPECT_EQ(history.find("[2J"), std::string::npos) << history;
    EXPECT_EQ(history.find("[1;1H"), std::string::npos) << history;
    // The menu and the answers must be gone from the visible screen, with the farewell as its one
    // row that is not blank.
    EXPECT_EQ(shown_lines(desk.screen()), std::vector<std::string>{" >Exited<"}) << history;
}

TEST_F(windows_console, a_name_typed_at_the_console_is_stored_as_utf8_and_found_again) {
    const wine_console desk({rooms, {"pass.txt", "secret\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "secret"));
    desk.enter("3");
    // The four answers become the four fields of one record, in this order.
    for (const char* answer : {"Zoë", "101", "1GB", "yes"}) {
        desk.enter(answer);
    }
    ASSERT_TRUE(desk.wait_for("Done")) << desk.screen(true);
    // C3 AB is "ë" in UTF-8, whereas a single-byte code page such as 1252 would store EB. "Done"
    // is awaited first, so the file isn't read before the program reports the booking.
    EXPECT_EQ(read_file(desk.work() / "hotelnew.txt"), "Zo\xc3\xab 101 1GB yes\r\n");

    desk.enter("y");
    desk.enter("4");
    desk.enter("Zoë");
    ASSERT_TRUE(desk.wait_for("Room number is")) << desk.screen(true);
    EXPECT_NE(desk.screen().find(" Name  is Zoë\n Room number is 101"), std::string::npos)
        << desk.screen(true);
}

TEST_F(windows_console, a_utf8_record_of_the_linux_build_shows_and_checks_out_by_name) {
    const wine_console desk(
        {{"rooms.txt", "101\n"}, {"pass.txt", "secret\n"}, {"hotelnew.txt", "Zoë 102 5GB no\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "secret"));
    desk.enter("2");
    ASSERT_TRUE(desk.wait_for("Would you like to continue?")) << desk.screen(true);
    // The listing puts two blanks before "no" where the file has one. The newlines at both ends
    // make the match cover a whole row.
    EXPECT_NE(desk.screen().find("\nZoë 102 5GB  no\n"), std::string::npos) << desk.screen(true);

    desk.enter("y");
    desk.enter("6");
    desk.enter("Zoë");
    ASSERT_TRUE(desk.wait_for("Room checked out!")) << desk.screen(true);
    EXPECT_EQ(read_file(desk.work() / "hotelnew.txt"), "");
    // The room given back is appended with CRLF while the line already there keeps its bare LF, so
    // mixed line ends are the expected result here.
    EXPECT_EQ(read_file(desk.work() / "rooms.txt"), "101\n102\r\n");
}

TEST_F(windows_console, a_password_typed_ahead_on_the_role_line_is_not_taken) {
    const wine_console desk({rooms, {"pass.txt", "secret\n"}});
    ASSERT_TRUE(desk.wait_for("For USER access enter --> 2")) << desk.screen(true);
    // The console shows the line as it is typed, password and all.
    desk.enter("1 secret");
    ASSERT_TRUE(desk.wait_for("Please enter the password to continue")) << desk.screen(true);
    // The next two checks look for text that must not appear, and without a pause they could pass
    // just because the program had not answered yet.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(wine_console::count(desk.screen(true), "Access granted!"), 0) << desk.screen(true);
    // Neither verdict may show: the rest of the role line must not count as a password, right or
    // wrong. The prompt must still be open for the answer typed next.
    ASSERT_EQ(wine_console::count(desk.screen(true), "Incorrect"), 0) << desk.screen(true);
    desk.enter("secret");
    ASSERT_TRUE(desk.wait_for("Access granted!")) << desk.screen(true);
}

TEST_F(windows_console, a_utf8_password_typed_at_the_console_logs_in) {
    const wine_console desk({rooms, {"pass.txt", "Grüße\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "Grüße"));
}

TEST_F(windows_console, hash_password_hides_both_answers_and_its_word_logs_in) {
    std::string word;
    {
        // The inner block ends this console before the login below starts its own; just the word
        // is carried over.
        const wine_console desk({}, "--hash-password");
        ASSERT_NO_FATAL_FAILURE(answer_twice(desk, "Grüße", "Grüße"));
        ASSERT_EQ(desk.wait_for_end(), 0) << desk.screen(true);
        const std::string history = desk.screen(true);
        EXPECT_EQ(wine_console::count(history, "Grüße"), 0) << history;
        for (const std::string& line : shown_lines(history)) {
            // rfind with position 0 matches at the start of the line alone, so a row that merely
            // contains the prefix is passed over.
            if (line.rfind("$pbkdf2-sha256$600000$", 0) == 0) {
                word = line;
            }
        }
        ASSERT_FALSE(word.empty()) << history;
    }
    const wine_console desk({rooms, {"pass.txt", word + "\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "Grüße"));
}

TEST_F(windows_console, set_password_hides_both_answers_and_writes_a_word_that_logs_in) {
    const wine_console desk({rooms, {"pass.txt", "old words\r\n"}}, "--set-password");
    ASSERT_NO_FATAL_FAILURE(answer_twice(desk, "Grüße", "Grüße"));
    ASSERT_EQ(desk.wait_for_end(), 0) << desk.screen(true);
    const std::string history = desk.screen(true);
    EXPECT_EQ(wine_console::count(history, "Grüße"), 0) << history;
    EXPECT_EQ(wine_console::count(history, "pass.txt now holds the hashed password."), 1)
        << history;
    // The file is read after the program has ended, and its exact bytes, CRLF included, become the
    // password file of the second console, so the login tests what was really written.
    const std::string written = read_file(desk.work() / "pass.txt");
    EXPECT_TRUE(written.starts_with("$pbkdf2-sha256$600000$")) << written;
    EXPECT_TRUE(written.ends_with("\r\n")) << written;
    EXPECT_FALSE(fs::exists(desk.work() / "tmp3.txt"));

    const wine_console login({rooms, {"pass.txt", written}});
    ASSERT_NO_FATAL_FAILURE(log_in(login, "Grüße"));
}

TEST_F(windows_console, set_password_refuses_two_different_answers_and_changes_nothing) {
    const wine_console desk({{"pass.txt", "old words\r\n"}}, "--set-password");
    // The answers differ in their last letter alone, so a comparison that stopped short would let
    // them through.
    ASSERT_NO_FATAL_FAILURE(answer_twice(desk, "frontdesk", "frontdesc"));
    ASSERT_EQ(desk.wait_for_end(), 1) << desk.screen(true);
    EXPECT_NE(desk.screen(true).find("hotel: error: the second answer differs from the first; "
                                     "pass.txt was not changed"),
              std::string::npos)
        << desk.screen(true);
    EXPECT_EQ(read_file(desk.work() / "pass.txt"), "old words\r\n");
}

}  // namespace
