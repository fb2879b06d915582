/*
 * Turns the command line into one action, runs it and makes its result the exit status. Process
 * protection and output preparation come before the arguments are read. The dialogue runs inside a
 * console session; the other actions pass their status through console::end_output.
 */
#include "admin/folder_check.h"
#include "console/console.h"
#include "dialogue/arguments.h"
#include "dialogue/dialogue.h"
#include "password/secret.h"

int main(int argc, char** argv) {
    password::protect_process();
    console::prepare_output();
    const dialogue::command_line_answer answer =
        dialogue::answer_arguments({argv + 1, argv + argc});
    switch (answer.what) {
        case dialogue::action::dialogue: {
            // A local object, so the session ends only after run() has returned its status.
            const console::session console_session;
            return dialogue::run();
        }
        case dialogue::action::set_password:
            return console::end_output(dialogue::set_password(), "the confirmation");
        case dialogue::action::hash_password:
            return console::end_output(dialogue::hash_password(), "the hashed password");
        case dialogue::action::check:
            return console::end_output(admin::check_folder(), "the findings");
        case dialogue::action::answer:
            break;
    }
    console::say(answer.out);
    console::say_aside(answer.err);
    return console::end_output(answer.status, answer.name);
}
