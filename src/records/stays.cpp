#include "records/stays.h"

#include <array>
#include <cerrno>
#include <utility>

#include "records/file_names.h"
#include "records/files.h"
#include "records/system.h"

namespace records {
namespace {

using outcome = stay_failure::outcome;

constexpr std::array<const char*, 3> temporaries = {register_temp, bookings_temp, rooms_temp};

// What the person at the desk reads after a failure of recovery that keeps
// every file as it is.
constexpr std::string_view left_alone =
    "; it and the data files are left as they are, and nothing is written until it is removed";

const char* operation_name(const intent& what) {
    return std::holds_alternative<check_in_intent>(what) ? "check-in" : "checkout";
}

stay_failure failure(const intent& what, outcome left, const io_error& err) {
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

std::string journal_of(const data_folder& where) {
    return where.beside(journal_file);
}

// Writes the journal of an operation before its first change.
stay_result write_journal(const data_folder& where, const intent& what) {
    bool whole_left = false;
    if (const io_result err =
            create_file(journal_of(where).c_str(), journal_text(what), whole_left)) {
        return failure(what, whole_left ? outcome::left : outcome::not_made, *err);
    }
    return std::nullopt;
}

// Calls off an operation that changed nothing, or whose changes are undone:
// its journal goes, or, if it cannot, it finishes the operation later.
stay_failure called_off(const data_folder& where, const intent& what, const io_error& err) {
    const io_result removed = remove_file(journal_of(where).c_str());
    // A journal whose removal is only not yet durable is gone all the same.
    const bool stays = removed && removed->step == io_step::remove;
    return failure(what, stays ? outcome::left : outcome::not_made, err);
}

// Removes the journal of an operation whose changes are all made.
stay_result cleared(const data_folder& where, const intent& what) {
    if (const io_result err = remove_file(journal_of(where).c_str())) {
        return failure(what, err->step == io_step::remove ? outcome::left : outcome::done, *err);
    }
    return std::nullopt;
}

// The steps of a check-in after its record line: each changes nothing
// more when it is done again.
io_result withdraw_and_take(const data_folder& where, const check_in_intent& in) {
    drop_records requests(where.bookings.c_str(), where.beside(bookings_temp).c_str());
    (void)requests.copy(in.name());
    if (io_result err = requests.replace()) {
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

std::string unfinished(const intent& what, const io_error& err) {
    return err.message() + "; " + describe(what) +
           " that was cut short is not finished yet, and nothing is written until it is";
}

std::string not_fitting(const data_folder& where, const intent& what, const std::string& file) {
    return journal_of(where) + " holds " + describe(what) + ", which does not fit " + file +
           std::string(left_alone);
}

// Does a check-in again from its start. Every check comes before the first
// change, so a journal that does not fit changes nothing.
std::optional<std::string> redo(const data_folder& where, const check_in_intent& in) {
    const std::string line = in.record + "\n";
    line_append guests(where.guests.c_str(), in.register_length);
    if (!guests.fits(line)) {
        return guests.error() ? unfinished(in, *guests.error())
                              : not_fitting(where, in, where.guests);
    }
    io_result err = guests.write(line);
    if (!err) {
        err = withdraw_and_take(where, in);
    }
    return err ? std::optional<std::string>(unfinished(in, *err)) : std::nullopt;
}

std::optional<std::string> redo(const data_folder& where, const checkout_intent& out) {
    const std::string lines = room_lines(out.rooms);
    line_append rooms(where.rooms.c_str(), out.rooms_length);
    if (!out.rooms.empty() && !rooms.fits(lines)) {
        return rooms.error() ? unfinished(out, *rooms.error())
                             : not_fitting(where, out, where.rooms);
    }
    drop_records stays(where.guests.c_str(), where.beside(register_temp).c_str());
    io_result err = stays.error();
    if (!err && stays.copy(out.guest).count > 0) {
        err = stays.replace();
    } else if (!err) {
        err = stays.error();
    }
    if (!err && !out.rooms.empty()) {
        err = rooms.write(lines);
    }
    return err ? std::optional<std::string>(unfinished(out, *err)) : std::nullopt;
}

// The text of the journal in the data folder; nothing when there is none.
std::optional<std::string> journal_text_in(const data_folder& where, io_result& error) {
    line_reader reader(journal_of(where).c_str());
    std::string text;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        text += chunk;
    }
    error = reader.error();
    if (error || reader.missing()) {
        return std::nullopt;
    }
    return text;
}

// Carries out the journal in the data folder, if there is one.
std::optional<std::string> finish_journal(const data_folder& where,
                                          void (*tell)(std::string_view)) {
    io_result error;
    const std::optional<std::string> text = journal_text_in(where, error);
    if (error) {
        return error->message() + "; nothing is written until it can be read";
    }
    if (!text) {
        return std::nullopt;
    }
    const std::string journal = journal_of(where);
    const journal_entry entry = parse_journal(*text);
    if (entry.found == journal_entry::state::garbage) {
        return journal + " makes no sense: " + entry.problem + std::string(left_alone);
    }
    if (entry.found == journal_entry::state::torn) {
        // The journal is whole and synced before an operation's first
        // change, so its operation never began.
        if (const io_result err = remove_file(journal.c_str())) {
            return err->message();
        }
        tell("removed " + journal + ", which was cut short before its operation began");
        return std::nullopt;
    }
    const intent& what = *entry.what;
    // A data file saved since in a form that must not be written is left as
    // it is, and so is the journal.
    if (const io_result err =
            check_writable({where.guests.c_str(), where.bookings.c_str(), where.rooms.c_str()})) {
        return unfinished(what, *err);
    }
    if (std::optional<std::string> problem =
            std::visit([&](const auto& op) { return redo(where, op); }, what)) {
        return problem;
    }
    const io_result err = remove_file(journal.c_str());
    if (!err || err->step != io_step::remove) {
        tell("finished " + describe(what) + " that was cut short");
    }
    return err ? std::optional<std::string>(unfinished(what, *err)) : std::nullopt;
}

}  // namespace

std::optional<std::string> finish_left_work(const data_folder& where,
                                            void (*tell)(std::string_view)) {
    if (std::optional<std::string> problem = finish_journal(where, tell)) {
        return problem;
    }
    for (const char* temp : temporaries) {
        const std::string path = where.beside(temp);
        if (const int err = sys::remove(path.c_str()); err != 0 && err != ENOENT) {
            return io_error{path, "", io_step::remove, err}.message();
        }
    }
    return std::nullopt;
}

std::optional<std::string> writing_folder::open(std::initializer_list<data_file> writes,
                                                void (*waiting)(), void (*tell)(std::string_view)) {
    if (std::optional<std::string> problem = find_data_folder(where_)) {
        return problem;
    }
    if (const io_result err = lock_.acquire(where_.beside(lock_file).c_str(), waiting)) {
        return err->message();
    }
    if (std::optional<std::string> problem = finish_left_work(where_, tell)) {
        lock_.release();
        return problem;
    }
    for (const data_file file : writes) {
        if (const io_result err = check_writable({(where_.*file).c_str()})) {
            lock_.release();
            return err->message();
        }
    }
    return std::nullopt;
}

std::optional<std::string> tidy_up(void (*waiting)(), void (*tell)(std::string_view)) {
    data_folder where;
    if (find_data_folder(where)) {
        return std::nullopt;
    }
    // 0 when the name is there, ENOENT when not, or the failure of the look.
    const auto look = [&](const char* name, std::string& path) {
        path = where.beside(name);
        return sys::exists(path.c_str());
    };
    std::string path;
    int err = look(journal_file, path);
    for (std::size_t i = 0; err == ENOENT && i < temporaries.size(); ++i) {
        err = look(temporaries[i], path);
    }
    if (err == ENOENT) {
        return std::nullopt;
    }
    if (err != 0) {
        return io_error{path, "", io_step::look, err}.message();
    }
    writing_folder folder;
    return folder.open({}, waiting, tell);
}

// --- check-in -------------------------------------------------------------

check_in::check_in(const data_folder& where, const guest_record& guest) : where_(where) {
    std::string line = guest.line();
    line.pop_back();  // the line break
    intent_.record = std::move(line);
}

stay_result check_in::enter() {
    line_append guests(where_.guests.c_str());
    if (guests.error()) {
        return stay_failure{outcome::not_made, guests.error()->message(), true};
    }
    intent_.register_length = guests.old_size();
    if (stay_result failed = write_journal(where_, intent_)) {
        return failed;
    }
    if (const io_result err = guests.write(intent_.record + "\n")) {
        stay_failure failed = guests.as_before() ? called_off(where_, intent_, *err)
                                                 : failure(intent_, outcome::left, *err);
        // A register that was missing is created only now.
        failed.register_unopened = err->step == io_step::open;
        return failed;
    }
    return std::nullopt;
}

stay_result check_in::finish() {
    if (const io_result err = withdraw_and_take(where_, intent_)) {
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
        const io_result err = register_.error();
        return stay_failure{outcome::not_made, err ? err->message() : std::string(), true};
    }
    dropped_records gone = register_.copy(intent_.guest);
    if (const io_result err = register_.error()) {
        return stay_failure{outcome::not_made, err->message(), false};
    }
    found_ = gone.count;
    intent_.rooms = std::move(gone.rooms);
    return std::nullopt;
}

stay_result checkout::carry_out() {
    line_append rooms(where_.rooms.c_str());
    if (rooms.error()) {
        return stay_failure{outcome::not_made, rooms.error()->message(), false};
    }
    intent_.rooms_length = rooms.old_size();
    if (stay_result failed = write_journal(where_, intent_)) {
        return failed;
    }
    if (const io_result err = register_.replace()) {
        return register_.replaced() ? failure(intent_, outcome::left, *err)
                                    : called_off(where_, intent_, *err);
    }
    if (!intent_.rooms.empty()) {
        if (const io_result err = rooms.write(room_lines(intent_.rooms))) {
            return failure(intent_, outcome::left, *err);
        }
    }
    return cleared(where_, intent_);
}

}  // namespace records
