// Windows console control.

#include <windows.h>

#include "console/console.h"
#include "console/terminal.h"

namespace console {
namespace {

// The console mode to bring back. The console's control handler runs on a
// thread of its own, so the mode lives here, and only while an echo_off
// guard is alive.
DWORD saved_mode = 0;
volatile LONG mode_saved = 0;

HANDLE console_input() {
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

// On Ctrl-C, Ctrl-Break or the console's closing: gives the echo back, then
// lets the default handling end the program.
BOOL WINAPI restore_on_break(DWORD /*event*/) {
    if (mode_saved != 0) {
        ::SetConsoleMode(console_input(), saved_mode);
    }
    return FALSE;
}

}  // namespace

bool input_is_terminal() {
    const HANDLE input = console_input();
    DWORD mode = 0;
    return input != INVALID_HANDLE_VALUE && input != nullptr && ::GetConsoleMode(input, &mode) != 0;
}

echo_off::echo_off() {
    const HANDLE input = console_input();
    DWORD mode = 0;
    // Fails unless standard input is a console: piped input stays as it is.
    if (input == INVALID_HANDLE_VALUE || input == nullptr || ::GetConsoleMode(input, &mode) == 0) {
        return;
    }
    saved_mode = mode;
    mode_saved = 1;
    ::SetConsoleCtrlHandler(restore_on_break, TRUE);
    active_ = ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

echo_off::~echo_off() {
    if (mode_saved == 0) {
        return;
    }
    if (active_) {
        ::SetConsoleMode(console_input(), saved_mode);
    }
    ::SetConsoleCtrlHandler(restore_on_break, FALSE);
    mode_saved = 0;
}

}  // namespace console
