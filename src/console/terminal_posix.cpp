// POSIX terminal control. A terminal is a byte stream here, so the console's
// bytes are the standard streams' own.

#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "console/console.h"
#include "console/standard_streams.h"
#include "console/terminal.h"

namespace console::terminal {

namespace {

// While the echo is off, bytes come from the terminal one read at a time,
// past the C library's buffer, so that no typed password stays behind in
// it; the byte given back last waits here.
bool reading_direct = false;
int given_back = end_of_input;

int get_direct() {
    if (given_back != end_of_input) {
        const int c = given_back;
        given_back = end_of_input;
        return c;
    }
    unsigned char c = 0;
    ssize_t n = 0;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        streams::read_error = errno;
        return read_failed;
    }
    return n == 0 ? end_of_input : c;
}

}  // namespace

int get() {
    return reading_direct ? get_direct() : streams::get();
}

void unget(int byte) {
    if (reading_direct) {
        given_back = byte;
    } else {
        streams::unget(byte);
    }
}

std::string input_failure() {
    return streams::input_failure();
}

void put(std::string_view bytes) {
    streams::put(bytes);
}

void flush() {
    streams::flush();
}

bool written_whole(std::string& failure) {
    return streams::written_whole(failure);
}

void put_error(std::string_view bytes) {
    streams::put_error(bytes);
}

bool input_is_terminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

namespace {

// What the handlers need while an echo_off guard is alive. A signal handler
// can reach nothing but static storage, so it lives here.
struct termios saved_settings;  // the terminal as the guard found it
struct termios quiet_settings;  // the same without the echo

// The signals that end the program (the terminal is given back first), those
// that stop it (the terminal is given back for the stop), and the resume
// (the echo is turned off again).
constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int handled_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                   SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr std::size_t handled_count = std::size(handled_signals);

struct sigaction former_actions[handled_count];
bool installed[handled_count];

std::size_t index_of(int sig) {
    std::size_t i = 0;
    while (i + 1 < handled_count && handled_signals[i] != sig) {
        ++i;
    }
    return i;
}

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : handled_signals) {
        sigaddset(&set, sig);
    }
    return set;
}

// Only the foreground may set the terminal: a job in the background would
// change the settings of whoever has the terminal now.
void set_terminal(const struct termios& settings) {
    if (::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
}

void give_back_and_end(int sig) {
    set_terminal(saved_settings);
    ::sigaction(sig, &former_actions[index_of(sig)], nullptr);
    // Blocked while this handler runs: the former action takes it on return.
    std::raise(sig);
}

void give_back_and_stop(int sig) {
    const int saved_errno = errno;
    set_terminal(saved_settings);
    struct sigaction ours {};
    ::sigaction(sig, &former_actions[index_of(sig)], &ours);
    std::raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    // The stop happens here, unless the system drops the signal (as it does
    // for a process group that no shell controls): either way the echo is
    // turned off again when it goes on. After SIGSTOP, which no handler
    // sees, the handler of SIGCONT does it.
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::sigaction(sig, &ours, nullptr);
    set_terminal(quiet_settings);
    errno = saved_errno;
}

void turn_echo_off_again(int /*sig*/) {
    const int saved_errno = errno;
    set_terminal(quiet_settings);
    errno = saved_errno;
}

void (*handler_of(int sig))(int) {
    for (const int stopping : stopping_signals) {
        if (sig == stopping) {
            return give_back_and_stop;
        }
    }
    return sig == SIGCONT ? turn_echo_off_again : give_back_and_end;
}

// Holds the guard's signals back while it sets up or ends, so that no
// handler sees it half done.
class signals_held {
  public:
    signals_held() {
        const sigset_t set = handled_set();
        ::sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~signals_held() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t before_{};
};

}  // namespace

echo_off::echo_off() {
    struct termios settings {};
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    {
        const signals_held held;
        saved_settings = settings;
        quiet_settings = settings;
        quiet_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        struct sigaction ours {};
        ours.sa_mask = handled_set();
        // A read at the prompt goes on after a stop and a resume.
        ours.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < handled_count; ++i) {
            const int sig = handled_signals[i];
            const struct sigaction& former = former_actions[i];
            installed[i] = ::sigaction(sig, nullptr, &former_actions[i]) == 0 &&
                           ((former.sa_flags & SA_SIGINFO) != 0 || former.sa_handler != SIG_IGN);
            if (installed[i]) {
                ours.sa_handler = handler_of(sig);
                installed[i] = ::sigaction(sig, &ours, nullptr) == 0;
            }
        }
    }
    // With SIGTTOU no longer held, a job in the background stops here
    // rather than change the terminal of whoever has it. What was typed
    // ahead, and shown, is discarded, in the terminal and in the buffer.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_settings) == 0;
    ::__fpurge(stdin);
    reading_direct = true;
}

echo_off::~echo_off() {
    const signals_held held;
    if (reading_direct) {
        reading_direct = false;
        if (given_back != end_of_input) {
            std::ungetc(given_back, stdin);  // the buffer is empty: it takes one byte
            given_back = end_of_input;
        }
    }
    if (active_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    }
    for (std::size_t i = 0; i < handled_count; ++i) {
        if (installed[i]) {
            ::sigaction(handled_signals[i], &former_actions[i], nullptr);
            installed[i] = false;
        }
    }
}

}  // namespace console::terminal

namespace console {

void clear_screen() {
    terminal::put(terminal::clear_codes);
}

// A terminal here takes the escape codes as it is.
session::session() = default;
session::~session() = default;

}  // namespace console
