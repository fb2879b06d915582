// Lines added at the end of a file: never merged with an unfinished line, a
// second try after a cut ending the same, and a new file made whole or not
// at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/append.h"
#include "files/error.h"
#include "files/readers.h"
#include "files/text.h"
#include "support/scratch_folder.h"

namespace {

const std::string mark(files::utf8_mark);

TEST(append_line, creates_appends_and_never_merges_with_an_unfinished_line) {
    scratch_folder folder;
    EXPECT_FALSE(files::append_line("f.txt", "one\n"));
    EXPECT_FALSE(files::append_line("f.txt", "two\n"));
    EXPECT_EQ(read_file("f.txt"), "one\ntwo\n");

    write_file("g.txt", "no break at the end");
    EXPECT_FALSE(files::append_line("g.txt", "next\n"));
    EXPECT_EQ(read_file("g.txt"), "no break at the end\nnext\n");
}

TEST(append_line, adds_a_line_end_only_where_the_last_line_has_none) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"101\r", "101\r205\n"}, {"101\r\n", "101\r\n205\n"},         {"101", "101\n205\n"},
        {mark, mark + "205\n"},  {mark + "101", mark + "101\n205\n"}, {"", "205\n"},
    };
    for (const auto& [before, after] : rows) {
        scratch_folder folder;
        write_file("rooms.txt", before);
        EXPECT_FALSE(files::append_line("rooms.txt", "205\n"));
        EXPECT_EQ(read_file("rooms.txt"), after) << testing::PrintToString(before);
    }
    std::string out;
    files::append_with_line_ends("a\nb\n\nc", "\r\n", out);
    EXPECT_EQ(out, "a\r\nb\r\n\r\nc");
}

TEST(append_line, takes_the_place_of_nul_bytes_a_crash_left_after_the_last_line) {
    // A power cut may keep an append's new size without its data. Readers
    // see no line in those bytes, and the next append writes over them;
    // NUL bytes within a line are text and stay.
    const std::string nul(5, '\0');
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"101\n" + nul, "101\n205\n"},
        {"101\r\n" + nul, "101\r\n205\n"},
        {nul + nul, "205\n"},
        {"101" + nul, "101" + nul + "\n205\n"},
    };
    for (const auto& [before, after] : rows) {
        SCOPED_TRACE(testing::PrintToString(before));
        scratch_folder folder;
        write_file("bookings.txt", before);
        std::string seen;
        files::line_reader reader("bookings.txt");
        for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
             chunk = reader.next_chunk()) {
            seen += chunk;
        }
        EXPECT_FALSE(reader.error());
        const std::size_t kept = before.find_last_not_of('\0');
        const bool line_then_nul = kept == std::string::npos || files::is_line_end(before[kept]);
        EXPECT_EQ(seen, line_then_nul ? before.substr(0, kept + 1) : before);
        EXPECT_FALSE(files::append_line("bookings.txt", "205\n"));
        EXPECT_EQ(read_file("bookings.txt"), after);
    }
}

TEST(append_line, reports_a_file_that_cannot_be_opened) {
    scratch_folder folder;
    std::filesystem::create_directory("f.txt");
    const files::io_result err = files::append_line("f.txt", "one\n");
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->refused, files::refusal::folder);
}

TEST(append_line, a_file_it_cannot_create_is_named_as_not_made) {
    scratch_folder folder;
    const files::io_result created = files::append_line("no-folder/f.txt", "one\n");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->message(), "cannot create no-folder/f.txt: No such file or directory");
}

TEST(line_append, a_second_try_finds_any_part_of_the_line_and_ends_the_same) {
    // A part of the line (or all of it) after the old length is what a try
    // cut short leaves, written with either line end; the old content's
    // last line may lack its break. A crash may also leave the new length
    // with NUL bytes for the data that did not reach the disk.
    const std::string line = "Carol 103 1GB yes\n";
    for (const std::string old : {"Alice 201 1GB yes\n", "no break at the end", ""}) {
        const std::string gap = old.empty() || old.ends_with('\n') ? "" : "\n";
        const std::string done = old + gap + line;
        for (const std::string end : {"\n", "\r\n"}) {
            const std::string tried = old + (gap.empty() ? "" : end) + "Carol 103 1GB yes" + end;
            for (std::size_t cut = old.size(); cut <= tried.size(); ++cut) {
                for (const bool nul_rest : {false, true}) {
                    scratch_folder folder;
                    write_file("f.txt", tried.substr(0, cut) +
                                            std::string(nul_rest ? tried.size() - cut : 0, '\0'));
                    files::line_append again("f.txt", static_cast<std::int64_t>(old.size()));
                    EXPECT_TRUE(again.fits(line)) << cut << (nul_rest ? ", NUL after" : "");
                    EXPECT_FALSE(again.write(line)) << cut;
                    EXPECT_EQ(read_file("f.txt"), done) << "cut after " << cut << " bytes";
                }
            }
        }
    }
}

TEST(line_append, anything_else_after_the_old_length_does_not_fit) {
    struct example {
        std::string content;
        std::int64_t old_size;
    };
    const std::vector<example> examples = {
        {"Alice 201 1GB yes\nZed 999 1GB no\n", 18},                     // another line
        {"Alice 201 1GB yes\nCarol 103 1GB yes\nx\n", 18},               // the line and more
        {"Alice 201 1GB yes\n", 30},                                     // shorter than it was
        {std::string("Alice 201 1GB yes\n\0\0Zed 9 1GB no\n", 34), 18},  // text after NULs
    };
    for (const example& e : examples) {
        scratch_folder folder;
        write_file("f.txt", e.content);
        files::line_append again("f.txt", e.old_size);
        EXPECT_FALSE(again.fits("Carol 103 1GB yes\n")) << e.content;
        EXPECT_FALSE(again.error()) << e.content;
        EXPECT_EQ(read_file("f.txt"), e.content);
    }
    // A missing file fits only an append at its very start, and is created
    // only by the write.
    scratch_folder folder;
    EXPECT_FALSE(files::line_append("f.txt", 5).fits("x\n"));
    files::line_append fresh("f.txt", 0);
    EXPECT_TRUE(fresh.fits("x\n"));
    EXPECT_FALSE(std::filesystem::exists("f.txt"));
    EXPECT_FALSE(fresh.write("x\n"));
    EXPECT_EQ(read_file("f.txt"), "x\n");
}

TEST(create_file, makes_a_new_file_whole_and_never_replaces_one) {
    scratch_folder folder;
    EXPECT_FALSE(files::create_file("j.txt", "all of it\n"));
    EXPECT_EQ(read_file("j.txt"), "all of it\n");
    const files::io_result err = files::create_file("j.txt", "other\n");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, EEXIST);
    EXPECT_FALSE(err->whole_left);
    EXPECT_EQ(read_file("j.txt"), "all of it\n");

    EXPECT_FALSE(files::remove_file("j.txt"));
    EXPECT_FALSE(std::filesystem::exists("j.txt"));
    EXPECT_FALSE(files::remove_file("j.txt"));  // nothing there is no failure
}

}  // namespace
