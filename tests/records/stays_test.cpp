// Check-in and checkout as the operations run them: every file as after and
// no journal left, a checkout that finds nothing changing nothing, and no
// stay on a folder that is not held.
#include "records/stays.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "records/record.h"
#include "records/stays_fixture.h"
#include "records/writing_folder.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace stays_fixture;

// Both stays run under one hold of the folder: it is opened once and passed to each. The files are
// laid out again in between, so that the checkout starts from `before` and not from what the
// check-in left.
TEST(stays, check_in_and_checkout_leave_every_file_as_after_and_no_journal) {
    scratch_folder folder;
    lay_out(before);
    records::writing_folder writing;
    ASSERT_EQ(writing.open({}, never_wait, take_note), std::nullopt);

    // The initialiser gives "yes" before "1GB", while the register line comes out as "Carol 103
    // 1GB yes".
    records::check_in in(writing, records::guest_record{"Carol", "103", "yes", "1GB"});
    ASSERT_EQ(in.enter(), std::nullopt);
    EXPECT_EQ(read_file("hotelnew.txt"), checked_in.guests);
    EXPECT_TRUE(fs::exists("hotel.journal"));  // until the rest is done
    ASSERT_EQ(in.finish(), std::nullopt);
    EXPECT_EQ(read_back(), checked_in);
    EXPECT_EQ(left_over(), std::vector<std::string>{});

    lay_out(before);
    records::checkout out(writing, "Alice");
    ASSERT_EQ(out.find(), std::nullopt);
    EXPECT_EQ(out.records_found(), 2U);
    EXPECT_EQ(out.rooms(), (std::vector<std::string>{"201", "203"}));
    ASSERT_EQ(out.carry_out(), std::nullopt);
    EXPECT_EQ(read_back(), checked_out);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
}

TEST(stays, a_checkout_of_nobody_and_a_missing_register_change_nothing) {
    scratch_folder folder;
    lay_out(before);
    records::writing_folder writing;
    ASSERT_EQ(writing.open({}, never_wait, take_note), std::nullopt);
    const records::data_folder& where = writing.where();
    {
        records::checkout out(writing, "Zed");
        // Finding nobody is no failure: find() still returns nullopt, and only the count of 0
        // tells the case apart.
        ASSERT_EQ(out.find(), std::nullopt);
        EXPECT_EQ(out.records_found(), 0U);
    }
    EXPECT_EQ(read_back(), before);
    EXPECT_EQ(left_over(), std::vector<std::string>{});

    // The register goes after the folder was opened, so the failure has to come from find()
    // itself.
    fs::remove("hotelnew.txt");
    records::checkout out(writing, "Alice");
    const records::stay_result failed = out.find();
    // This has to be fatal, since the lines below dereference `failed`.
    ASSERT_TRUE(failed);
    EXPECT_TRUE(records::register_unopened(where, *failed));
    EXPECT_EQ(failed->code, ENOENT);
    EXPECT_FALSE(fs::exists("hotelnew.txt"));
}

#ifndef NDEBUG
// Each statement under EXPECT_DEATH runs in a child process, whose stderr must contain "held".
// This process lives on to compare the files.
TEST(stays, are_never_begun_on_a_folder_that_is_not_held) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scratch_folder folder;
    lay_out(before);
    records::writing_folder unopened;
    EXPECT_DEATH(records::checkout(unopened, "Alice"), "held");
    EXPECT_DEATH(records::check_in(unopened, records::guest_record{"Carol", "103", "yes", "1GB"}),
                 "held");
    EXPECT_EQ(read_back(), before);
}
#endif

}  // namespace
