// hotel --check. The files are read in the order the comparisons need (the
// free rooms, the register, the requests, then the rest), and every finding
// is kept with its file and line until the end, when they are printed in
// order. Findings of one kind in one file are shown for the first lines
// only and counted after that, so that a register of a million bad lines
// gives a readable answer in bounded memory.

#include "admin/folder_check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "console/console.h"
#include "files/error.h"
#include "files/inspect.h"
#include "files/open.h"
#include "files/path.h"
#include "files/readers.h"
#include "files/system.h"
#include "files/text.h"
#include "files/writable.h"
#include "password/password.h"
#include "records/file_names.h"
#include "records/folder.h"
#include "records/journal.h"
#include "records/record.h"
#include "records/scan.h"

namespace admin {
namespace {

namespace inspect = files::inspect;

// The lines of one kind of finding a file shows before the rest are only
// counted.
constexpr std::size_t shown_per_kind = 10;

// The different keys (lines, rooms, names) each comparison remembers: a
// hotel's files hold far fewer, and the four comparisons then take half a
// megabyte at most, whatever the size of the files. Past this the later
// lines are not compared.
constexpr std::size_t compared_keys = std::size_t{1} << 12;

// The longest password word a login takes; a longer one accepts no attempt.
constexpr std::size_t password_word_limit = 1024;

// The most of hotel.journal that is read: a whole journal is a few lines.
constexpr std::size_t journal_read_limit = std::size_t{64} * 1024;

// The line of a finding about a file as a whole, and of the count of the
// findings of a kind that are not shown, which comes after every line.
constexpr std::size_t whole_file = 0;
constexpr std::size_t after_every_line = static_cast<std::size_t>(-1);

using console::shown;

std::string count_of(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The findings so far, with the number of each kind in each file.
class finding_list {
  public:
    // A finding of `kind` (a few words that name it, for the count of those
    // not shown) at `line` of `file` ("" for the folder as a whole). A
    // note is worth knowing and harmless; it does not make the check fail.
    void add(std::string_view file, std::size_t line, std::string_view kind, std::string text,
             bool note = false) {
        tally& t = tallies_[{std::string(file), std::string(kind)}];
        t.note = note;
        if (++t.count <= shown_per_kind) {
            list_.push_back({std::string(file), line, std::move(text), note});
        }
    }
    void note(std::string_view file, std::size_t line, std::string_view kind, std::string text) {
        add(file, line, kind, std::move(text), true);
    }

    void could_not_read() { unreadable_ = true; }

    // Prints the findings in order and the summary; returns the exit status.
    [[nodiscard]] int print() {
        std::size_t findings = 0;
        std::size_t notes = 0;
        for (const auto& [key, t] : tallies_) {
            (t.note ? notes : findings) += t.count;
            if (t.count > shown_per_kind) {
                list_.push_back(
                    {key.first, after_every_line,
                     "and " + count_of(t.count - shown_per_kind, "more line ", "more lines ") +
                         key.second,
                     t.note});
            }
        }
        std::stable_sort(list_.begin(), list_.end(), [](const entry& a, const entry& b) {
            return std::tie(a.file, a.line) < std::tie(b.file, b.line);
        });
        console::output_batch out;
        for (const entry& e : list_) {
            std::string line = e.file.empty() ? std::string("the folder") : e.file;
            if (e.line != whole_file && e.line != after_every_line) {
                line += ':';
                line += std::to_string(e.line);
            }
            line += e.note ? ": note: " : ": ";
            line += e.text;
            line += '\n';
            out.append(line);
        }
        std::string summary =
            findings == 0 ? "no findings" : count_of(findings, "finding", "findings");
        if (notes > 0) {
            summary += ", " + count_of(notes, "note", "notes");
        }
        if (unreadable_) {
            summary += "; some of the files could not be read";
        }
        out.append(summary + "\n");
        out.flush();
        if (unreadable_) {
            return 2;
        }
        return findings == 0 ? 0 : 1;
    }

  private:
    struct entry {
        std::string file;
        std::size_t line;
        std::string text;
        bool note;
    };
    struct tally {
        std::size_t count = 0;
        bool note = false;
    };
    std::vector<entry> list_;
    std::map<std::pair<std::string, std::string>, tally> tallies_;
    bool unreadable_ = false;
};

// The keys a comparison has seen, each with the line it was first seen on.
// Keys are remembered by a 64-bit hash, so that memory does not grow with
// the length of a key; two different keys share a hash about once in 10^19
// pairs.
class seen_keys {
  public:
    // The line `key` was first seen on, or 0 when it is new; a new key is
    // remembered as seen on `line` while there is room. Once a key found no
    // room, no later key is compared: a key that comes back would be told
    // apart from a new one only while the first was remembered.
    std::size_t first_seen(std::string_view key, std::size_t line) {
        if (full()) {
            return 0;  // the later lines are not compared, as the note says
        }
        if (slots_.empty()) {
            slots_.resize(64);
        }
        const std::uint64_t h = hash_of(key);
        std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1);
        while (slots_[i].hash != 0) {
            if (slots_[i].hash == h) {
                return slots_[i].line;
            }
            i = (i + 1) & (slots_.size() - 1);
        }
        if (used_ >= compared_keys) {
            if (full_at_ == 0) {
                full_at_ = line;
            }
            return 0;
        }
        slots_[i] = {h, line};
        if (++used_ * 2 > slots_.size()) {
            grow();
        }
        return 0;
    }

    // The line `key` was first seen on, 0 when never.
    [[nodiscard]] std::size_t line_of(std::string_view key) const {
        if (slots_.empty()) {
            return 0;
        }
        const std::uint64_t h = hash_of(key);
        for (std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1); slots_[i].hash != 0;
             i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].hash == h) {
                return slots_[i].line;
            }
        }
        return 0;
    }

    // True when a key was not remembered for want of room: a key not found
    // may then have been seen all the same.
    [[nodiscard]] bool full() const { return full_at_ != 0; }
    // The first line whose key was not remembered, 0 when none.
    [[nodiscard]] std::size_t full_at() const { return full_at_; }

  private:
    struct slot {
        std::uint64_t hash = 0;  // 0: empty
        std::size_t line = 0;
    };

    static std::uint64_t hash_of(std::string_view key) {
        const std::uint64_t h = std::hash<std::string_view>{}(key);
        return h == 0 ? 1 : h;
    }

    void grow() {
        std::vector<slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const slot& s : old) {
            if (s.hash != 0) {
                std::size_t i = static_cast<std::size_t>(s.hash) & (slots_.size() - 1);
                while (slots_[i].hash != 0) {
                    i = (i + 1) & (slots_.size() - 1);
                }
                slots_[i] = s;
            }
        }
    }

    std::vector<slot> slots_;
    std::size_t used_ = 0;
    std::size_t full_at_ = 0;
};

