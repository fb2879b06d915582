// The writing operations under every failing call, every short transfer and
// a power cut at every call, through the file layer's seam (files/system.h),
// in this process and on every system: the append of a booking request,
// the replacement of the free-room file, check-in and checkout with their
// journal, and the recovery of a check-in cut short. After each run, and
// the recovery at the next start, every data file is as before or every
// one as after, nothing is left over, and what the run reported is true.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/append.h"
#include "files/faulty_system.h"
#include "files/system.h"
#include "records/file_names.h"
#include "records/journal.h"
#include "records/recovery.h"
#include "records/rewrite.h"
#include "records/stays.h"
#include "records/writing_folder.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using fault = faulty_system::fault;

struct data_files {
    std::string rooms, bookings, guests;

    bool operator==(const data_files&) const = default;
};

std::ostream& operator<<(std::ostream& out, const data_files& f) {
    return out << "rooms {" << f.rooms << "} bookings {" << f.bookings << "} guests {" << f.guests
               << "}";
}

const data_files before = {"101\n102\n103\n104\n",
                           "Carol 103 1GB yes\nDave 104 5GB no\nCarol 102 5GB no\n",
                           "Alice 201 1GB yes\nBob 202 5GB no\nAlice 203 5GB yes\n"};
const data_files requested = {before.rooms, before.bookings + "Eve 105 1GB no\n", before.guests};
const data_files room_taken = {"101\n102\n104\n", before.bookings, before.guests};
const data_files checked_in = {"101\n102\n104\n", "Dave 104 5GB no\n",
                               before.guests + "Carol 103 1GB yes\n"};
const data_files checked_out = {before.rooms + "201\n203\n", before.bookings, "Bob 202 5GB no\n"};

