#include "records/rewrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/record.h"
#include "temp_folder.h"

namespace {

TEST(drop_records, drops_every_record_of_the_name_and_gives_back_each_room_once) {
    temp_folder folder;
    write_file("bookings.txt",
               "alice 103 1GB yes\nbob   102 5GB no\nalice 101 1GB no\nAlice 104 1GB yes\n"
               "alice 103 5GB yes\n\nalice\n");
    records::drop_records drop("bookings.txt", "tmp1.txt");
    ASSERT_TRUE(drop.file_opened());
    const records::dropped_records gone = drop.copy("alice");
    EXPECT_EQ(gone.count, 4U);
    EXPECT_EQ(gone.rooms, (std::vector<std::string>{"103", "101"}));
    EXPECT_FALSE(drop.replace());
    EXPECT_EQ(read_file("bookings.txt"), "bob 102 5GB no\nAlice 104 1GB yes\n\n");
    EXPECT_FALSE(std::filesystem::exists("tmp1.txt"));
}

TEST(drop_records, refuses_an_empty_name) {
    temp_folder folder;
    write_file("bookings.txt", "alice 101 1GB yes\n\n");
    records::drop_records drop("bookings.txt", "tmp1.txt");
    EXPECT_DEATH((void)drop.copy(""), "empty");
}

TEST(drop_records, a_missing_file_stays_missing) {
    temp_folder folder;
    records::drop_records drop("bookings.txt", "tmp1.txt");
    EXPECT_FALSE(drop.file_opened());
    EXPECT_TRUE(drop.file_missing());
    EXPECT_EQ(drop.copy("alice").count, 0U);
    EXPECT_FALSE(drop.replace());
    EXPECT_FALSE(std::filesystem::exists("bookings.txt"));
    EXPECT_FALSE(std::filesystem::exists("tmp1.txt"));
}

TEST(drop_room, drops_the_room_everywhere_and_leaves_one_room_a_line) {
    temp_folder folder;
    write_file("rooms.txt", "101 102\n\n101\t0101\n205");
    EXPECT_FALSE(records::drop_room("rooms.txt", "tmp2.txt", "101"));
    EXPECT_EQ(read_file("rooms.txt"), "102\n0101\n205\n");
    EXPECT_FALSE(std::filesystem::exists("tmp2.txt"));
}

}  // namespace