// The whitespace-separated words of a line, up to `max`; `count` is the
// number of words in all.
struct line_words {
    static constexpr std::size_t max = 4;
    std::string_view word[max];
    std::size_t count = 0;
    bool controls = false;
};

line_words words_of(std::string_view line) {
    line_words out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && files::is_space(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < line.size() && !files::is_space(line[i])) {
            out.controls =
                out.controls || records::is_control_byte(static_cast<unsigned char>(line[i]));
            ++i;
        }
        if (out.count < line_words::max) {
            out.word[out.count] = line.substr(start, i - start);
        }
        ++out.count;
    }
    return out;
}

// How a file's lines end.
struct line_ends {
    std::size_t crlf = 0;
    std::size_t lf = 0;
    std::size_t cr = 0;
    bool last_unended = false;

    void count(std::string_view line) {
        const std::size_t n = files::line_end_size(line);
        if (n == 2) {
            ++crlf;
        } else if (n == 1) {
            ++(line.back() == '\n' ? lf : cr);
        }
        last_unended = n == 0;
    }
};

// What each data file is for, as the findings about it say.
struct data_file {
    const char* name;
    const char* created_by;  // the operation that creates it when missing
};

constexpr data_file rooms = {records::rooms_file, "a checkout"};
constexpr data_file bookings = {records::bookings_file, "a booking request"};
constexpr data_file guests = {records::register_file, "a check-in"};

