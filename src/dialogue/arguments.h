// The command line. The dialogue takes no arguments; besides it the program
// answers --help and --version, sets the administrator password with
// --set-password, makes a hashed password word with --hash-password, and
// refuses anything else.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dialogue {

// What the arguments ask for.
enum class action {
    dialogue,       // run the dialogue
    set_password,   // run set_password()
    hash_password,  // run hash_password()
    check,          // run admin::check_folder()
    answer,         // print the answer's texts and end with its status
};

struct command_line_answer {
    action what = action::answer;
    int status = 0;
    std::string out;        // for standard output
    std::string err;        // for standard error
    std::string_view name;  // what `out` is, for an error line: "the help"
};

// Looks at the arguments after the program's name. The dialogue when there
// are none; the password commands for --set-password and --hash-password;
// the help or the version with status 0; anything else, on standard error,
// a line naming the wrong argument and a one-line usage, with status 2.
command_line_answer answer_arguments(std::span<char* const> args);

// Reads a new administrator password and writes its hashed word for the
// password file, and a line break, on standard output; writes no file. At a
// terminal it asks twice on standard error and reads each answer without
// echo; otherwise it reads one line of standard input. Returns 0, or 1
// after an error line when no password came, the two answers differ, the
// password is not one word (empty, or holding whitespace), or the system
// cannot make the word; each line says why. A line from standard input
// loses the blanks at its end (a shell's echo may leave one there), and a
// byte-order mark before it (console.h).
int hash_password();

// Reads a new administrator password as hash_password() does and makes its
// hashed word the whole of the password file in the working folder: under
// the folder's lock, through a temporary that is synced and renamed over
// it, the folder synced, the new file readable by its owner only (POSIX).
// Says on standard output that the file now holds the hashed password.
// Returns 0, or 1 after an error line; a password refused, or a failure of
// the system, leaves the file as it was.
int set_password();

}  // namespace dialogue
