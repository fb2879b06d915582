// Runs the real program in a folder of its own, with a given console input
// and extra environment, and tells how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace faults {

struct program_call {
    std::filesystem::path binary{};
    std::filesystem::path folder{};  // the working folder
    std::string input{};             // all of standard input; then end of input
    std::vector<std::pair<std::string, std::string>> env{};
    // Once it has passed, the program is killed with SIGKILL.
    std::chrono::microseconds timeout = std::chrono::seconds(10);
    // A command the binary is run under, e.g. {"wine"}: the program started
    // is wrapper[0] with the rest of the wrapper and the binary as arguments.
    std::vector<std::string> wrapper{};
    // The files that hold the standard streams are `streams` with ".in",
    // ".out" and ".err" added; when empty, the working folder's path. Calls
    // that run at the same time on one folder each need streams of their own.
    std::filesystem::path streams{};
    std::vector<std::string> args{};  // the arguments after the program's name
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
// the folder holds only what the program leaves there. Safe to call from
// several threads at once.
program_end run_program(const program_call& call);

}  // namespace faults
