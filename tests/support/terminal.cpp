/*
 * Runs a program on a pseudo-terminal and plays its user: keys are written to the master end, and
 * what the program prints is read back from there into seen_. Output is collected only while
 * wait_for or wait_for_end runs, as both go through drain. Echo and the other settings are read
 * from the slave end, which the session holds open itself. The destructor kills and reaps a
 * program whose end was not yet seen.
 */
#include "support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/program.h"

namespace support {

using std::chrono::steady_clock;

terminal_session::terminal_session() : terminal_session({built_program().string()}) {}

terminal_session::terminal_session(std::vector<std::string> command,
                                   const std::vector<int>& ignored,
                                   const std::vector<std::pair<std::string, std::string>>& env,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
    // Written before `files`, so an entry named pass.txt there replaces this password.
    std::ofstream(dir() / "pass.txt") << "secret\n";
    for (const auto& [name, content] : files) {
        write_file(dir() / name, content);
    }

    char slave_name[256];
    std::vector<char*> argv;
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, slave_name, nullptr, nullptr);
    if (pid_ == 0) {
        // The program starts as from an interactive shell, whatever this
        // test was started with (a background job ignores SIGINT and
        // SIGQUIT, and the program keeps what was ignored).
        for (int sig = 1; sig < NSIG; ++sig) {
            std::signal(sig, SIG_DFL);
        }
        for (const int sig : ignored) {
            std::signal(sig, SIG_IGN);
        }
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (chdir(dir().c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        // Reached only when chdir or execv fails; _exit keeps the child from running the exit
        // handlers it copied from the test.
        _exit(127);
    }
    if (pid_ < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    // Held open so that the terminal's settings can still be read after the
    // program has ended.
    slave_ = open(slave_name, O_RDWR | O_NOCTTY);
}

terminal_session::~terminal_session() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) {
        close(slave_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

// Text already collected counts, so a match may return without reading. The result is the offset
// just past the match: a four-byte text found at 30 gives 34, which as the next `from` skips the
// output before it.
std::size_t terminal_session::wait_for(std::string_view text, std::size_t from) {
    const auto deadline = steady_clock::now() + patience;
    while (true) {
        const std::size_t at = seen_.find(text, from);
        if (at != std::string::npos) {
            return at + text.size();
        }
        if (steady_clock::now() > deadline || !drain()) {
            return std::string::npos;
        }
    }
}

bool terminal_session::wait_for_echo(bool on) const {
    const auto deadline = steady_clock::now() + patience;
    while (echoing() != on) {
        if (steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool terminal_session::echoing() const {
    return (settings().c_lflag & ECHO) != 0;
}

termios terminal_session::settings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0) << std::strerror(errno);
    return t;
}

void terminal_session::signal_foreground(int sig) const {
    // A negative pid addresses a whole process group, here the one in the terminal's foreground,
    // as Ctrl-C would.
    ASSERT_EQ(kill(-tcgetpgrp(master_), sig), 0);
}

void terminal_session::type(std::string_view keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

bool terminal_session::wait_for_end(int& wait_status, steady_clock::duration within) {
    const auto deadline = steady_clock::now() + within;
    while (waitpid(pid_, &wait_status, WNOHANG) == 0) {
        if (steady_clock::now() > deadline) {
            return false;
        }
        // Reading on keeps the program from blocking on a full terminal buffer and so never
        // ending; it also paces the loop.
        drain();
    }
    // The process is reaped and its pid may be reused, so the destructor must not kill it.
    ended_ = true;
    return true;
}

std::size_t terminal_session::reach_password_prompt() {
    if (wait_for("For USER access enter") == std::string::npos ||
        wait_for("\n>> ") == std::string::npos) {
        return std::string::npos;
    }
    type("1\n");
    return wait_for("Please enter the password to continue --> ");
}

// A quiet 50 ms also gives true, so callers go on until their own deadline; false means that
// reading the master end failed or gave nothing.
bool terminal_session::drain() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) {
        return true;
    }
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
        return false;
    }
    seen_.append(buf, static_cast<std::size_t>(n));
    return true;
}

}  // namespace support
