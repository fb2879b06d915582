// The recovery at a start: a check-in or checkout cut short carried through
// from wherever it stopped, a journal cut short removed, one that does not
// fit the files left alone with the files, and a folder with nothing left
// untouched.
#include "records/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/journal.h"
#include "records/stays_fixture.h"
#include "records/writing_folder.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace stays_fixture;

TEST(finish_left_work, carries_an_operation_through_from_wherever_it_was_cut_short) {
    struct example {
        const char* where;
        records::intent what;
        data_files left;
        data_files after;
    };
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
        notes.clear();
        EXPECT_EQ(records::finish_left_work(here(), take_note), std::nullopt) << e.where;
        EXPECT_EQ(read_back(), e.after) << e.where;
        EXPECT_EQ(left_over(), std::vector<std::string>{}) << e.where;
        EXPECT_EQ(notes, std::vector<std::string>{"finished " + records::describe(e.what) +
                                                  " that was cut short"})
            << e.where;
    }
}

TEST(finish_left_work, removes_a_journal_cut_short_and_changes_nothing_else) {
    scratch_folder folder;
    lay_out(before);
    const std::string text = records::journal_text(carol);
    write_file("hotel.journal", text.substr(0, text.size() - 3));
    notes.clear();
    EXPECT_EQ(records::finish_left_work(here(), take_note), std::nullopt);
    EXPECT_EQ(read_back(), before);
    EXPECT_FALSE(fs::exists("hotel.journal"));
    EXPECT_EQ(notes, std::vector<std::string>{
                         "removed hotel.journal, which was cut short before its operation began"});
}

TEST(finish_left_work, never_half_applies_a_journal_that_makes_no_sense_or_does_not_fit) {
    const std::string left_alone =
        "; it and the data files are left as they are, and nothing is written until it is removed";
    using files::io_kind;
    struct example {
        std::string journal;
        data_files left;
        io_kind kind;
        std::string problem;
    };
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
    };
    for (const example& e : examples) {
        scratch_folder folder;
        lay_out(e.left);
        write_file("hotel.journal", e.journal);
        write_file("tmp.txt", "left\n");
        notes.clear();
        const files::io_result failed = records::finish_left_work(here(), take_note);
        ASSERT_TRUE(failed) << e.problem;
        EXPECT_EQ(failed->kind, e.kind) << e.problem;
        EXPECT_EQ(failed->became, files::fate::left_alone) << e.problem;
        EXPECT_EQ(said(failed), e.problem);
        EXPECT_EQ(read_back(), e.left) << e.problem;
        EXPECT_EQ(read_file("hotel.journal"), e.journal);
        EXPECT_EQ(read_file("tmp.txt"), "left\n");
        EXPECT_TRUE(notes.empty());

        // Nothing is written while it is there.
        records::writing_folder writing;
        EXPECT_EQ(said(writing.open({}, never_wait, take_note)), e.problem);
        EXPECT_EQ(read_back(), e.left);
    }
}

TEST(tidy_up, leaves_a_folder_with_nothing_left_alone_and_takes_no_lock) {
    scratch_folder folder;
    lay_out(before);
    notes.clear();
    EXPECT_EQ(records::tidy_up(never_wait, take_note), std::nullopt);
    EXPECT_FALSE(fs::exists("hotel.lock"));

    write_file("tmp2.txt", "103\n");
    EXPECT_EQ(records::tidy_up(never_wait, take_note), std::nullopt);
    EXPECT_FALSE(fs::exists("tmp2.txt"));
    EXPECT_TRUE(fs::exists("hotel.lock"));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(read_back(), before);
}

}  // namespace
