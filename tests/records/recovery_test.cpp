// The recovery at a start: a check-in or checkout cut short carried through
// from wherever it stopped, a journal cut short removed, one that does not
// fit the files left alone with the files, and a folder with nothing left
// untouched, and a reader opened only once what was cut short is finished.
#include "records/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/readers.h"
#include "records/journal.h"
#include "records/stays_fixture.h"
#include "records/writing_folder.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace stays_fixture;

// Each example lays out the data files as an interruption would leave them, adds the journal of
// the operation, and expects one recovery to reach the finished state. The stages follow the order
// of the work: a check-in adds its line to the register and then withdraws requests, a checkout
// replaces the register and then gives back the rooms.
TEST(finish_left_work, carries_an_operation_through_from_wherever_it_was_cut_short) {
    struct example {
        const char* where;
        records::intent what;
        data_files left;
        data_files after;
    };
    // The three texts of a data_files are rooms, bookings and guests, in that order. Partial
    // appends are the delicate cases: with "201\n2" already added to the rooms, simply appending
    // both rooms again would leave 201 twice and a broken line between them.
    const std::vector<example> examples = {
        {"check-in, journal written", carol, before, checked_in},
        {"check-in, a part of the line",
         carol,
         {before.rooms, before.bookings, before.guests + "Carol 10"},
         checked_in},
        {"check-in, the line in",
         carol,
         {before.rooms, before.bookings, checked_in.guests},
         checked_in},
        {"check-in, requests withdrawn",
         carol,
         {before.rooms, checked_in.bookings, checked_in.guests},
         checked_in},
        {"check-in, all done", carol, checked_in, checked_in},
        {"checkout, journal written", alice, before, checked_out},
        {"checkout, register replaced",
         alice,
         {before.rooms, before.bookings, checked_out.guests},
         checked_out},
        {"checkout, a part of the rooms",
         alice,
         {before.rooms + "201\n2", before.bookings, checked_out.guests},
         checked_out},
        {"checkout, all done", alice, checked_out, checked_out},
    };
    for (const example& e : examples) {
        scratch_folder folder;
        lay_out(e.left);
        write_file("hotel.journal", records::journal_text(e.what));
        write_file("tmp1.txt", "Carol 103 1GB yes\n");  // a rewrite that was cut short
        // The notes are shared by the tests and gather what take_note is told, so they are emptied
        // before each run that is to be checked.
        notes.clear();
        // An empty result means that nothing failed.
        EXPECT_EQ(records::finish_left_work(here(), take_note), std::nullopt) << e.where;
        EXPECT_EQ(read_back(), e.after) << e.where;
        // Neither the journal nor the temporary file may remain, or the next start would find work
        // again.
        EXPECT_EQ(left_over(), std::vector<std::string>{}) << e.where;
        // The note is expected once in each example, even where the data files were already
        // complete and just the journal remained.
        EXPECT_EQ(notes, std::vector<std::string>{"finished " + records::describe(e.what) +
                                                  " that was cut short"})
            << e.where;
    }
}

TEST(finish_left_work, removes_a_journal_cut_short_and_changes_nothing_else) {
    scratch_folder folder;
    lay_out(before);
    const std::string text = records::journal_text(carol);
    // The last three bytes belong to the end line, so the record line is whole but the journal
    // does not count as such. The data files must stay as they were, since an operation begins
    // after its journal is complete.
    write_file("hotel.journal", text.substr(0, text.size() - 3));
    notes.clear();
    EXPECT_EQ(records::finish_left_work(here(), take_note), std::nullopt);
    EXPECT_EQ(read_back(), before);
    EXPECT_FALSE(fs::exists("hotel.journal"));
    EXPECT_EQ(notes, std::vector<std::string>{
                         "removed hotel.journal, which was cut short before its operation began"});
}

