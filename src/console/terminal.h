// The console's per-system primitives (terminal_posix.cpp,
// terminal_windows.cpp, which also hold console::session and
// console::clear_screen): bytes in from standard input, bytes out to
// standard output and error, and the terminal's echo. The reading rules
// above them are written once, in console.cpp.
//
// A Windows console holds text in UTF-16 of its own: what is typed there is
// handed on as UTF-8, and UTF-8 written to it is shown as the characters it
// stands for. A POSIX terminal, a file and a pipe carry the bytes as they
// are, on every system.
#pragma once

#include <string>
#include <string_view>

namespace console::terminal {

// What get() gives instead of a byte.
inline constexpr int end_of_input = -1;
inline constexpr int read_failed = -2;

// The next byte of standard input (0 to 255), end_of_input, or read_failed;
// after a failure, input_failure() gives the system's reason.
int get();
// Gives back the byte that get() returned last, to be read again.
void unget(int byte);
[[nodiscard]] std::string input_failure();
// True once a read of standard input failed.
[[nodiscard]] bool input_failed();

// Writes dialogue bytes to standard output, in order. A failure is kept
// for written_whole().
void put(std::string_view bytes);
// Writes out the pending dialogue.
void flush();
// Writes out the pending dialogue. False, with the system's reason in
// `failure`, when some of the dialogue since the start could not be written.
[[nodiscard]] bool written_whole(std::string& failure);
// Writes bytes to standard error at once.
void put_error(std::string_view bytes);

// True when a line written to standard error now would stand on the screen
// after dialogue text, on its line: standard output and standard error go
// to one terminal (on Windows, the console), and what was last written
// there does not end with a line break. An answer read at
// the terminal since then ended with the Enter key, whose echo begins a
// line. Always false where either stream goes to a file or a pipe.
[[nodiscard]] bool error_would_share_a_line();

// The codes that move the cursor to the top left corner and clear the
// screen.
inline constexpr std::string_view clear_codes = "\x1b[1;1H\x1b[2J";

// True when standard input is a terminal (on Windows, a console).
[[nodiscard]] bool input_is_terminal();

// While alive, characters typed at the terminal on standard input are not
// echoed. Does nothing when standard input is not a terminal. The echo comes
// back when the guard ends, and also when the program is ended by a signal
// or a console event while it is alive. On POSIX a stop (Ctrl-Z, SIGTSTP,
// SIGTTIN, SIGTTOU) gives the terminal its settings back, and the resume
// (SIGCONT) turns the echo off again before the next key is read; a signal
// that was ignored when the guard began stays ignored, and every signal's
// former action comes back when the guard ends.
class echo_off {
  public:
    echo_off();
    ~echo_off();
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

  private:
    bool active_ = false;
};

}  // namespace console::terminal
