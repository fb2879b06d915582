// Check-in and checkout as the operations run them: every file as after and
// no journal left, and a checkout that finds nothing changing nothing.
#include "records/stays.h"

#include <gtest/gtest.h>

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

TEST(stays, check_in_and_checkout_leave_every_file_as_after_and_no_journal) {
    working_folder folder;
    lay_out(before);
    records::writing_folder writing;
    ASSERT_EQ(writing.open({}, never_wait, take_note), std::nullopt);

    records::check_in in(writing.where(), records::guest_record{"Carol", "103", "yes", "1GB"});
    ASSERT_EQ(in.enter(), std::nullopt);
    EXPECT_EQ(read_file("hotelnew.txt"), checked_in.guests);
    EXPECT_TRUE(fs::exists("hotel.journal"));  // until the rest is done
    ASSERT_EQ(in.finish(), std::nullopt);
    EXPECT_EQ(read_back(), checked_in);
    EXPECT_EQ(left_over(), std::vector<std::string>{});

    lay_out(before);
    records::checkout out(writing.where(), "Alice");
    ASSERT_EQ(out.find(), std::nullopt);
    EXPECT_EQ(out.records_found(), 2U);
    EXPECT_EQ(out.rooms(), (std::vector<std::string>{"201", "203"}));
    ASSERT_EQ(out.carry_out(), std::nullopt);
    EXPECT_EQ(read_back(), checked_out);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
}

TEST(stays, a_checkout_of_nobody_and_a_missing_register_change_nothing) {
    working_folder folder;
    lay_out(before);
    const records::data_folder where = here();
    {
        records::checkout out(where, "Zed");
        ASSERT_EQ(out.find(), std::nullopt);
        EXPECT_EQ(out.records_found(), 0U);
    }
    EXPECT_EQ(read_back(), before);
    EXPECT_EQ(left_over(), std::vector<std::string>{});

    fs::remove("hotelnew.txt");
    records::checkout out(where, "Alice");
    const records::stay_result failed = out.find();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->register_unopened);
    EXPECT_EQ(failed->message, "");
    EXPECT_FALSE(fs::exists("hotelnew.txt"));
}

}  // namespace
