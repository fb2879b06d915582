#include "records/stays.h"

#include <utility>

#include "files/append.h"
#include "files/error.h"
#include "records/file_names.h"

namespace records {
namespace {

using outcome = stay_failure::outcome;

const char* operation_name(const intent& what) {
    return std::holds_alternative<check_in_intent>(what) ? "check-in" : "checkout";
}

stay_failure failure(const intent& what, outcome left, const files::io_error& err) {
    std::string text = err.message() + "; the " + operation_name(what);
    switch (left) {
        case outcome::not_made:
            text += " was not made";
            break;
        case outcome::left:
            text += " is left to be finished at the next start";
            break;
        case outcome::done:
            text += " is done";
            break;
    }
    return {left, std::move(text), false};
}

// Writes the journal of an operation before its first change.
stay_result write_journal(const data_folder& where, const intent& what) {
    bool whole_left = false;
    if (const files::io_result err =
            files::create_file(journal_of(where).c_str(), journal_text(what), whole_left)) {
        return failure(what, whole_left ? outcome::left : outcome::not_made, *err);
    }
    return std::nullopt;
}

// Calls off an operation that changed nothing, or whose changes are undone:
// its journal goes, or, if it cannot, it finishes the operation later.
stay_failure called_off(const data_folder& where, const intent& what, const files::io_error& err) {
    const files::io_result removed = files::remove_file(journal_of(where).c_str());
    // A journal whose removal is only not yet durable is gone all the same.
    const bool stays = removed && removed->step == files::io_step::remove;
    return failure(what, stays ? outcome::left : outcome::not_made, err);
}

// Removes the journal of an operation whose changes are all made.
stay_result cleared(const data_folder& where, const intent& what) {
    if (const files::io_result err = files::remove_file(journal_of(where).c_str())) {
        return failure(what, err->step == files::io_step::remove ? outcome::left : outcome::done,
                       *err);
    }
    return std::nullopt;
}

}  // namespace

std::string journal_of(const data_folder& where) {
    return where.beside(journal_file);
}

files::io_result withdraw_and_take(const data_folder& where, const check_in_intent& in) {
    drop_records requests(where.bookings.c_str(), where.beside(bookings_temp).c_str());
    (void)requests.copy(in.name());
    if (files::io_result err = requests.replace()) {
        return err;
    }
    return drop_room(where.rooms.c_str(), where.beside(rooms_temp).c_str(), in.room());
}

std::string room_lines(const std::vector<std::string>& rooms) {
    std::string lines;
    for (const std::string& room : rooms) {
        lines += room + "\n";
    }
    return lines;
}

// --- check-in -------------------------------------------------------------

check_in::check_in(const data_folder& where, const guest_record& guest) : where_(where) {
    std::string line = guest.line();
    line.pop_back();  // the line break
    intent_.record = std::move(line);
}

stay_result check_in::enter() {
    files::line_append guests(where_.guests.c_str());
    if (guests.error()) {
        return stay_failure{outcome::not_made, guests.error()->message(), true};
    }
    intent_.register_length = guests.old_size();
    if (stay_result failed = write_journal(where_, intent_)) {
        return failed;
    }
    if (const files::io_result err = guests.write(intent_.record + "\n")) {
        stay_failure failed = guests.as_before() ? called_off(where_, intent_, *err)
                                                 : failure(intent_, outcome::left, *err);
        // A register that was missing is created only now.
        failed.register_unopened = err->step == files::io_step::open;
        return failed;
    }
    return std::nullopt;
}

stay_result check_in::finish() {
    if (const files::io_result err = withdraw_and_take(where_, intent_)) {
        return failure(intent_, outcome::left, *err);
    }
    return cleared(where_, intent_);
}

// --- checkout -------------------------------------------------------------

checkout::checkout(const data_folder& where, std::string guest)
    : where_(where), register_(where.guests.c_str(), where.beside(register_temp).c_str()) {
    intent_.guest = std::move(guest);
}

stay_result checkout::find() {
    if (!register_.file_opened()) {
        const files::io_result err = register_.error();
        return stay_failure{outcome::not_made, err ? err->message() : std::string(), true};
    }
    dropped_records gone = register_.copy(intent_.guest);
    if (const files::io_result err = register_.error()) {
        return stay_failure{outcome::not_made, err->message(), false};
    }
    found_ = gone.count;
    intent_.rooms = std::move(gone.rooms);
    return std::nullopt;
}

stay_result checkout::carry_out() {
    files::line_append rooms(where_.rooms.c_str());
    if (rooms.error()) {
        return stay_failure{outcome::not_made, rooms.error()->message(), false};
    }
    intent_.rooms_length = rooms.old_size();
    if (stay_result failed = write_journal(where_, intent_)) {
        return failed;
    }
    if (const files::io_result err = register_.replace()) {
        return register_.replaced() ? failure(intent_, outcome::left, *err)
                                    : called_off(where_, intent_, *err);
    }
    if (!intent_.rooms.empty()) {
        if (const files::io_result err = rooms.write(room_lines(intent_.rooms))) {
            return failure(intent_, outcome::left, *err);
        }
    }
    return cleared(where_, intent_);
}

}  // namespace records
