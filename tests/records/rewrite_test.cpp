/*
 * Rewrites files through a temporary file and checks what is left in them. A drop_records is
 * opened on a file, copy() writes the lines to keep and reports the dropped ones, and replace()
 * then puts the result in place of the file; drop_room does its work in one call. In both, a false
 * result means that nothing failed. The tests look at the bytes left behind, including line ends
 * and the mark.
 */
#include "records/rewrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/system.h"
#include "files/text.h"
#include "records/record.h"
#include "support/scratch_folder.h"

namespace {

const std::string mark(files::utf8_mark);

TEST(drop_records, drops_every_record_of_the_name_and_gives_back_each_room_once) {
    scratch_folder folder;
    write_file("bookings.txt",
               "alice 103 1GB yes\nbob   102 5GB no\nalice 101 1GB no\nAlice 104 1GB yes\n"
               "alice 103 5GB yes\n\nalice\n");
    records::drop_records drop("bookings.txt", "tmp1.txt");
    ASSERT_TRUE(drop.file_opened());
    const records::dropped_records gone = drop.copy("alice");
    // Four records go, but 103 stands in two of them and the last has no room, so two rooms come
    // back, in the order first met. "Alice" stays because case counts.
    EXPECT_EQ(gone.count, 4U);
    EXPECT_EQ(gone.rooms, (std::vector<std::string>{"103", "101"}));
    EXPECT_FALSE(drop.replace());
    EXPECT_EQ(read_file("bookings.txt"), "bob 102 5GB no\nAlice 104 1GB yes\n\n");
    EXPECT_FALSE(std::filesystem::exists("tmp1.txt"));
}

TEST(drop_records, refuses_an_empty_name) {
    scratch_folder folder;
    // The blank line has an empty first word, so an empty name would match it.
    write_file("bookings.txt", "alice 101 1GB yes\n\n");
    records::drop_records drop("bookings.txt", "tmp1.txt");
    EXPECT_DEATH((void)drop.copy(""), "empty");
}

TEST(drop_records, a_missing_file_stays_missing) {
    scratch_folder folder;
    records::drop_records drop("bookings.txt", "tmp1.txt");
    EXPECT_FALSE(drop.file_opened());
    EXPECT_TRUE(drop.file_missing());
    // Copying and replacing are still allowed without a file: they drop nothing, report no failure
    // and must not create one.
    EXPECT_EQ(drop.copy("alice").count, 0U);
    EXPECT_FALSE(drop.replace());
    EXPECT_FALSE(std::filesystem::exists("bookings.txt"));
    EXPECT_FALSE(std::filesystem::exists("tmp1.txt"));
}

TEST(drop_records, keeps_each_kept_line_with_its_own_line_end_and_the_mark) {
    struct row {
        std::string before, name, after;
    };
    // A lone "\r" ends a line as well, so the first file has three records. The mark is not part
    // of the first name: "alice" right after it is dropped and the mark kept, even if nothing else
    // remains. Kept lines get single blanks between their words, also when no record is dropped.
    const std::vector<row> rows = {
        {"bob 102 1GB no\rcarol 103 1GB no\rdave 104 5GB yes\r", "bob",
         "carol 103 1GB no\rdave 104 5GB yes\r"},
        {"a 1 x y\r\nb 2 x y\nc 3 x y\rb 5 x y\r\nd 4   x y", "b", "a 1 x y\r\nc 3 x y\rd 4 x y"},
        {mark + "alice 101 1GB yes\r\nbob 102 5GB no\r\nalice 103 1GB no\r\n", "alice",
         mark + "bob 102 5GB no\r\n"},
        {mark + "alice 101 1GB yes\n", "alice", mark},
        {mark, "alice", mark},
        {"bob   102\t1GB no\r\ncarol 103 1GB no\r", "alice",
         "bob 102 1GB no\r\ncarol 103 1GB no\r"},
    };
    for (const row& r : rows) {
        scratch_folder folder;
        write_file("hotelnew.txt", r.before);
        records::drop_records drop("hotelnew.txt", "tmp.txt");
        (void)drop.copy(r.name);
        EXPECT_FALSE(drop.replace());
        EXPECT_EQ(read_file("hotelnew.txt"), r.after) << testing::PrintToString(r.before);
    }
}

TEST(drop_room, drops_the_room_everywhere_and_leaves_one_room_a_line) {
    scratch_folder folder;
    // Rooms are compared as whole words, so 0101 survives the dropping of 101. Blank lines vanish,
    // and 205 gains the line end it lacked.
    write_file("rooms.txt", "101 102\n\n101\t0101\n205");
    EXPECT_FALSE(records::drop_room("rooms.txt", "tmp2.txt", "101"));
    EXPECT_EQ(read_file("rooms.txt"), "102\n0101\n205\n");
    EXPECT_FALSE(std::filesystem::exists("tmp2.txt"));

    // The rooms a rewrite writes end as this system ends its lines; a mark
    // stays.
    write_file("rooms.txt", mark + "101\r102\r\n101\n205");
    EXPECT_FALSE(records::drop_room("rooms.txt", "tmp2.txt", "101"));
    const std::string end(files::sys::line_end);
    EXPECT_EQ(read_file("rooms.txt"), mark + "102" + end + "205" + end);
}

}  // namespace
