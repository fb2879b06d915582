// Runs the real program in a folder of its own, with a given console input
// and extra environment, and tells how it ended. Every test that starts a
// program without a terminal starts it here; tests/support/terminal.h starts
// one on a pseudo-terminal, tests/support/wine_console.h one at a console
// under wine.
//
// Environment, for running the tests against another build of the program:
//   HOTEL_TEST_BINARY   the program to run instead of the one built here
//   HOTEL_TEST_WRAPPER  a program to run it under, e.g. wine
//                       (the command becomes: wrapper binary)
//   HOTEL_TEST_CRLF=1   that build ends its lines in "\r\n"
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

struct program_call {
    std::filesystem::path binary{};
    std::filesystem::path folder{};  // the working folder
    std::string input{};             // all of standard input; then end of input
    std::vector<std::pair<std::string, std::string>> env{};
    // Once it has passed, the program and everything it started are killed
    // with SIGKILL.
    std::chrono::microseconds timeout = std::chrono::seconds(10);
    // A command the binary is run under, e.g. {"wine"}: the program started
    // is wrapper[0] with the rest of the wrapper and the binary as arguments.
    std::vector<std::string> wrapper{};
    // The files that hold the standard streams are `streams` with ".in",
    // ".out" and ".err" added; when empty, the working folder's path. Calls
    // that run at the same time on one folder each need streams of their own.
    std::filesystem::path streams{};
    std::vector<std::string> args{};  // the arguments after the program's name
    // An open descriptor to give as standard input in place of `input`, for
    // an input no file can stand for (a socket, a folder).
    int input_descriptor = -1;
};

struct program_end {
    bool timed_out = false;
    bool exited = false;  // exit_code is valid
    int exit_code = -1;
    int signal = 0;  // the signal that ended it, when not exited
    std::string out;
    std::string err;

    // "exit status 0", "killed by signal 9", "no end within the time limit"
    [[nodiscard]] std::string describe() const;
    // Text of a sanitizer report on standard error, empty when none.
    [[nodiscard]] std::string sanitizer_report() const;
};

// Standard output and error are kept in files outside the working folder, so
// the folder holds only what the program leaves there; the files are removed
// once read. The program runs in a
// process group of its own. Safe to call from several threads at once.
program_end run_program(const program_call& call);

// A program that keeps running while the test works on its folder: its
// standard input is a pipe the test writes its answers into one piece at a
// time; its outputs go to files as run_program's do. `input` and the time
// limit of the call are not used, but wait_for() waits as long as the time
// limit. A program still running at the end is killed.
class running_program {
  public:
    explicit running_program(const program_call& call);
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    void answer(std::string_view text) const;
    // Waits until standard output holds `text`; false when it does not.
    [[nodiscard]] bool wait_for(std::string_view text) const;
    // Ends the input and waits for the end; the exit status, or -1.
    int finish();

    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;

  private:
    program_call call_;
    std::filesystem::path streams_;
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// The program built here, whatever the environment says: for the tests that
// need the Linux program itself (under the fault injector, on a terminal).
std::filesystem::path built_program();

// The program under test: HOTEL_TEST_BINARY under HOTEL_TEST_WRAPPER when
// they are set, the program built here otherwise; a wrapper gives wine its
// slow starts a longer time limit.
program_call program_under_test();

// Whether the program under test ends its lines in "\r\n" (HOTEL_TEST_CRLF=1).
bool crlf_mode();

// `text` with every "\r\n" read as "\n", to compare that program's output and
// files with the expected ones.
std::string without_cr(std::string_view text);

// The value of an environment variable, `fallback` when unset or empty.
std::string env_or(const char* name, const char* fallback);

}  // namespace support