// What stands under a name, as a finding says it.
const char* kind_name(const files::sys::file_status& status, bool link) {
    if (link) {
        return "a link";
    }
    if (status.folder) {
        return "a folder";
    }
    if (status.pipe) {
        return "a FIFO";
    }
    return status.device_node ? "a device" : "something other than a file";
}

// What stands under the name `path`, a link not followed, as the file layer
// sees it: 0 with `status` (and `link` for a link), ENOENT when nothing
// does, or the failure of the look.
int entry_of(const std::string& path, files::sys::file_status& status, bool& link) {
    const std::string folder = files::folder_of(path);
    const std::string name = path.substr(folder.size());
    files::sys::folder dir;
    if (const int err = files::sys::open_folder(folder.c_str(), dir)) {
        return err;
    }
    files::sys::link_status target;
    link = files::sys::link_in(dir, name.c_str(), target) == 0;
    const int err = files::sys::status_in(dir, name.c_str(), status);
    files::sys::close_folder(dir);
    return err;
}

class folder_check {
  public:
    int run() {
        files::sys::folder here;
        int err = files::sys::open_folder("", here);
        if (err == 0) {
            err = files::sys::folder_status(here, folder_);
            files::sys::close_folder(here);
        }
        if (err != 0) {
            found_.add("", whole_file, "unreadable",
                       files::io_error{".", "", files::io_step::look, err}.message());
            found_.could_not_read();
            return found_.print();
        }
        const bool linked_ok = look_at_data_files();
        if (linked_ok) {
            check_rooms();
            check_records(guests, true);
            check_records(bookings, false);
            check_left_work();
            check_file_system();
        }
        check_lock();
        check_password();
        return found_.print();
    }