TEST(finish_left_work, never_half_applies_a_journal_that_makes_no_sense_or_does_not_fit) {
    // This ending is shared by the expected messages, so a change of its wording in the recovery
    // needs a change just here.
    const std::string left_alone =
        "; it and the data files are left as they are, and nothing is written until it is removed";
    using files::io_kind;
    struct example {
        std::string journal;
        data_files left;
        io_kind kind;
        std::string problem;
    };
    // Garbled journals fail on their own text, misfits read well but contradict a data file. A
    // length one byte too high is a misfit, and so is a tail that is not a beginning of what the
    // operation appends: "Zed 9 x y\n" is refused where "Carol 10" was carried through above. A
    // long line is quoted by its first 40 bytes, "record " and 33 letters, followed by dots.
    const std::vector<example> examples = {
        {"hotel journal\nbooking\nend 22\n", before, io_kind::garbled,
         "hotel.journal makes no sense: line 2 is \"booking\" where \"check-in\" or \"checkout\" "
         "belongs" +
             left_alone},
        {records::journal_text(records::check_in_intent{carol.record, carol.register_length + 1}),
         before, io_kind::misfit,
         "hotel.journal holds the check-in of Carol (room 103), which does not fit hotelnew.txt" +
             left_alone},
        {records::journal_text(carol),
         {before.rooms, before.bookings, before.guests + "Zed 9 x y\n"},
         io_kind::misfit,
         "hotel.journal holds the check-in of Carol (room 103), which does not fit hotelnew.txt" +
             left_alone},
        {records::journal_text(alice),
         {before.rooms + "999\n", before.bookings, before.guests},
         io_kind::misfit,
         "hotel.journal holds the checkout of Alice (rooms 201 203), which does not fit rooms.txt" +
             left_alone},
        // Fields the dialogue never stores: longer than 19 bytes.
        {records::journal_text(records::check_in_intent{std::string(100000, 'M') + " 103 1GB yes",
                                                        carol.register_length}),
         before, io_kind::garbled,
         "hotel.journal makes no sense: line 4 is \"record " + std::string(33, 'M') +
             "...\" where the record line belongs" + left_alone},
        {records::journal_text(
             records::checkout_intent{"Alice", alice.rooms_length, {"201", std::string(20, '2')}}),
         before, io_kind::garbled,
         "hotel.journal makes no sense: line 6 is \"room " + std::string(20, '2') +
             "\" where a room belongs" + left_alone},
    };
    for (const example& e : examples) {
        scratch_folder folder;
        lay_out(e.left);
        write_file("hotel.journal", e.journal);
        write_file("tmp.txt", "left\n");
        notes.clear();
        const files::io_result failed = records::finish_left_work(here(), take_note);
        // The result holds a value when something failed; the assertion guards the accesses
        // through it below.
        ASSERT_TRUE(failed) << e.problem;
        EXPECT_EQ(failed->kind, e.kind) << e.problem;
        EXPECT_EQ(failed->became, files::fate::left_alone) << e.problem;
        EXPECT_EQ(said(failed), e.problem);
        EXPECT_EQ(read_back(), e.left) << e.problem;
        EXPECT_EQ(read_file("hotel.journal"), e.journal);
        // Even the temporary file stays, which a successful recovery would have removed: after a
        // refusal the folder is left as it was found.
        EXPECT_EQ(read_file("tmp.txt"), "left\n");
        EXPECT_TRUE(notes.empty());

        // Nothing is written while it is there.
        records::writing_folder writing;
        // Opening the folder for writing meets the same journal and has to fail with the same
        // message, not go on beside it.
        EXPECT_EQ(said(writing.open({}, never_wait, take_note)), e.problem);
        EXPECT_EQ(read_back(), e.left);
    }
}

TEST(tidy_up, leaves_a_folder_with_nothing_left_alone_and_takes_no_lock) {
    scratch_folder folder;
    lay_out(before);
    notes.clear();
    // With no journal and no temporary file there is nothing to do, so no lock file may appear.
    EXPECT_EQ(records::tidy_up(never_wait, take_note), std::nullopt);
    EXPECT_FALSE(fs::exists("hotel.lock"));

    write_file("tmp2.txt", "103\n");
    // A leftover temporary file is reason enough to take the lock. The file goes, the lock file
    // remains, and no note is made, because no operation was finished or given up.
    EXPECT_EQ(records::tidy_up(never_wait, take_note), std::nullopt);
    EXPECT_FALSE(fs::exists("tmp2.txt"));
    EXPECT_TRUE(fs::exists("hotel.lock"));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(read_back(), before);
}

// Everything the reader gives until the end of the file.
std::string read_through(files::line_reader& reader) {
    std::string text;
    // An empty chunk marks the end of the file. Each chunk is a view, so it is copied into the
    // text before the next one is asked for.
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        text += chunk;
    }
    return text;
}

// A reader never sees the half state of an operation cut short: the journal
// beside the file, or beside the file a link leads to, is carried through
// before the file is read; without a journal nothing is locked.
TEST(open_finished, reads_the_finished_state_and_locks_nothing_without_a_journal) {
    // The second round keeps the real files in "desk" and reaches them through links in the
    // working folder. The journal and the lock then belong in "desk", beside the real files,
    // although the reader is given the plain name.
    for (const bool through_links : {false, true}) {
        SCOPED_TRACE(through_links ? "through links" : "in the working folder");
        scratch_folder folder;
        const fs::path data = through_links ? fs::path("desk") : fs::path(".");
        if (through_links) {
            fs::create_directory(data);
            for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
                // The target is relative to the folder that holds the link, here the working
                // folder. The links are made before their targets exist; the writes below create
                // those.
                fs::create_symlink(data / name, name);
            }
        }
        write_file((data / "rooms.txt").string(), before.rooms);
        write_file((data / "bookings.txt").string(), before.bookings);
        write_file((data / "hotelnew.txt").string(), before.guests);
        notes.clear();

        // One reader serves both openings, so the second call also shows that a reader already
        // open is replaced.
        std::optional<files::line_reader> reader;
        EXPECT_EQ(records::open_finished(reader, "bookings.txt", never_wait, take_note),
                  std::nullopt);
        ASSERT_TRUE(reader.has_value());
        EXPECT_EQ(read_through(*reader), before.bookings);
        EXPECT_FALSE(fs::exists(data / "hotel.lock"));
        EXPECT_TRUE(notes.empty());

        // Cut short after its record line.
        write_file((data / "hotelnew.txt").string(), checked_in.guests);
        // The register already has Carol's line while the bookings are still the old ones, which
        // is the half state a reader must not see.
        write_file((data / "hotel.journal").string(), records::journal_text(carol));
        EXPECT_EQ(records::open_finished(reader, "bookings.txt", never_wait, take_note),
                  std::nullopt);
        // The test did not touch the bookings after the first reading, so the new text can come
        // just from the recovery, which must have run before the file was opened.
        EXPECT_EQ(read_through(*reader), checked_in.bookings);
        EXPECT_FALSE(fs::exists(data / "hotel.journal"));
        EXPECT_EQ(notes.size(), 1U);
        EXPECT_EQ(read_back(), checked_in);
    }
}

}  // namespace
