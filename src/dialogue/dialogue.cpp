#include "dialogue/dialogue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "admin/admin.h"
#include "console/console.h"
#include "files/error.h"
#include "files/readers.h"
#include "password/password.h"
#include "password/secret.h"
#include "records/file_names.h"
#include "records/record.h"
#include "records/recovery.h"
#include "records/stays.h"
#include "user/user.h"

namespace dialogue {
namespace {

using console::outcome;
using console::read_choice;
using console::read_secret_word;
using console::read_word;
using console::report;
using console::say;

// The continue answers of the two menu loops. Each loop runs while its own
// answer begins with 'y', so each menu is shown once before the first
// question.
std::string admin_entry = "y";
std::string user_entry = "y";

// The dialogue's fixed texts, here and in the operations, are pinned byte
// for byte by the end-to-end cases (tests/e2e/cases/*/stdout), their
// spacing and misspellings included.
constexpr std::string_view banner =
    "\n\n\t\t*************************************************\n"
    "\t\t*                                               *\n"
    "\t\t*       -----------------------------           *\n"
    "\t\t*            WELCOME TO HOTEL Mgmt              *\n"
    "\t\t*       -----------------------------           *\n"
    "\t\t*                                               *\n"
    "\t\t*************************************************\n\n\n";

constexpr std::string_view role_prompt =
    "\n>>>>>>>>>>>>\tFor ADMIN access enter --> 1 \t\t\t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tFor USER access enter --> 2 \t\t\t<<<<<<<<<<<<"
    "\n>> ";

constexpr std::string_view admin_menu =
    "\n>>>>>>>>>>>>\tTo VIEW booking requests --> 1 \t\t\t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tTo VIEW booked guests details --> 2 \t\t\t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tTo ENTER new guest --> 3 \t\t\t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tTo FIND room number of existing guest --> 4 \t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tTo FIND guest of occupied room --> 5 \t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tTo CHECKOUT room number of existing guest --> 6 <<<<<<<<<<<<\n"
    ">> ";

constexpr std::string_view user_menu =
    "\nHello user and welcome to Hotel!"
    "\n>>>>>>>>>>>>\tTo view available rooms --> 1 \t\t\t<<<<<<<<<<<<"
    "\n>>>>>>>>>>>>\tTo request booking of room --> 2 \t<<<<<<<<<<<<"
    "\n>> ";

constexpr std::string_view continue_prompt = "Would you like to continue? (y/n)\n";

constexpr int attempts = 5;

// Asks for the administrator password, up to five times. Attempt k is
// checked against the k-th word of the password file, plain or hashed; once
// the file has no more words, the last one read stays in force. A missing
// or empty password file, and a malformed hashed word, accept nothing; the
// first such failure of a login is reported, once.
enum class login { granted, refused, input_over };
login admin_login() {
    files::word_reader passwords(records::password_file, password::word_limit);
    // Each prompt shows once the echo is off: what is typed after it shows
    // is the attempt.
    std::string_view prompt = "\n Hello admin!\n Please enter the password to continue --> ";
    // The word in force and each attempt are wiped once they are used.
    password::secret_text stored;
    bool any_stored = false;
    std::size_t stored_number = 0;
    bool complained = false;
    auto complain = [&complained](const files::io_error& what) {
        if (!complained) {
            complained = true;
            report(what);
        }
    };
    for (int i = 0; i < attempts; ++i) {
        password::secret_text typed;
        if (std::optional<std::string> answer = read_secret_word(prompt)) {
            typed.text = std::move(*answer);
        } else {
            return login::input_over;
        }
        if (const std::optional<std::string_view> word = passwords.next()) {
            password::wipe(stored.text);
            stored.text.assign(*word);
            any_stored = true;
            ++stored_number;
        }
        if (passwords.error() && passwords.error()->refused == files::refusal::word_too_long) {
            // No attempt is accepted once a word is refused, not even by the
            // word before it.
            password::wipe(stored.text);
            any_stored = false;
        }
        if (!any_stored) {
            const files::io_result& err = passwords.error();
            if (!err) {
                complain(files::io_error{.file = records::password_file,
                                         .kind = files::io_kind::no_word,
                                         .became = files::fate::no_password});
            } else if (err->refused != files::refusal::none) {
                complain(err->with_fate(files::fate::no_password, {}));
            } else {
                complain(*err);
            }
        } else if (typed.text.size() > password::word_limit) {
            // Longer than any word may be: wrong, and never hashed.
        } else if (password::verdict v = password::check(stored.text, typed.text); v.accepted) {
            say("\n\nAccess granted!\n");
            return login::granted;
        } else if (v.problem) {
            v.problem->file = records::password_file;
            v.problem->item = stored_number;
            complain(*v.problem);
        }
        say("\nIncorrect password, please try again.");
        say("\nYou have " + std::to_string(attempts - 1 - i) + " trys left ");  // "trys": pinned
        prompt = "\n\nEnter password >> ";
    }
    say(prompt);  // after the last attempt too, as ever
    return login::refused;
}

// Runs a menu loop until its continue answer no longer begins with 'y', and
// closes the run; an operation that ends the run ends the loop at once.
template <class Pass>
outcome menu_loop(std::string& entry, Pass&& pass) {
    while (entry.starts_with('y')) {
        if (const outcome how = pass(); how != outcome::done) {
            return how;
        }
        say(continue_prompt);
        std::optional<std::string> answer = read_word();
        if (!answer) {
            return outcome::input_over;
        }
        entry = std::move(*answer);
    }
    if (entry == "n") {
        say("Exiting...\n");
        console::clear_screen();
        say("\n >Exited<\n\n");
    } else {
        say("Wrong entry!\nExiting...\n");
    }
    return outcome::done;
}

outcome admin_pass() {
    say(admin_menu);
    const std::optional<console::choice> answer = read_choice();
    if (!answer) {
        return outcome::input_over;
    }
    switch (answer->number.value_or(0)) {
        case 1:
            return admin::view_bookings();
        case 2:
            return admin::view_guests();
        case 3:
            return admin::enter_name();
        case 4:
            return admin::find_name();
        case 5:
            return admin::find_room();
        case 6:
            return admin::checkout_guest();
        default:
            say("\n Wrong entry!");
            return outcome::done;
    }
}

outcome user_pass() {
    say(user_menu);
    const std::optional<console::choice> answer = read_choice();
    if (!answer) {
        return outcome::input_over;
    }
    switch (answer->number.value_or(0)) {
        case 1:
            return user::view_rooms();
        case 2:
            return user::request_booking();
        default:
            return outcome::done;
    }
}

outcome dialogue() {
    say(banner);
    say(role_prompt);
    const std::optional<console::choice> answer = read_choice();
    if (!answer) {
        return outcome::input_over;
    }
    switch (answer->number.value_or(0)) {
        case 1:
            switch (admin_login()) {
                case login::granted:
                    return menu_loop(admin_entry, admin_pass);
                case login::refused:
                    return outcome::done;
                case login::input_over:
                    return outcome::input_over;
            }
            return outcome::done;
        case 2:
            return menu_loop(user_entry, user_pass);
        default:
            return outcome::done;
    }
}

// The exit status of a run that came to `end`.
int status_of(outcome end) {
    switch (end) {
        case outcome::done:
            return 0;
        case outcome::input_over:
            return console::input_failed() ? 1 : 0;
        case outcome::fatal:
            return 1;
    }
    return 1;
}

}  // namespace

int run() {
    // Every run starts as the program does, also when it follows another
    // run in the same process.
    admin_entry.assign(1, 'y');
    user_entry.assign(1, 'y');
    console::begin_input();
    // What a copy cut short left in the folder is finished before anyone
    // sees the folder's files.
    if (const files::io_result problem = records::tidy_up(console::tell_waiting, console::tell)) {
        report(*problem);
    }
    return console::end_output(status_of(dialogue()), "the dialogue");
}

}  // namespace dialogue
