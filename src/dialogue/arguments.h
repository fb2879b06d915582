// The command line. The dialogue takes no arguments; besides it the program
// answers --help and --version, and refuses anything else.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace dialogue {

// What the program prints and returns instead of running the dialogue.
struct command_line_answer {
    int status;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// Looks at the arguments after the program's name. Nothing when there are
// none: the dialogue runs as usual. Otherwise the help or the version with
// status 0, or a one-line usage on standard error with status 2.
std::optional<command_line_answer> answer_arguments(std::span<char* const> args);

}  // namespace dialogue
