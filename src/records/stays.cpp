#include "records/stays.h"

#include <cassert>
#include <cerrno>
#include <optional>
#include <utility>

#include "files/append.h"
#include "files/error.h"
#include "records/file_names.h"

namespace records {
namespace {

const char* operation_name(const intent& what) {
    return std::holds_alternative<check_in_intent>(what) ? "the check-in" : "the checkout";
}

files::io_error failure(const intent& what, files::fate became, const files::io_error& err) {
    return err.with_fate(became, operation_name(what));
}

// Writes the journal of an operation before its first change.
stay_result write_journal(const data_folder& where, const intent& what) {
    // A failed creation may still leave the whole journal behind. Recovery would act on it, so the
    // fate is then `left`, not `not_made`.
    if (const files::io_result err =
            files::create_file(journal_of(where).c_str(), journal_text(what))) {
        return failure(what, err->whole_left ? files::fate::left : files::fate::not_made, *err);
    }
    return std::nullopt;
}

// Calls off an operation that changed nothing, or whose changes are undone:
// its journal goes, or, if it cannot, it finishes the operation later.
files::io_error called_off(const data_folder& where, const intent& what,
                           const files::io_error& err) {
    const files::io_result removed = files::remove_file(journal_of(where).c_str());
    // A journal whose removal is only not yet durable is gone all the same.
    const bool stays = removed && removed->step == files::io_step::remove;
    // The caller gets the error that stopped the operation; a failed removal alters only its fate.
    return failure(what, stays ? files::fate::left : files::fate::not_made, err);
}

// Removes the journal of an operation whose changes are all made.
stay_result cleared(const data_folder& where, const intent& what) {
    if (const files::io_result err = files::remove_file(journal_of(where).c_str())) {
        // Failing at the remove step means the journal is still there and will be worked through
        // again. At any other step it is already gone, so the operation counts as done.
        return failure(what,
                       err->step == files::io_step::remove ? files::fate::left : files::fate::done,
                       *err);
    }
    return std::nullopt;
}

}  // namespace

// The path must equal where.guests exactly. find() builds its error for a missing register with
// that path and the open step, so that it matches here.
bool register_unopened(const data_folder& where, const files::io_error& failed) {
    return failed.step == files::io_step::open && failed.file == where.guests &&
           failed.through.empty();
}

std::string journal_of(const data_folder& where) {
    return where.beside(journal_file);
}

files::io_result withdraw_and_take(const data_folder& where, const check_in_intent& in) {
    {
        // The requests' buffers go before the free rooms are read, so the
        // two rewrites take the same memory in turn rather than both at once.
        drop_records requests(where.bookings.c_str(), where.beside(bookings_temp).c_str());
        (void)requests.copy(in.name());
        if (files::io_result err = requests.replace()) {
            return err;
        }
    }
    return drop_room(where.rooms.c_str(), where.beside(rooms_temp).c_str(), in.room());
}

// Rooms "101" and "102" give "101\n102\n"; an empty list gives an empty string.
std::string room_lines(const std::vector<std::string>& rooms) {
    std::string lines;
    for (const std::string& room : rooms) {
        lines += room + "\n";
    }
    return lines;
}

// --- check-in -------------------------------------------------------------

check_in::check_in(writing_folder& folder, const guest_record& guest)
    : folder_(folder), where_(folder.where()) {
    assert(folder_.held());
    std::string line = guest.line();
    // The intent keeps the record bare; enter() adds the break again when it appends.
    line.pop_back();  // the line break
    intent_.record = std::move(line);
}

stay_result check_in::enter() {
    assert(folder_.held());
    files::line_append guests(where_.guests.c_str());
    if (guests.error()) {
        return guests.error();
    }
    // The length must be in the intent before write_journal() turns the intent into text.
    intent_.register_length = guests.old_size();
    if (stay_result failed = write_journal(where_, intent_)) {
        return failed;
    }
    // If the failed append left the register as it was, the journal can go. Otherwise some of the
    // line may be there, and only the journal can settle it.
    if (const files::io_result err = guests.write(intent_.record + "\n")) {
        // A register that was missing is created only now, and may fail to
        // open here (register_unopened).
        return guests.as_before() ? called_off(where_, intent_, *err)
                                  : failure(intent_, files::fate::left, *err);
    }
    return std::nullopt;
}

stay_result check_in::finish() {
    assert(folder_.held());
    folder_.release_files();  // the requests and the free rooms are replaced now
    if (const files::io_result err = withdraw_and_take(where_, intent_)) {
        return failure(intent_, files::fate::left, *err);
    }
    // The journal goes last: removed any earlier, a crash could leave the guest registered and the
    // room still listed as free.
    return cleared(where_, intent_);
}

// --- checkout -------------------------------------------------------------

checkout::checkout(writing_folder& folder, std::string guest)
    : folder_(folder),
      where_(folder.where()),
      register_(where_.guests.c_str(), where_.beside(register_temp).c_str()) {
    assert(folder_.held());
    intent_.guest = std::move(guest);
}

stay_result checkout::find() {
    assert(folder_.held());
    // A missing register is no error to drop_records, but a checkout has nobody to find without
    // one, so it becomes ENOENT.
    if (!register_.file_opened()) {
        if (files::io_result err = register_.error()) {
            return err;
        }
        return files::io_error{where_.guests, "", files::io_step::open, ENOENT};
    }
    dropped_records gone = register_.copy(intent_.guest);
    if (files::io_result err = register_.error()) {
        return err;
    }
    // Stored only after the error check, so a failed read does not pass off a partial count or
    // room list as the result.
    found_ = gone.count;
    intent_.rooms = std::move(gone.rooms);
    return std::nullopt;
}

stay_result checkout::carry_out() {
    assert(folder_.held());
    // Opened before the journal is written, so a free-room file that cannot be opened stops the
    // checkout with nothing to undo.
    files::line_append rooms(where_.rooms.c_str());
    if (rooms.error()) {
        return rooms.error();
    }
    intent_.rooms_length = rooms.old_size();
    if (stay_result failed = write_journal(where_, intent_)) {
        return failed;
    }
    folder_.release_files();  // the register is replaced now
    // replaced() decides the way out: once the new register is in place the records are gone, and
    // the rooms must still be given back through the journal.
    if (const files::io_result err = register_.replace()) {
        return register_.replaced() ? failure(intent_, files::fate::left, *err)
                                    : called_off(where_, intent_, *err);
    }
    if (!intent_.rooms.empty()) {
        if (const files::io_result err = rooms.write(room_lines(intent_.rooms))) {
            return failure(intent_, files::fate::left, *err);
        }
    }
    return cleared(where_, intent_);
}

}  // namespace records
