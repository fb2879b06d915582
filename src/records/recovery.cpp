#include "records/recovery.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "files/append.h"
#include "files/error.h"
#include "files/open.h"
#include "files/readers.h"
#include "files/replacement.h"
#include "files/system.h"
#include "records/file_names.h"
#include "records/journal.h"
#include "records/rewrite.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace records {
namespace {

constexpr std::array<const char*, 3> temporaries = {register_temp, bookings_temp, rooms_temp};

// A step of the operation of a journal failed: the journal stays.
files::io_error unfinished(const intent& what, const files::io_error& err) {
    return err.with_fate(files::fate::unfinished, describe(what));
}

// The journal holds an operation that does not fit the data file `file`;
// it and every file stay as they are.
files::io_error not_fitting(const data_folder& where, const intent& what, const std::string& file) {
    files::io_error misfit{
        .file = journal_of(where), .through = file, .kind = files::io_kind::misfit};
    return misfit.with_fate(files::fate::left_alone, describe(what));
}

// Does a check-in again from its start. Every check comes before the first
// change, so a journal that does not fit changes nothing.
files::io_result redo(const data_folder& where, const check_in_intent& in) {
    const std::string line = in.record + "\n";
    files::line_append guests(where.guests.c_str(), in.register_length);
    if (!guests.fits(line)) {
        return guests.error() ? unfinished(in, *guests.error())
                              : not_fitting(where, in, where.guests);
    }
    files::io_result err = guests.write(line);
    if (!err) {
        err = withdraw_and_take(where, in);
    }
    return err ? files::io_result(unfinished(in, *err)) : std::nullopt;
}

files::io_result redo(const data_folder& where, const checkout_intent& out) {
    const std::string lines = room_lines(out.rooms);
    files::line_append rooms(where.rooms.c_str(), out.rooms_length);
    if (!out.rooms.empty() && !rooms.fits(lines)) {
        return rooms.error() ? unfinished(out, *rooms.error())
                             : not_fitting(where, out, where.rooms);
    }
    drop_records stays(where.guests.c_str(), where.beside(register_temp).c_str());
    files::io_result err = stays.error();
    if (!err && stays.copy(out.guest).count > 0) {
        err = stays.replace();
    } else if (!err) {
        err = stays.error();
    }
    if (!err && !out.rooms.empty()) {
        err = rooms.write(lines);
    }
    return err ? files::io_result(unfinished(out, *err)) : std::nullopt;
}

// The text of the journal in the data folder; nothing when there is none.
// A journal is never followed through a link, and is read only as far as
// a journal of this program can reach: `too_long` tells of more.
std::optional<std::string> journal_text_in(const data_folder& where, files::io_result& error,
                                           bool& too_long) {
    files::line_reader reader(journal_of(where).c_str(), files::links::never, false, true);
    std::string text;
    too_long = false;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        if (chunk.size() > journal_limit - text.size()) {
            too_long = true;
            break;
        }
        text += chunk;
    }
    error = reader.error();
    if (error || reader.missing()) {
        return std::nullopt;
    }
    return text;
}

// Carries out the journal in the data folder, if there is one.
files::io_result finish_journal(const data_folder& where, void (*tell)(std::string_view)) {
    files::io_result error;
    bool too_long = false;
    const std::optional<std::string> text = journal_text_in(where, error, too_long);
    if (error) {
        return error->with_fate(files::fate::unread, {});
    }
    if (!text) {
        return std::nullopt;
    }
    const std::string journal = journal_of(where);
    if (too_long) {
        files::io_error garbled{
            .file = journal,
            .kind = files::io_kind::garbled,
            .detail = "it is longer than " + std::to_string(journal_limit) + " bytes"};
        return garbled.with_fate(files::fate::left_alone, {});
    }
    const journal_entry entry = parse_journal(*text);
    if (entry.found == journal_entry::state::garbage) {
        files::io_error garbled{
            .file = journal, .kind = files::io_kind::garbled, .detail = entry.problem};
        return garbled.with_fate(files::fate::left_alone, {});
    }
    if (entry.found == journal_entry::state::torn) {
        // The journal is whole and synced before an operation's first
        // change, so its operation never began.
        if (files::io_result err = files::remove_file(journal.c_str())) {
            return err;
        }
        tell("removed " + journal + ", which was cut short before its operation began");
        return std::nullopt;
    }
    const intent& what = *entry.what;
    // A data file saved since in a form that must not be written is left as
    // it is, and so is the journal.
    if (const files::io_result err = files::check_writable(
            {where.guests.c_str(), where.bookings.c_str(), where.rooms.c_str()})) {
        return unfinished(what, *err);
    }
    if (files::io_result problem =
            std::visit([&](const auto& op) { return redo(where, op); }, what)) {
        return problem;
    }
    const files::io_result err = files::remove_file(journal.c_str());
    if (!err || err->step != files::io_step::remove) {
        tell("finished " + describe(what) + " that was cut short");
    }
    return err ? files::io_result(unfinished(what, *err)) : std::nullopt;
}

}  // namespace

files::io_result finish_left_work(const data_folder& where, void (*tell)(std::string_view)) {
    if (files::io_result problem = finish_journal(where, tell)) {
        return problem;
    }
    for (const char* temp : temporaries) {
        if (files::io_result err = files::discard_file(where.beside(temp).c_str())) {
            return err;
        }
    }
    return std::nullopt;
}

files::io_result open_finished(std::optional<files::line_reader>& reader, const char* file,
                               void (*waiting)(), void (*tell)(std::string_view)) {
    reader.emplace(file);
    std::string journal = journal_file;
    if (reader->source().met_link()) {
        data_folder where;
        if (find_data_folder(where)) {
            return std::nullopt;  // left to the writing operations, which report it
        }
        journal = journal_of(where);
    }
    if (const int err = files::sys::exists(journal.c_str()); err != 0) {
        if (err == ENOENT) {
            return std::nullopt;
        }
        return files::io_error{journal, "", files::io_step::look, err};
    }
    // The journal may replace the file: Windows replaces no file that is
    // open.
    reader.reset();
    files::io_result problem;
    {
        writing_folder folder;
        problem = folder.open({}, waiting, tell);
    }
    reader.emplace(file);
    return problem;
}

files::io_result tidy_up(void (*waiting)(), void (*tell)(std::string_view)) {
    data_folder where;
    if (find_data_folder(where)) {
        return std::nullopt;
    }
    // 0 when the name is there, ENOENT when not, or the failure of the look.
    const auto look = [&](const char* name, std::string& path) {
        path = where.beside(name);
        return files::sys::exists(path.c_str());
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
        return files::io_error{path, "", files::io_step::look, err};
    }
    writing_folder folder;
    return folder.open({}, waiting, tell);
}

}  // namespace records
