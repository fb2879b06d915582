// POSIX terminal control.

#include "console/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "console/console.h"

namespace console {
namespace {

// The terminal settings to bring back. A signal handler can reach nothing
// but static storage, so these live here, and only while an echo_off guard
// is alive.
struct termios saved_settings;
volatile std::sig_atomic_t settings_saved = 0;

constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_and_reraise(int sig) {
    if (settings_saved != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

bool input_is_terminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

echo_off::echo_off() {
    struct termios settings {};
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    saved_settings = settings;
    settings_saved = 1;
    for (const int sig : restoring_signals) {
        std::signal(sig, restore_and_reraise);
    }
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

echo_off::~echo_off() {
    if (settings_saved == 0) {
        return;
    }
    if (active_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    }
    for (const int sig : restoring_signals) {
        std::signal(sig, SIG_DFL);
    }
    settings_saved = 0;
}

}  // namespace console
