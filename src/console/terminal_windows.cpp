// Windows console control. A console is read and written in UTF-16 through
// the console's own calls, and the dialogue's UTF-8 is converted on the way;
// a file or a pipe is read and written as bytes through the C library.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/standard_streams.h"
#include "console/terminal.h"
#include "password/secret.h"

namespace console::terminal {
namespace {

bool console_mode(HANDLE handle, DWORD& mode) {
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           ::GetConsoleMode(handle, &mode) != 0;
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    return console_mode(::GetStdHandle(which), mode);
}

// Appends UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
void append_utf8(std::wstring_view wide, std::string& out) {
    if (wide.empty()) {
        return;
    }
    const int length = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data() + at, n, nullptr, nullptr);
}

// The system's text for an error code, as UTF-8 in the form strerror gives.
std::string reason_of(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (n != 0) {
        append_utf8({text, n}, reason);
    }
    ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' ||
                               reason.back() == '\r' || reason.back() == '\n')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

// What is typed at the console, handed on as UTF-8.
class typed_text {
  public:
    int get() {
        while (next_ == text_.size()) {
            if (ended_) {
                return end_of_input;
            }
            if (!read_more()) {
                return read_failed;
            }
        }
        return static_cast<unsigned char>(text_[next_++]);
    }
    void unget() { --next_; }
    [[nodiscard]] DWORD error() const { return error_; }
    // Forgets what was read and not yet taken, wiping it with the rest.
    void discard() {
        password::wipe(text_);
        next_ = 0;
    }
    // Wipes what was taken already, which is read no more: after a
    // password, the password.
    void wipe_taken() { password::wipe(text_.data(), next_); }

  private:
    // Replaces the text with what the console gives next. False on failure.
    bool read_more();

    std::string text_;
    std::size_t next_ = 0;
    wchar_t held_ = 0;  // the first half of a surrogate pair cut by a read
    bool ended_ = false;
    DWORD error_ = 0;
};

bool typed_text::read_more() {
    constexpr DWORD room = 4096;
    wchar_t wide[room + 1];
    DWORD from = 0;
    if (held_ != 0) {
        wide[from++] = held_;
        held_ = 0;
    }
    DWORD got = 0;
    ::SetLastError(ERROR_SUCCESS);
    if (::ReadConsoleW(::GetStdHandle(STD_INPUT_HANDLE), wide + from, room, &got, nullptr) == 0 &&
        ::GetLastError() != ERROR_OPERATION_ABORTED) {
        error_ = ::GetLastError();
        return false;
    }
    if (got == 0 && ::GetLastError() == ERROR_OPERATION_ABORTED) {
        // Ctrl-C or Ctrl-Break cut the read short. Their handling ends the
        // program on its own thread; where they are ignored, reading goes on.
        held_ = from != 0 ? wide[0] : 0;
        ::Sleep(20);
        return true;
    }
    std::size_t n = from + got;
    ended_ = got == 0;
    if (!ended_ && IS_HIGH_SURROGATE(wide[n - 1])) {
        held_ = wide[--n];
    }
    std::wstring_view typed(wide, n);
    // Ctrl-Z ends the input at a console, as for every program that reads one.
    if (const std::size_t stop = typed.find(L'\x1a'); stop != std::wstring_view::npos) {
        typed = typed.substr(0, stop);
        ended_ = true;
    }
    // What was typed may be a password: nothing of it is left behind.
    password::wipe(text_);
    next_ = 0;
    append_utf8(typed, text_);
    password::wipe(wide, sizeof wide);
    return true;
}

// How many bytes at the end of `bytes` begin a UTF-8 character without
// finishing it.
std::size_t unfinished_tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0U) != 0x80U) {
            const std::size_t length = c >= 0xF0U ? 4 : c >= 0xE0U ? 3 : c >= 0xC0U ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

// UTF-8 written to a console as UTF-16. A character cut between two writes
// waits for its rest; bytes that are no UTF-8 show as U+FFFD.
class console_writer {
  public:
    explicit console_writer(DWORD which) : which_(which) {}

    void write(std::string_view bytes) {
        std::string joined;
        if (!held_.empty()) {
            joined = held_;
            joined += bytes;
            bytes = joined;
        }
        const std::size_t whole = bytes.size() - unfinished_tail(bytes);
        held_.assign(bytes.substr(whole));
        write_whole(bytes.substr(0, whole));
    }

    // Writes what is held; false, with the reason, when any write failed.
    bool finish(std::string& failure) {
        write_whole(held_);
        held_.clear();
        if (error_ != 0) {
            failure = reason_of(error_);
            return false;
        }
        return true;
    }

  private:
    void write_whole(std::string_view bytes) {
        if (bytes.empty()) {
            return;
        }
        const int length = static_cast<int>(bytes.size());
        std::wstring wide(static_cast<std::size_t>(
                              ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0)),
                          L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, wide.data(),
                              static_cast<int>(wide.size()));
        // Older consoles take no more than some 64 KiB in one call.
        constexpr std::size_t piece = 8192;
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            std::size_t n = rest.size() < piece ? rest.size() : piece;
            if (n < rest.size() && IS_HIGH_SURROGATE(rest[n - 1])) {
                --n;
            }
            DWORD wrote = 0;
            if (::WriteConsoleW(::GetStdHandle(which_), rest.data(), static_cast<DWORD>(n), &wrote,
                                nullptr) == 0 ||
                wrote == 0) {
                error_ = error_ != 0 ? error_ : ::GetLastError();
                return;
            }
            rest.remove_prefix(wrote);
        }
    }

    DWORD which_;
    std::string held_;
    DWORD error_ = 0;
};

