/*
 * Turns the command line into an answer that says what to do, and carries out the two password
 * commands. answer_arguments() only decides: it returns an action, a status and texts, and leaves
 * the printing and running to its caller. hash_password() and set_password() both get their word
 * from new_hashed_word(), which reads the password, tests it and hashes it. They differ in what
 * follows: one prints the word, the other takes the folder's lock and replaces the password file.
 * Error lines are written where a failure is found, so the callers of the reading steps just pass
 * the status on.
 */
#include "dialogue/arguments.h"

#include <optional>
#include <string>
#include <utility>

#include "console/console.h"
#include "files/error.h"
#include "files/lock.h"
#include "files/replacement.h"
#include "files/text.h"
#include "password/password.h"
#include "password/secret.h"
#include "records/file_names.h"

namespace dialogue {
namespace {

constexpr std::string_view usage =
    "usage: hotel [--help | --version | --set-password | --hash-password | --check]\n";

// Printed straight after `usage`, which ends its own line, so the line break at the start here
// leaves an empty line between the two.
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
    "  pass.txt       the administrator password, plain or hashed\n"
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
    "or change it, run in the hotel's folder\n"
    "  hotel --set-password\n"
    "which asks for the new password twice, without showing it, and writes its\n"
    "hashed word to pass.txt (readable by its owner only, on Linux); a refused\n"
    "password changes nothing. From a script, the first line of standard input\n"
    "is the password (trailing blanks and a byte-order mark are taken off).\n"
    "--hash-password only prints the hashed word, for a file elsewhere; write it\n"
    "to a new file and rename that only on success.\n"
    "\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "  --set-password   read a new password, write its hashed word to pass.txt\n"
    "  --hash-password  read a password, print its hashed word\n"
    "  --check          report what is off in this folder's files, changing nothing\n";

// Asks a question on standard error and reads the answer without echo.
std::optional<std::string> ask_secret(std::string_view question) {
    std::optional<std::string> answer = console::read_secret_line(question);
    // When the input merely ended, the cursor still stands behind the question, so the line break
    // is written then too.
    if (!console::input_failed()) {
        console::say_aside("\n");  // in place of the line end the terminal did not echo
    }
    return answer;
}

// The line without the blanks (spaces, tabs, a carriage return) at its end,
// which a shell's echo or an editor may leave there.
std::string without_trailing_blanks(std::string line) {
    // Blanks inside the line stay, for the one-word test to refuse. A line of blanks alone comes
    // out empty, and the test for empty() must come first because back() needs a character.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// The new password: asked twice at a terminal, else one line of input.
// Nothing, after an error line ending in `unchanged` (what was not done),
// when there is no usable one, or after the console's error line when the
// input could not be read.
std::optional<std::string> read_new_password(std::string_view unchanged) {
    const bool terminal = console::input_is_terminal();
    std::optional<std::string> password =
        terminal ? ask_secret("New administrator password: ") : console::read_secret_line();
    // A password refused is wiped, as is the answer typed again.
    const auto refuse = [unchanged, &password](std::string_view why) {
        if (password) {
            password::wipe(*password);
        }
        console::report(std::string(why) + "; " + std::string(unchanged));
        return std::nullopt;
    };
    // Tested before a missing password: the console has already written its error line for a
    // failed read, and refuse() would add a second, misleading one.
    if (console::input_failed()) {
        if (password) {
            password::wipe(*password);
        }
        return std::nullopt;
    }
    if (!password) {
        return refuse(terminal ? "no password was typed (the input ended)"
                               : "no password on standard input");
    }
    // Only piped input is trimmed: "secret\r" from a file with Windows line ends becomes "secret".
    // What is typed at a terminal is taken exactly, so a blank at its end is refused below.
    if (!terminal) {
        *password = without_trailing_blanks(std::move(*password));
    }
    if (password->empty()) {
        return refuse(terminal ? "the password is empty"
                               : "the password on standard input is empty");
    }
    if (!files::is_word(*password)) {
        return refuse("the password must be one word, without spaces");
    }
    // The login reads the password file with this same limit and turns down longer attempts
    // unhashed, so a longer password could be set but never accepted. The limit counts bytes, not
    // characters, and a password of exactly that length passes.
    if (password->size() > password::word_limit) {
        return refuse("the password must be at most " + std::to_string(password::word_limit) +
                      " bytes long");
    }
    // Piped input is read once; the second question guards against typing errors that the missing
    // echo hides.
    if (!terminal) {
        return password;
    }
    std::optional<std::string> again = ask_secret("The same password again: ");
    if (console::input_failed()) {
        password::wipe(*password);
        return std::nullopt;
    }
    if (!again) {
        return refuse("the password was not typed again (the input ended)");
    }
    // The result is kept first, because the second answer is wiped before either return.
    const bool same = *again == *password;
    password::wipe(*again);
    if (!same) {
        return refuse("the second answer differs from the first");
    }
    return password;
}

// The hashed word of a new password read as read_new_password() does;
// nothing after an error line.
std::optional<std::string> new_hashed_word(std::string_view unchanged, int& status) {
    // Failure is assumed until the word exists, so the early returns need not set it; whatever the
    // caller had in `status` is overwritten.
    status = 1;
    std::optional<std::string> password = read_new_password(unchanged);
    if (!password) {
        return std::nullopt;
    }
    password::made_word made = password::make_hashed(*password);
    // Wiped before the result is looked at, so that success and failure both leave no plain
    // password in this string.
    password::wipe(*password);
    if (made.error) {
        console::report(*made.error, unchanged);
        return std::nullopt;
    }
    status = 0;
    // A member of a local object is not moved by a plain return, hence the explicit move.
    return std::move(made.word);
}

}  // namespace

command_line_answer answer_arguments(std::span<char* const> args) {
    // Must come first, since args[0] exists only when there is an argument.
    if (args.empty()) {
        return {action::dialogue, 0, "", "", ""};
    }
    const std::string_view arg = args[0];
    // Kept apart from the branches below because it also picks the error text: a known option with
    // something after it is told so, not called unknown.
    const bool known = arg == "--help" || arg == "--version" || arg == "--set-password" ||
                       arg == "--hash-password" || arg == "--check";
    if (known && args.size() == 1) {
        if (arg == "--help") {
            return {action::answer, 0, std::string(usage) + std::string(help), "", "the help"};
        }
        if (arg == "--version") {
            return {action::answer, 0, "hotel " HOTEL_VERSION "\n", "", "the version"};
        }
        if (arg == "--set-password") {
            return {action::set_password, 0, "", "", ""};
        }
        if (arg == "--hash-password") {
            return {action::hash_password, 0, "", "", ""};
        }
        // Reached by elimination, for --check. An option added to `known` without a branch of its
        // own above would end up here and run the check.
        return {action::check, 0, "", "", ""};
    }
    // `known` here means at least two arguments, so args[1] exists. "--check x" gives "hotel:
    // --check takes no argument, but got 'x'", while "foo x" gives "hotel: unknown argument
    // 'foo'".
    const std::string wrong = known
                                  ? "hotel: " + std::string(arg) + " takes no argument, but got '" +
                                        std::string(args[1]) + "'\n"
                                  : "hotel: unknown argument '" + std::string(arg) + "'\n";
    return {action::answer, 2, "", wrong + std::string(usage), "the usage"};
}

int hash_password() {
    int status = 0;
    const std::optional<std::string> word = new_hashed_word("nothing was printed", status);
    // Without a word the error line is already out and `status` is 1, so standard output stays
    // empty.
    if (word) {
        console::say(*word + "\n");
    }
    return status;
}

int set_password() {
    int status = 0;
    // The password is typed and hashed before the lock is asked for, so other copies sharing the
    // folder do not wait while someone types.
    const std::optional<std::string> word =
        new_hashed_word(std::string(records::password_file) + " was not changed", status);
    if (!word) {
        return status;
    }
    // Declared at function level so that it outlives the replacement below; a narrower scope would
    // end it before the file is written.
    files::folder_lock lock;
    if (const files::io_result err =
            lock.acquire(records::lock_file,
                         {records::rooms_file, records::bookings_file, records::register_file},
                         console::tell_waiting)) {
        console::report(*err);
        return 1;
    }
    // The line break ends the word's line, and the message below is said only once this has
    // succeeded.
    if (const files::io_result err =
            files::replace_private(records::password_file, records::password_temp, *word + "\n")) {
        console::report(*err);
        return 1;
    }
    console::say(std::string(records::password_file) + " now holds the hashed password.\n");
    return 0;
}

}  // namespace dialogue
