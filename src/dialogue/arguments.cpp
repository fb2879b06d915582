#include "dialogue/arguments.h"

#include <algorithm>
#include <optional>

#include "console/console.h"
#include "files/text.h"
#include "password/password.h"
#include "password/secret.h"

namespace dialogue {
namespace {

constexpr std::string_view usage = "usage: hotel [--help | --version | --hash-password]\n";

constexpr std::string_view help =
    "\n"
    "The front desk of a small hotel, in the console. A user (a prospective\n"
    "guest) sees the free rooms and leaves a booking request; the administrator,\n"
    "after giving the password, lists the booking requests and the guests, checks\n"
    "guests in and out, and finds a guest by name or by room.\n"
    "\n"
    "Run without arguments to start the dialogue. It works on these files of the\n"
    "current folder:\n"
    "  rooms.txt      the free rooms, one a line\n"
    "  bookings.txt   the booking requests, one record a line\n"
    "  hotelnew.txt   the guest register, one record a line\n"
    "  pass.txt       the administrator password, plain or hashed (only read)\n"
    "  hotel.lock     the lock that copies sharing the folder take turns through\n"
    "  hotel.journal  a check-in or checkout under way, or one cut short\n"
    "A record line is four words: name, room, WiFi plan, breakfast. The data files\n"
    "may be links into a shared folder; the lock and the journal are then kept\n"
    "there. Several copies may share a folder, also on an NFS v4 or SMB share,\n"
    "whose server keeps the lock; not on FUSE mounts such as sshfs, which do not.\n"
    "\n"
    "A check-in or checkout cut short by a crash is finished at the next start,\n"
    "before the banner, with a line on standard error saying so.\n"
    "\n"
    "Keep the password hashed: whoever reads a plain pass.txt can log in, while\n"
    "a hashed word ($pbkdf2-sha256$...) does not give the password away. To set\n"
    "or change it, in the hotel's folder (at a Windows console, move /y for mv):\n"
    "  hotel --hash-password > pass.new && mv pass.new pass.txt\n"
    "asks for the new password twice, without showing it. From a script, the\n"
    "first line of standard input is the password:\n"
    "  printf '%s\\n' \"$password\" | hotel --hash-password > pass.txt\n"
    "\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "  --hash-password  read a password, print its hashed word for pass.txt\n";

bool is_one_word(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), files::is_space);
}

// Asks a question on standard error and reads the answer without echo.
std::optional<std::string> ask_secret(std::string_view question) {
    console::say_aside(question);
    std::optional<std::string> answer = console::read_secret_line();
    console::say_aside("\n");  // in place of the line end the terminal did not echo
    return answer;
}

// The new password: asked twice at a terminal, else one line of input.
// Nothing, after an error line, when there is no usable one.
std::optional<std::string> read_new_password() {
    const bool terminal = console::input_is_terminal();
    std::optional<std::string> password =
        terminal ? ask_secret("New administrator password: ") : console::read_secret_line();
    if (!password) {
        console::report(terminal ? "no password was typed" : "no password on standard input");
        return std::nullopt;
    }
    if (!is_one_word(*password)) {
        password::wipe(*password);
        console::report("the password must be one word, without spaces");
        return std::nullopt;
    }
    if (terminal) {
        std::optional<std::string> again = ask_secret("The same password again: ");
        const bool same = again == password;
        if (again) {
            password::wipe(*again);
        }
        if (!same) {
            password::wipe(*password);
            console::report("the second answer differs from the first; nothing was printed");
            return std::nullopt;
        }
    }
    return password;
}

}  // namespace

command_line_answer answer_arguments(std::span<char* const> args) {
    if (args.empty()) {
        return {action::dialogue, 0, "", "", ""};
    }
    if (args.size() == 1) {
        const std::string_view arg = args[0];
        if (arg == "--help") {
            return {action::answer, 0, std::string(usage) + std::string(help), "", "the help"};
        }
        if (arg == "--version") {
            return {action::answer, 0, "hotel " HOTEL_VERSION "\n", "", "the version"};
        }
        if (arg == "--hash-password") {
            return {action::hash_password, 0, "", "", ""};
        }
    }
    return {action::answer, 2, "", std::string(usage), "the usage"};
}

int hash_password() {
    std::optional<std::string> password;
    try {
        password = read_new_password();
    } catch (const console::run_ended& end) {
        return end.status;  // standard input could not be read, as the error line said
    }
    if (!password) {
        return 1;
    }
    const password::made_word made = password::make_hashed(*password);
    password::wipe(*password);
    if (!made.error.empty()) {
        console::report(made.error);
        return 1;
    }
    console::say(made.word + "\n");
    return 0;
}

}  // namespace dialogue
