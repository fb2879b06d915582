/*
 * Drives the console program by running the tmux client once for each step. The constructor fills
 * the work folder and starts a detached session called desk; later calls reach that session by its
 * name, through a socket kept in the scratch folder. Typing and reading are separate runs, so a
 * test has to wait for text or for the end before it relies on what it typed. Both waits poll ten
 * times a second or slower until patience runs out.
 */
#include "support/wine_console.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/program.h"

namespace support {

using std::chrono::steady_clock;

wine_console::wine_console(const std::vector<std::pair<std::string, std::string>>& files,
                           const std::string& argument) {
    std::filesystem::create_directory(work());
    for (const auto& [name, content] : files) {
        write_file(work() / name, content);
    }
    // A dead pane has to stay, since wait_for_end asks it for the exit status. The blank format
    // keeps tmux's own notice about the dead pane out of the captured text.
    std::ofstream(folder_.path() / "tmux.conf") << "set -g remain-on-exit on\n"
                                                << "set -g remain-on-exit-format ''\n"
                                                << "set -g history-limit 5000\n";
    const std::string exe = env_or("HOTEL_TEST_BINARY", "hotel.exe");
    // A time limit of its own, so that no test can leave wine behind.
    const std::string command = "cd '" + work().string() + "' && exec timeout 120 wine '" + exe +
                                "'" + (argument.empty() ? "" : " '" + argument + "'");
    tmux({"-f", (folder_.path() / "tmux.conf").string(), "new-session", "-d", "-x", "120", "-y",
          "50", "-s", "desk", command});
}

wine_console::~wine_console() {
    tmux({"kill-server"});
}

std::string wine_console::tmux(std::vector<std::string> arguments) const {
    // The socket goes in front of the caller's words, so arguments[2] in the message below is the
    // first word the caller passed.
    arguments.insert(arguments.begin(), {"-S", (folder_.path() / "tmux.sock").string()});
    const program_end end = run_program({.binary = "tmux",
                                         .folder = folder_.path(),
                                         .streams = folder_.path() / "tmux",
                                         .args = arguments});
    EXPECT_TRUE(end.exited && end.exit_code == 0)
        << "tmux " << arguments[2] << ": " << end.describe() << "\n"
        << end.err;
    return end.out;
}

void wine_console::enter(const std::string& text) const {
    // With -l the text is typed letter by letter, even where it spells a key name; Enter needs a
    // run without -l to be taken as the key.
    tmux({"send-keys", "-t", "desk", "-l", text});
    tmux({"send-keys", "-t", "desk", "Enter"});
}

std::string wine_console::screen(bool history) const {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", "desk"};
    if (history) {
        arguments.insert(arguments.end(), {"-S", "-"});
    }
    return tmux(arguments);
}

bool wine_console::wait_for(std::string_view text, int times) const {
    const auto deadline = steady_clock::now() + patience;
    while (steady_clock::now() < deadline) {
        // History counts too, so text that scrolled away is still found. With times at 1, one old
        // showing is not enough and a second must appear.
        if (count(screen(true), text) > times) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int wine_console::wait_for_end() const {
    const auto deadline = steady_clock::now() + patience;
    while (steady_clock::now() < deadline) {
        const std::string state =
            tmux({"display-message", "-p", "-t", "desk", "#{pane_dead} #{pane_dead_status}"});
        // A pane whose program ended with status 3 answers "1 3", and the number is read from
        // offset 2; a running one starts with 0.
        if (state.rfind("1 ", 0) == 0) {
            return std::stoi(state.substr(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

int wine_console::count(std::string_view text, std::string_view what) {
    int n = 0;
    // The search resumes past the whole match, so "aa" is counted twice in "aaaa". The text looked
    // for must not be empty, or the search would never advance.
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

}  // namespace support
