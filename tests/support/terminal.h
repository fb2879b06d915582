// A program on a pseudo-terminal, as at a desk: the keys typed at it, what
// the terminal shows, and the terminal's settings while it runs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"

namespace support {

// A program started on a pseudo-terminal in a scratch folder of its own that
// holds the password file ("secret") and the given files: the hotel program
// itself, or a shell with job control to start it from. It starts with every
// signal at its default, whatever the test was started with, then with the
// signals in `ignored` ignored, and with the variables of `env` added.
class terminal_session {
  public:
    // Every wait ends after this.
    static constexpr auto patience = std::chrono::seconds(10);

    terminal_session();  // the program built here, with no argument
    explicit terminal_session(std::vector<std::string> command,
                              const std::vector<int>& ignored = {},
                              const std::vector<std::pair<std::string, std::string>>& env = {},
                              const std::vector<std::pair<std::string, std::string>>& files = {});
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    // Reads the terminal's output until `text` appears after offset `from`
    // of everything seen so far. Returns the offset just past it, or npos.
    std::size_t wait_for(std::string_view text, std::size_t from = 0);

    // Waits until the terminal's echo flag is `on`; false when it stays off.
    [[nodiscard]] bool wait_for_echo(bool on) const;
    [[nodiscard]] bool echoing() const;
    // The terminal's settings now (a failure to read them fails the test).
    [[nodiscard]] termios settings() const;

    // Sends a signal to the terminal's foreground process group, as the
    // terminal does for its keys.
    void signal_foreground(int sig) const;

    void type(std::string_view keys) const;

    // Waits for the program to end; false when it does not within `within`.
    bool wait_for_end(int& wait_status, std::chrono::steady_clock::duration within = patience);

    // Answers the role prompt with the admin role and waits for the password
    // prompt; returns the offset just past it, or npos.
    std::size_t reach_password_prompt();

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] const std::filesystem::path& dir() const { return folder_.path(); }
    [[nodiscard]] const std::string& seen() const { return seen_; }

  private:
    // Adds what the terminal has written within a short while to seen_.
    // False once the terminal has nothing more to give.
    bool drain();

    scratch_folder folder_;
    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    bool ended_ = false;
    std::string seen_;
};

}  // namespace support