  private:
    // Looks at each data file's entry: what stands there, where a link
    // goes and whether it is followed, the permission bits. False when the
    // data files cannot be found together, so that their content cannot be
    // compared.
    bool look_at_data_files() {
        files::sys::file_status seen[3];
        const data_file* files[3] = {&rooms, &bookings, &guests};
        bool* const usable[3] = {&rooms_usable_, &bookings_usable_, &guests_usable_};
        for (int i = 0; i < 3; ++i) {
            *usable[i] = look_at_entry(*files[i], seen[i]);
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = i + 1; j < 3; ++j) {
                if (*usable[i] && *usable[j] && seen[i].same_file(seen[j])) {
                    found_.add(files[j]->name, whole_file, "one file",
                               std::string(files[i]->name) + " and " + files[j]->name +
                                   " are one file; make them two files");
                    // Its lines are the other's: compared with them they
                    // would only say so again.
                    *usable[i] = false;
                }
            }
        }
        const bool all_usable = rooms_usable_ && bookings_usable_ && guests_usable_;
        if (const files::io_result problem = records::find_data_folder(where_)) {
            if (all_usable) {
                found_.add("", whole_file, "data folder", problem->message());
                return false;
            }
            // What stands in the way was named above; the files that can
            // be read are read where they are.
            where_ = {"", rooms.name, bookings.name, guests.name};
        }
        return true;
    }

    // Looks at the entry of one data file; false when it cannot be read as
    // a file.
    bool look_at_entry(const data_file& file, files::sys::file_status& out) {
        // The file is opened as every operation opens it, and made sure of
        // as a writing operation makes sure of it, so that what the
        // operations would refuse is found, in their words.
        files::open_file opened;
        if (const files::io_result err =
                opened.open(file.name, files::sys::open_mode::read, files::links::trusted)) {
            found_.add(file.name, whole_file, "refused", err->message() + remedy_for(*err));
            if (err->refused == files::refusal::none && err->step == files::io_step::open) {
                found_.could_not_read();
            }
            return false;
        }
        if (opened.missing()) {
            found_.note(file.name, whole_file, "missing",
                        std::string("missing; ") + file.created_by + " creates it");
            return false;
        }
        out = opened.status();
        const bool link = opened.met_link();
        opened.close();
        if (link) {
            note_link(file.name);
        }
        files::held_files held;
        const files::file_use use[] = {{file.name, file.name, true}};
        // A UTF-16 or UTF-32 file is named by the reader, which refuses it
        // too.
        if (const files::io_result err = held.make_sure_of(use);
            err && err->refused != files::refusal::utf16 && err->refused != files::refusal::utf32) {
            found_.add(file.name, whole_file, "not writable", err->message());
        }
        check_shared_bits(file.name, out);
        return true;
    }

    // What to do about a file the operations refuse, where there is one
    // thing to do.
    static std::string remedy_for(const files::io_error& err) {
        switch (err.refused) {
            case files::refusal::folder:
            case files::refusal::fifo:
            case files::refusal::device:
            case files::refusal::not_a_file:
                return "; put the file in its place";
            case files::refusal::foreign_link:
                return "; remove it, or let this folder's owner make it";
            default:
                break;
        }
        if (err.step == files::io_step::follow) {
            return "; put the file there or remove the link";
        }
        return "";
    }

    // Says where a link that the program follows goes.
    void note_link(const char* name) {
        files::sys::folder here;
        files::sys::link_status read;
        int err = files::sys::open_folder("", here);
        if (err == 0) {
            err = files::sys::link_in(here, name, read);
            files::sys::close_folder(here);
        }
        if (err == 0) {
            found_.note(name, whole_file, "link", "a link to " + shown(read.target));
        }
    }

    // A file in a folder that other accounts may write (a folder several
    // desks share) must let them read and write it too.
    void check_shared_bits(const char* name, const files::sys::file_status& file) {
        if (file.owner < 0) {
            return;  // no permission bits on this system
        }
        const std::uint32_t shared_by = folder_.mode & 0022;  // group and other write bits
        const bool group_out = (shared_by & 0020) != 0 && (file.mode & 0060) != 0060;
        const bool others_out = (shared_by & 0002) != 0 && (file.mode & 0006) != 0006;
        if (group_out || others_out) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.mode & 07777U));
            found_.add(name, whole_file, "shut out",
                       std::string("its mode ") + mode +
                           " keeps out the other accounts that may write this folder; chmod " +
                           (group_out ? "g+rw" : "o+rw") + " " + name);
        }
    }

    void unreadable(const char* name, int err) {
        found_.add(name, whole_file, "unreadable",
                   files::io_error{name, "", files::io_step::read, err}.message());
        found_.could_not_read();
    }

    // Streams a file and calls fn(line, number) for each line; reports
    // what the reader meets (a mark, a refusal, a failure) and how the
    // lines end. False when the file could not be read (or is missing).
    template <class F>
    bool each_line(const char* shown_name, const std::string& path, F&& fn) {
        files::line_reader reader(path.c_str());
        line_ends ends;
        std::size_t number = 0;
        for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
             chunk = reader.next_chunk()) {
            files::for_each_line(chunk, [&](std::string_view line) {
                ++number;
                ends.count(line);
                fn(line, number);
            });
        }
        if (const files::io_result& err = reader.error()) {
            if (err->refused != files::refusal::none) {
                found_.add(shown_name, whole_file, "encoding", err->message());
            } else {
                found_.add(shown_name, whole_file, "unreadable", err->message());
                found_.could_not_read();
            }
            return false;
        }
        if (reader.missing()) {
            return false;
        }
        if (reader.mark() == files::text_mark::utf8) {
            found_.note(shown_name, whole_file, "mark",
                        "begins with a UTF-8 byte-order mark, which the program keeps");
        }
        const int kinds = (ends.crlf > 0) + (ends.lf > 0) + (ends.cr > 0);
        if (kinds > 1) {
            found_.note(shown_name, whole_file, "line ends",
                        "mixed line ends (" + std::to_string(ends.crlf) + " CRLF, " +
                            std::to_string(ends.lf) + " LF, " + std::to_string(ends.cr) +
                            " CR); each line is read as it ends");
        }
        if (ends.last_unended) {
            found_.note(shown_name, number, "no line end",
                        "the last line has no line end; an append writes one before its line");
        }
        return true;
    }

    void check_word_size(const char* file, std::size_t number, std::string_view what,
                         std::string_view word) {
        if (word.size() > records::field_limit) {
            found_.add(file, number, "too long",
                       std::string(what) + " is " + std::to_string(word.size()) +
                           " bytes long, over the " + std::to_string(records::field_limit) +
                           " that an answer may have; no operation can have written it");
        }
    }

    void check_controls(const char* file, std::size_t number, const line_words& words) {
        if (words.controls) {
            found_.add(file, number, "control bytes",
                       "holds control bytes, which the listings show in caret notation (^[ for "
                       "ESC); remove them");
        }
    }

    void check_rooms() {
        if (!rooms_usable_) {
            return;
        }
        each_line(rooms.name, where_.rooms, [&](std::string_view line, std::size_t number) {
            const line_words words = words_of(line);
            check_controls(rooms.name, number, words);
            if (words.count > 1) {
                found_.note(rooms.name, number, "several rooms",
                            count_of(words.count, "room", "rooms") +
                                " on one line; each is a free room, and a rewrite puts each on a "
                                "line of its own");
            }
            for (std::size_t i = 0; i < std::min(words.count, line_words::max); ++i) {
                check_word_size(rooms.name, number, "the room", words.word[i]);
                if (const std::size_t first = free_rooms_.first_seen(words.word[i], number)) {
                    found_.add(rooms.name, number, "room twice",
                               "room " + shown(words.word[i]) + " is listed already on line " +
                                   std::to_string(first) + "; remove one of them");
                }
            }
        });
        tell_if_full(rooms.name, free_rooms_, "rooms");
    }

    // The register (`registered`) or the booking requests.
    void check_records(const data_file& file, bool registered) {
        if (!(registered ? guests_usable_ : bookings_usable_)) {
            return;
        }
        const std::string& path = registered ? where_.guests : where_.bookings;
        seen_keys lines;
        std::string key;
        each_line(file.name, path, [&](std::string_view line, std::size_t number) {
            const line_words words = words_of(line);
            if (words.count == 0) {
                found_.note(file.name, number, "blank",
                            "a blank line; the operations skip it and keep it as it stands");
                return;
            }
            check_controls(file.name, number, words);
            if (words.count != 4) {
                found_.add(file.name, number, "not four words",
                           count_of(words.count, "word", "words") +
                               ", not 4 (name, room, WiFi plan, breakfast); the operations "
                               "keep the line as it stands");
            }
            static constexpr std::string_view field_names[] = {"the name", "the room",
                                                               "the WiFi plan", "the breakfast"};
            const std::size_t fields = std::min(words.count, line_words::max);
            key.clear();
            for (std::size_t i = 0; i < fields; ++i) {
                check_word_size(file.name, number, field_names[i], words.word[i]);
                if (!lines.full()) {
                    key += words.word[i];
                    key += ' ';
                }
            }
            if (const std::size_t first = lines.full() ? 0 : lines.first_seen(key, number)) {
                found_.add(file.name, number, "same line",
                           std::string(registered ? "the same record" : "the same request") +
                               " as line " + std::to_string(first));
                return;
            }
            if (words.count < 2) {
                return;
            }
            const std::string_view name = words.word[0];
            const std::string_view room = words.word[1];
            if (registered) {
                check_registered(number, name, room);
            } else {
                check_request(number, room);
            }
        });
        tell_if_full(file.name, lines, registered ? "records" : "requests");
        if (registered) {
            tell_if_full(file.name, taken_rooms_, "rooms");
            tell_if_full(file.name, guest_names_, "names");
        }
    }

    // Says so when a comparison of `file` ran out of room.
    void tell_if_full(const char* file, const seen_keys& keys, std::string_view what) {
        if (keys.full()) {
            found_.note(file, keys.full_at(), "not compared",
                        "over " + std::to_string(compared_keys) + " different " +
                            std::string(what) + "; from this line on they were not compared");
        }
    }

    void check_registered(std::size_t number, std::string_view name, std::string_view room) {
        if (const std::size_t first = taken_rooms_.first_seen(room, number)) {
            found_.add(guests.name, number, "room taken twice",
                       "room " + shown(room) + " is taken already on line " +
                           std::to_string(first) + ": two guests in one room");
        }
        if (const std::size_t first = guest_names_.first_seen(name, number)) {
            found_.add(guests.name, number, "guest twice",
                       shown(name) + " is registered already on line " + std::to_string(first));
        }
        if (const std::size_t free_on = free_rooms_.line_of(room)) {
            found_.add(guests.name, number, "occupied and free",
                       "room " + shown(room) + " is occupied and also free in " + rooms.name +
                           " (line " + std::to_string(free_on) + "); remove it there");
        }
    }

    void check_request(std::size_t number, std::string_view room) {
        if (!rooms_usable_ || free_rooms_.full() || free_rooms_.line_of(room) != 0) {
            return;
        }
        std::string text = "a request for room " + shown(room) + ", which is not free";
        if (const std::size_t taken_on = taken_rooms_.line_of(room)) {
            text += " (" + std::string(guests.name) + " line " + std::to_string(taken_on) + ")";
        }
        found_.add(bookings.name, number, "room not free", std::move(text));
    }

    // A journal or temporaries left by an operation cut short.
    void check_left_work() {
        const std::string journal = where_.beside(records::journal_file);
        files::sys::file_status entry;
        bool link = false;
        if (const int err = entry_of(journal, entry, link); err != 0 && err != ENOENT) {
            unreadable(journal.c_str(), err);
        } else if (err == 0 && entry.regular && !link) {
            check_journal(journal);
        } else if (err == 0) {
            found_.add(journal, whole_file, "not a file",
                       journal + " is " + kind_name(entry, link) +
                           ", not a file, and the program never follows or reads it there; "
                           "remove it");
        }
        for (const char* temp :
             {records::register_temp, records::bookings_temp, records::rooms_temp}) {
            const std::string path = where_.beside(temp);
            if (entry_of(path, entry, link) == 0) {
                found_.add(path, whole_file, "temporary",
                           "left by a rewrite that was cut short; the next writing operation "
                           "removes it");
            }
        }
        if (entry_of(records::password_temp, entry, link) == 0) {
            found_.add(records::password_temp, whole_file, "temporary",
                       "left by a hotel --set-password that was cut short; the next one removes "
                       "it");
        }
    }

    void check_journal(const std::string& journal) {
        files::line_reader reader(journal.c_str());
        std::string text;
        for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
             chunk = reader.next_chunk()) {
            text += chunk;
            if (text.size() > journal_read_limit) {
                found_.add(journal, whole_file, "journal",
                           "is over " + std::to_string(journal_read_limit) +
                               " bytes long, which no journal of the program is; look at it "
                               "and remove it");
                return;
            }
        }
        if (const files::io_result& err = reader.error()) {
            found_.add(journal, whole_file, "unreadable", err->message());
            found_.could_not_read();
            return;
        }
        const records::journal_entry entry = records::parse_journal(text);
        switch (entry.found) {
            case records::journal_entry::state::whole:
                found_.add(journal, whole_file, "journal",
                           "holds " + shown(records::describe(*entry.what)) +
                               " that was cut short; the next start finishes it");
                break;
            case records::journal_entry::state::torn:
                found_.add(journal, whole_file, "journal",
                           "was cut short before its operation began; the next start removes "
                           "it");
                break;
            case records::journal_entry::state::garbage:
                found_.add(journal, whole_file, "journal",
                           "makes no sense: " + shown(entry.problem) +
                               "; every writing operation is refused until it is removed: look "
                               "at it, put the files right if need be, and remove it");
                break;
        }
    }

    void check_file_system() {
        inspect::file_system fs;
        if (inspect::file_system_of(where_.folder.c_str(), fs) != 0) {
            return;
        }
        if (!fs.locks_reach_others) {
            found_.add("", whole_file, "file system",
                       "the data files are on a " + fs.name +
                           " mount, whose locks do not reach other machines: copies of the "
                           "program on two machines can overwrite each other's work; share the "
                           "folder through NFS version 4 or SMB instead");
        } else if (fs.shared) {
            found_.note("", whole_file, "file system",
                        "the data files are on an " + fs.name +
                            " share; the lock holds across machines where the server keeps it");
        }
    }

    void check_lock() {
        const std::string lock = where_.beside(records::lock_file);
        files::sys::file_status entry;
        bool link = false;
        const int err = entry_of(lock, entry, link);
        if (err == ENOENT) {
            return;  // the first writing operation makes it
        }
        if (err != 0) {
            unreadable(lock.c_str(), err);
            return;
        }
        if (!entry.regular || link) {
            found_.add(lock, whole_file, "not a file",
                       lock + " is " + kind_name(entry, link) +
                           ", not a file, and the program never follows it; every writing "
                           "operation is refused until it is removed");
            return;
        }
        files::open_file opened;
        if (const files::io_result err =
                opened.open(lock, files::sys::open_mode::lock, files::links::never);
            err && err->code == EACCES) {
            // Every writing operation of this account would stop there.
            files::io_error denied{lock, "", files::io_step::lock, EACCES};
            denied.refused = files::refusal::lock_denied;
            found_.add(lock, whole_file, "lock denied", denied.message());
        }
        check_shared_bits(lock.c_str(), entry);
    }

    void check_password() {
        const char* const name = records::password_file;
        files::open_file opened;
        if (const files::io_result err =
                opened.open(name, files::sys::open_mode::read, files::links::trusted)) {
            found_.add(name, whole_file, "refused", err->message());
            return;
        }
        if (opened.missing()) {
            found_.add(name, whole_file, "password",
                       "missing: no password is accepted; set one with hotel --set-password");
            return;
        }
        opened.close();
        std::size_t words = 0;
        each_line(name, name, [&](std::string_view line, std::size_t number) {
            while (!line.empty()) {
                std::size_t i = 0;
                while (i < line.size() && files::is_space(line[i])) {
                    ++i;
                }
                line.remove_prefix(i);
                if (line.empty()) {
                    break;
                }
                std::size_t n = 0;
                while (n < line.size() && !files::is_space(line[n])) {
                    ++n;
                }
                check_password_word(number, ++words, line.substr(0, n));
                line.remove_prefix(n);
            }
        });
        if (words == 0) {
            found_.add(name, whole_file, "password",
                       "holds no word: no password is accepted; set one with hotel "
                       "--set-password");
        }
    }

    // One word of the password file; the word itself is never shown.
    void check_password_word(std::size_t line, std::size_t number, std::string_view word) {
        const char* const name = records::password_file;
        const std::string which = "word " + std::to_string(number);
        if (word.size() > password_word_limit) {
            found_.add(name, line, "password word",
                       which + " is over " + std::to_string(password_word_limit) +
                           " bytes long and accepts no attempt");
            return;
        }
        if (!word.starts_with(password::hashed_prefix)) {
            found_.add(name, line, "plain password",
                       which +
                           " is a plain password: whoever can read the file can log in; keep "
                           "the password hashed (hotel --set-password)");
            return;
        }
        const password::parsed_word parsed = password::parse_hashed(word);
        if (!parsed.problem.empty()) {
            found_.add(name, line, "password word",
                       which + " is a malformed hashed word (" + parsed.problem +
                           ") and accepts no attempt");
        }
    }

    finding_list found_;
    files::sys::file_status folder_;
    records::data_folder where_;
    // Whether each data file is there to be read as a file.
    bool rooms_usable_ = false;
    bool bookings_usable_ = false;
    bool guests_usable_ = false;
    seen_keys free_rooms_;
    seen_keys taken_rooms_;
    seen_keys guest_names_;
};

}  // namespace

int check_folder() {
    folder_check check;
    return check.run();
}

}  // namespace admin
