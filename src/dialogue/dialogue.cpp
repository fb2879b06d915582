#include "dialogue/dialogue.h"

#include <optional>
#include <string>
#include <string_view>

#include "admin/admin.h"
#include "console/console.h"
#include "files/error.h"
#include "files/readers.h"
#include "password/password.h"
#include "records/file_names.h"
#include "records/record.h"
#include "records/recovery.h"
#include "records/stays.h"
#include "user/user.h"

namespace dialogue {
namespace {

using console::read_choice;
using console::read_secret_word;
using console::read_word;
using console::report;
using console::run_ended;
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
bool admin_login() {
    files::word_reader passwords(records::password_file);
    say("\n Hello admin!\n Please enter the password to continue --> ");
    std::optional<std::string> stored;
    int stored_number = 0;
    bool complained = false;
    auto complain = [&complained](const std::string& what) {
        if (!complained) {
            complained = true;
            report(what);
        }
    };
    for (int i = 0; i < attempts; ++i) {
        const std::string typed = read_secret_word();
        if (const std::optional<std::string_view> word = passwords.next()) {
            stored = std::string(*word);
            ++stored_number;
        }
        if (!stored) {
            const files::io_result& err = passwords.error();
            const bool refused = err && err->refused != files::refusal::none;
            complain(err ? err->message() + (refused ? ", no password can be accepted" : "")
                         : "pass.txt is missing or empty; no password can be accepted");
        } else if (const password::verdict v = password::check(*stored, typed); v.accepted) {
            say("\n\nAccess granted!\n");
            return true;
        } else if (!v.problem.empty()) {
            complain("pass.txt, word " + std::to_string(stored_number) + ": " + v.problem);
        }
        say("\nIncorrect password, please try again.");
        say("\nYou have " + std::to_string(attempts - 1 - i) + " trys left ");  // "trys": pinned
        say("\n\nEnter password >> ");
    }
    return false;
}

// Runs a menu loop until its continue answer no longer begins with 'y', and
// closes the run.
template <class Pass>
int menu_loop(std::string& entry, Pass&& pass) {
    while (entry.starts_with('y')) {
        pass();
        say(continue_prompt);
        entry = read_word();
    }
    if (entry == "n") {
        say("Exiting...\n");
        console::clear_screen();
        say("\n >Exited<\n\n");
    } else {
        say("Wrong entry!\nExiting...\n");
    }
    return 0;
}

void admin_pass() {
    say(admin_menu);
    switch (read_choice().value_or(0)) {
        case 1:
            admin::view_bookings();
            break;
        case 2:
            admin::view_guests();
            break;
        case 3:
            admin::enter_name();
            break;
        case 4:
            admin::find_name();
            break;
        case 5:
            admin::find_room();
            break;
        case 6:
            admin::checkout_guest();
            break;
        default:
            say("\n Wrong entry!");
            break;
    }
}

void user_pass() {
    say(user_menu);
    switch (read_choice().value_or(0)) {
        case 1:
            user::view_rooms();
            break;
        case 2:
            user::request_booking();
            break;
        default:
            break;
    }
}

int dialogue() {
    say(banner);
    say(role_prompt);
    switch (read_choice().value_or(0)) {
        case 1:
            if (!admin_login()) {
                return 0;
            }
            return menu_loop(admin_entry, admin_pass);
        case 2:
            return menu_loop(user_entry, user_pass);
        default:
            return 0;
    }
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
    if (const std::optional<std::string> problem =
            records::tidy_up(console::tell_waiting, console::tell)) {
        report(*problem);
    }
    int status = 0;
    try {
        status = dialogue();
    } catch (const run_ended& end) {
        status = end.status;
    }
    return console::end_output(status, "the dialogue");
}

}  // namespace dialogue
