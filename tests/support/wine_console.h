// hotel.exe at a Windows console, as a clerk meets it: wine gives the program
// a real console when it runs on a terminal, here a tmux pane of its own.
// Keys are typed with send-keys and the screen is read with capture-pane.
// HOTEL_TEST_BINARY names hotel.exe; WINEPREFIX and the other wine variables
// name the wine session.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"

namespace support {

// hotel.exe started under wine in a tmux pane of its own, in a working folder
// of its own, with the given files and argument (none when empty). The pane
// stays after the program ends, so its last screen can still be read.
class wine_console {
  public:
    // Wine takes a few seconds to start; every wait ends after this.
    static constexpr auto patience = std::chrono::seconds(30);

    explicit wine_console(const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& argument = "");
    ~wine_console();
    wine_console(const wine_console&) = delete;
    wine_console& operator=(const wine_console&) = delete;

    [[nodiscard]] std::filesystem::path work() const { return folder_.path() / "work"; }

    // Types `text` and the Enter key.
    void enter(const std::string& text) const;

    // The screen as it shows now; with `history`, the lines scrolled off
    // above it too.
    [[nodiscard]] std::string screen(bool history = false) const;

    // Waits until `text` shows on the screen, below where it stood `times`
    // times before; false when it does not within patience.
    [[nodiscard]] bool wait_for(std::string_view text, int times = 0) const;

    // Waits for the program to end; its exit status, or -1 when it does not
    // end within patience.
    [[nodiscard]] int wait_for_end() const;

    static int count(std::string_view text, std::string_view what);

  private:
    // Runs tmux on this session's server with no input; what it wrote on
    // standard output. A failure of tmux is a failure of the test.
    std::string tmux(std::vector<std::string> arguments) const;

    scratch_folder folder_;
};

}  // namespace support