// Where each stream goes, decided once: standard input, output and error
// stay what they are for the whole run.
const bool input_is_console = is_console(STD_INPUT_HANDLE);
const bool output_is_console = is_console(STD_OUTPUT_HANDLE);
const bool error_is_console = is_console(STD_ERROR_HANDLE);

typed_text typed;
console_writer dialogue_out(STD_OUTPUT_HANDLE);
console_writer error_out(STD_ERROR_HANDLE);

// A process has one console, so two streams that are consoles share it.
const bool shared_screen = output_is_console && error_is_console;
// The console's last line holds text that did not end with a line break.
bool line_open = false;

}  // namespace

int get() {
    if (!input_is_console) {
        return streams::get();
    }
    line_open = false;
    return typed.get();
}

void unget(int byte) {
    if (input_is_console) {
        typed.unget();
    } else {
        streams::unget(byte);
    }
}

bool input_is_terminal() {
    return input_is_console;
}

std::string input_failure() {
    return input_is_console ? reason_of(typed.error()) : streams::input_failure();
}

bool input_failed() {
    return input_is_console ? typed.error() != 0 : streams::read_error != 0;
}

void put(std::string_view bytes) {
    if (!bytes.empty()) {
        line_open = bytes.back() != '\n';
    }
    if (output_is_console) {
        dialogue_out.write(bytes);
    } else {
        streams::put(bytes);
    }
}

void flush() {
    if (!output_is_console) {
        streams::flush();
    }
}

bool written_whole(std::string& failure) {
    return output_is_console ? dialogue_out.finish(failure) : streams::written_whole(failure);
}

void put_error(std::string_view bytes) {
    if (shared_screen && !bytes.empty()) {
        line_open = bytes.back() != '\n';
    }
    if (error_is_console) {
        // Error lines are whole, so nothing is held back.
        error_out.write(bytes);
    } else {
        streams::put_error(bytes);
    }
}

bool error_would_share_a_line() {
    return shared_screen && line_open;
}

namespace {

// The console modes to bring back. The console's control handler runs on a
// thread of its own, so they live here, each while its guard is alive.
DWORD saved_input_mode = 0;
volatile LONG input_mode_saved = 0;
DWORD saved_output_mode = 0;
volatile LONG output_mode_saved = 0;

// On Ctrl-C, Ctrl-Break or the console's closing: gives the modes back,
// then lets the default handling end the program.
BOOL WINAPI restore_on_break(DWORD /*event*/) {
    if (input_mode_saved != 0) {
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), saved_input_mode);
    }
    if (output_mode_saved != 0) {
        ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), saved_output_mode);
    }
    return FALSE;
}

// The handler stays for the rest of the run; it does nothing while no mode
// is saved.
void watch_breaks() {
    static const bool watching = ::SetConsoleCtrlHandler(restore_on_break, TRUE) != 0;
    static_cast<void>(watching);
}

}  // namespace

echo_off::echo_off() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails unless standard input is a console: piped input stays as it is.
    if (!console_mode(input, mode)) {
        return;
    }
    saved_input_mode = mode;
    input_mode_saved = 1;
    watch_breaks();
    active_ = ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    // What was typed ahead, and shown, is discarded.
    ::FlushConsoleInputBuffer(input);
    typed.discard();
}

echo_off::~echo_off() {
    if (input_mode_saved == 0) {
        return;
    }
    typed.wipe_taken();
    if (active_) {
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), saved_input_mode);
    }
    input_mode_saved = 0;
}

}  // namespace console::terminal

namespace console {

// A closed pipe is a failed write here without any setting.
void prepare_output() {}

session::session() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!terminal::console_mode(output, mode)) {
        return;
    }
    terminal::saved_output_mode = mode;
    terminal::output_mode_saved = 1;
    terminal::watch_breaks();
    // A console that refuses the mode is cleared through its calls instead.
    ::SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

session::~session() {
    if (terminal::output_mode_saved != 0) {
        ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), terminal::saved_output_mode);
        terminal::output_mode_saved = 0;
    }
}

void clear_screen() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!terminal::console_mode(output, mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        terminal::put(terminal::clear_codes);
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(output, &info) == 0) {
        return;
    }
    // The window's rows, whole, as the codes clear them.
    const COORD corner{0, info.srWindow.Top};
    const auto cells = static_cast<DWORD>(info.dwSize.X) *
                       static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(output, L' ', cells, corner, &done);
    ::FillConsoleOutputAttribute(output, info.wAttributes, cells, corner, &done);
    ::SetConsoleCursorPosition(output, COORD{info.srWindow.Left, info.srWindow.Top});
}

}  // namespace console
