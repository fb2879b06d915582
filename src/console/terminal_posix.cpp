// POSIX terminal control. A terminal is a byte stream here, so the console's
// bytes are the standard streams' own.

#include <stdio_ext.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "console/console.h"
#include "console/standard_streams.h"
#include "console/terminal.h"

namespace console::terminal {
namespace {

// Standard output and error are one terminal device.
bool one_screen() {
    struct stat out {};
    struct stat err {};
    return ::isatty(STDOUT_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

// Where the streams go, decided once: they stay what they are for the run.
const bool shared_screen = one_screen();
const bool typed_input = ::isatty(STDIN_FILENO) != 0;
// The screen's last line holds text that did not end with a line break.
bool line_open = false;

// While the echo is off, bytes come from the terminal one read at a time,
// past the C library's buffer, so that no typed password stays behind in
// it; the byte given back last waits here. The end of input, once seen,
// stays, as it does for the C library's reads.
bool reading_direct = false;
int given_back = end_of_input;
bool ended_direct = false;

int get_direct() {
    if (given_back != end_of_input) {
        const int c = given_back;
        given_back = end_of_input;
        return c;
    }
    if (ended_direct) {
        return end_of_input;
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
    ended_direct = n == 0;
    return ended_direct ? end_of_input : c;
}

}  // namespace

int get() {
    const int c = reading_direct ? get_direct() : streams::get();
    if (typed_input) {
        line_open = false;
    }
    return c;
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

bool input_failed() {
    return streams::read_error != 0;
}

void put(std::string_view bytes) {
    streams::put(bytes);
    if (!bytes.empty()) {
        line_open = bytes.back() != '\n';
    }
}

void flush() {
    streams::flush();
}

bool written_whole(std::string& failure) {
    return streams::written_whole(failure);
}

void put_error(std::string_view bytes) {
    streams::put_error(bytes);
    if (shared_screen && !bytes.empty()) {
        line_open = bytes.back() != '\n';
    }
}

bool error_would_share_a_line() {
    return shared_screen && line_open;
}

bool input_is_terminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

namespace {

// What the handlers need while an echo_off guard is alive. A signal handler
// can reach nothing but static storage, so it lives here.
struct termios saved_settings;  // the terminal as the guard found it
struct termios quiet_settings;  // the same without the echo

// What the guard does on each signal: the signals whose default ends the
// program give the terminal back first, those that stop it give it back for
// the stop, and the resume turns the echo off again. SIGKILL and SIGSTOP
// reach no handler; the signals whose default is to do nothing are left
// alone.
enum class role : unsigned char { none, end, stop, resume };

constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
#if defined(SIGLOST)
    SIGLOST,
#endif
};

// Signal numbers run from 1 to below signal_count; the real-time ones,
// SIGRTMIN to SIGRTMAX, also end the program by default.
#if defined(NSIG)
constexpr int signal_count = NSIG;
#else
constexpr int signal_count = 65;
#endif

role role_of(int sig) {
    for (const int stopping : stopping_signals) {
        if (sig == stopping) {
            return role::stop;
        }
    }
    for (const int ending : ending_signals) {
        if (sig == ending) {
            return role::end;
        }
    }
#if defined(SIGRTMIN)
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        return role::end;
    }
#endif
    return sig == SIGCONT ? role::resume : role::none;
}

struct sigaction former_actions[signal_count];
bool installed[signal_count];

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < signal_count; ++sig) {
        if (role_of(sig) != role::none) {
            sigaddset(&set, sig);
        }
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
    ::sigaction(sig, &former_actions[sig], nullptr);
    // Blocked while this handler runs: the former action takes it on return.
    std::raise(sig);
}

void give_back_and_stop(int sig) {
    const int saved_errno = errno;
    set_terminal(saved_settings);
    struct sigaction ours {};
    ::sigaction(sig, &former_actions[sig], &ours);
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

void (*handler_of(role r))(int) {
    switch (r) {
        case role::stop:
            return give_back_and_stop;
        case role::resume:
            return turn_echo_off_again;
        default:
            return give_back_and_end;
    }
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
        for (int sig = 1; sig < signal_count; ++sig) {
            const role r = role_of(sig);
            const struct sigaction& former = former_actions[sig];
            installed[sig] = r != role::none &&
                             ::sigaction(sig, nullptr, &former_actions[sig]) == 0 &&
                             ((former.sa_flags & SA_SIGINFO) != 0 || former.sa_handler != SIG_IGN);
            if (installed[sig]) {
                ours.sa_handler = handler_of(r);
                installed[sig] = ::sigaction(sig, &ours, nullptr) == 0;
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
    for (int sig = 1; sig < signal_count; ++sig) {
        if (installed[sig]) {
            ::sigaction(sig, &former_actions[sig], nullptr);
            installed[sig] = false;
        }
    }
}

}  // namespace console::terminal

namespace console {

void clear_screen() {
    terminal::put(terminal::clear_codes);
}

void prepare_output() {
    std::signal(SIGPIPE, SIG_IGN);
}

// A terminal here takes the escape codes as it is.
session::session() = default;
session::~session() = default;

}  // namespace console