// A file as these tests compare it: the lines this system writes end in
// "\r\n" on Windows.
std::string lines_of(const char* name) {
    std::string text = read_file(name);
    std::string out;
    for (const char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

data_files read_back() {
    return {lines_of(records::rooms_file), lines_of(records::bookings_file),
            lines_of(records::register_file)};
}

void never_wait() {}
void ignore(std::string_view /*note*/) {}

// What an operation said of itself.
enum class report { done, not_made, other };

// The operations, each as the dialogue runs it; each starts by taking hold
// of the folder, which finishes what an earlier run left.
report book() {
    records::writing_folder folder;
    if (folder.open({&records::data_folder::bookings}, never_wait, ignore)) {
        return report::not_made;
    }
    return files::append_line(folder.where().bookings.c_str(), "Eve 105 1GB no\n") ? report::other
                                                                                   : report::done;
}

report take_room() {
    const files::io_result err =
        records::drop_room(records::rooms_file, records::rooms_temp, "103");
    if (!err) {
        return report::done;
    }
    // Only the sync of the folder comes after the rename.
    const bool replaced = err->step == files::io_step::sync && err->through == ".";
    return replaced ? report::other : report::not_made;
}

report of(const records::stay_result& failed) {
    if (!failed) {
        return report::done;
    }
    // A failure before the journal was written tells no fate: nothing was
    // changed then either.
    const files::fate became = failed->became;
    return became == files::fate::not_made || became == files::fate::none ? report::not_made
                                                                          : report::other;
}

report check_in() {
    records::writing_folder folder;
    if (folder.open({&records::data_folder::guests, &records::data_folder::bookings,
                     &records::data_folder::rooms},
                    never_wait, ignore)) {
        return report::not_made;
    }
    records::check_in stay(folder, records::guest_record{"Carol", "103", "yes", "1GB"});
    if (const records::stay_result failed = stay.enter()) {
        return of(failed);
    }
    return of(stay.finish()) == report::done ? report::done : report::other;
}

report check_out() {
    records::writing_folder folder;
    if (folder.open({&records::data_folder::guests, &records::data_folder::rooms}, never_wait,
                    ignore)) {
        return report::not_made;
    }
    records::checkout stay(folder, "Alice");
    if (const records::stay_result failed = stay.find()) {
        return of(failed);
    }
    return of(stay.carry_out());
}

report recover() {
    return records::tidy_up(never_wait, ignore) ? report::other : report::done;
}

struct operation {
    const char* name;
    std::function<report()> run;
    data_files after;
    std::string journal;  // laid out with the files: an operation cut short
};

const std::vector<operation>& operations() {
    static const std::vector<operation> all = {
        {"the append of a booking request", book, requested, ""},
        {"the replacement of the free-room file", take_room, room_taken, ""},
        {"a check-in", check_in, checked_in, ""},
        {"a checkout", check_out, checked_out, ""},
        {"the recovery of a check-in cut short", recover, checked_in,
         records::journal_text(records::check_in_intent{
             "Carol 103 1GB yes", static_cast<std::int64_t>(before.guests.size())})},
    };
    return all;
}

void lay_out(const operation& op) {
    write_file(records::rooms_file, before.rooms);
    write_file(records::bookings_file, before.bookings);
    write_file(records::register_file, before.guests);
    if (!op.journal.empty()) {
        write_file(records::journal_file, op.journal);
    }
}

std::vector<std::string> left_over() {
    std::vector<std::string> found;
    for (const char* name : {records::journal_file, records::register_temp, records::bookings_temp,
                             records::rooms_temp}) {
        if (fs::exists(name)) {
            found.emplace_back(name);
        }
    }
    return found;
}

// Runs `op` with `kind` armed at each call in turn, until a run ends before
// the armed call comes, and checks each run with `check`.
template <class Check>
void at_every_call(const operation& op, fault kind, Check check) {
    for (unsigned long n = 1;; ++n) {
        ASSERT_LT(n, 5000U) << op.name << ": the calls never end";
        scratch_folder folder;
        lay_out(op);
        faulty_system faults;
        faults.arm(kind, n, kind == fault::fail && n % 2 == 0 ? ENOSPC : EIO);
        report said = report::other;
        {
            const files::sys::system_scope scope(faults);
            said = op.run();
        }
        if (!faults.struck()) {
            EXPECT_EQ(said, report::done) << op.name << " without a fault";
            EXPECT_EQ(read_back(), op.after) << op.name << " without a fault";
            return;
        }
        const std::string where = std::string(op.name) + ", call " + std::to_string(n);
        check(faults, said, where);
    }
}

// The next start finishes what a run left: then the files are all as
// before or all as after, and nothing is left over.
data_files after_the_next_start(const operation& op, const std::string& where) {
    EXPECT_EQ(records::tidy_up(never_wait, ignore), std::nullopt) << where;
    const data_files found = read_back();
    EXPECT_TRUE(found == before || found == op.after) << where << ": " << found;
    EXPECT_EQ(left_over(), std::vector<std::string>{}) << where;
    return found;
}

TEST(stays_under_faults, every_failing_call_leaves_all_as_before_or_all_as_after) {
    for (const operation& op : operations()) {
        at_every_call(op, fault::fail, [&](faulty_system&, report said, const std::string& where) {
            if (said == report::not_made && op.journal.empty()) {
                // Not made means nothing to finish and no temporary left. (A
                // journal that failed half-way is left today, for the next
                // start to remove as cut short.)
                EXPECT_EQ(read_back(), before) << where << ": said not made";
                std::vector<std::string> left = left_over();
                std::erase(left, records::journal_file);
                EXPECT_EQ(left, std::vector<std::string>{}) << where << ": said not made";
            }
            const data_files found = after_the_next_start(op, where);
            if (said == report::done) {
                EXPECT_EQ(found, op.after) << where << ": said done";
            }
        });
    }
}

TEST(stays_under_faults, a_short_transfer_anywhere_changes_nothing_of_the_outcome) {
    for (const operation& op : operations()) {
        at_every_call(op, fault::short_transfer,
                      [&](faulty_system&, report said, const std::string& where) {
                          EXPECT_EQ(said, report::done) << where;
                          EXPECT_EQ(read_back(), op.after) << where;
                          EXPECT_EQ(left_over(), std::vector<std::string>{}) << where;
                      });
    }
}

TEST(stays_under_faults, a_power_cut_at_any_call_is_finished_or_undone_at_the_next_start) {
    for (const operation& op : operations()) {
        at_every_call(op, fault::power_cut,
                      [&](faulty_system& faults, report, const std::string& where) {
                          faults.lose_what_was_not_synced();
                          (void)after_the_next_start(op, where);
                      });
    }
}

}  // namespace
