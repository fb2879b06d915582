/*
 * Checks how a line of a guest file is split, rewritten, searched for and written. display_read
 * gives views into the line it was handed, and append_rewritten joins the first three words with
 * single blanks while the rest keeps its bytes. The search reports whole lines around a key, and
 * guest_record goes the other way, from fields to a line, with a limit on their size.
 */
#include "records/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/scan.h"

namespace {

TEST(display_read, splits_three_words_and_keeps_the_rest_of_the_line) {
    struct row {
        std::string line, name, room, wifi, rest;
        std::size_t line_end;
    };
    // The rest starts at the byte right after the third word, so it keeps its leading blanks and
    // the line end. line_end says how many of its last bytes are that line end: 0 at the end of a
    // file, 2 for "\r\n", 1 for a lone "\n" or "\r".
    const std::vector<row> rows = {
        {"alice 101 1GB yes\n", "alice", "101", "1GB", " yes\n", 1},
        {"  alice\t101   1GB  yes please\n", "alice", "101", "1GB", "  yes please\n", 1},
        {"alice 101 1GB yes", "alice", "101", "1GB", " yes", 0},
        {"alice 101 1GB\n", "alice", "101", "1GB", "\n", 1},
        {"alice 101\n", "alice", "101", "", "\n", 1},
        {"alice\n", "alice", "", "", "\n", 1},
        {"alice 101 1GB yes\r\n", "alice", "101", "1GB", " yes\r\n", 2},
        {"alice 101 1GB yes\r", "alice", "101", "1GB", " yes\r", 1},
        {"alice\r\n", "alice", "", "", "\r\n", 2},
    };
    for (const row& r : rows) {
        const auto v = records::display_read(r.line);
        ASSERT_TRUE(v.has_value()) << r.line;
        EXPECT_EQ(v->name, r.name) << r.line;
        EXPECT_EQ(v->room, r.room) << r.line;
        EXPECT_EQ(v->wifi, r.wifi) << r.line;
        EXPECT_EQ(v->rest, r.rest) << r.line;
        EXPECT_EQ(v->line_end, r.line_end) << r.line;
        // Every field lies inside the line, also an empty one, so that the
        // distance between two fields is always defined.
        for (const std::string_view field : {v->name, v->room, v->wifi, v->rest}) {
            EXPECT_TRUE(field.data() >= r.line.data() &&
                        field.data() + field.size() <= r.line.data() + r.line.size())
                << r.line;
        }
    }
    // A line without a word gives no record, whereas a single word is enough for one with empty
    // room and wifi.
    for (const char* blank : {"\n", " \t \n", ""}) {
        EXPECT_FALSE(records::display_read(blank).has_value()) << '"' << blank << '"';
    }
}

TEST(append_rewritten, joins_the_first_three_words_and_carries_the_rest_whole) {
    const std::string long_tail(300, 'x');
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"alice 101 1GB yes\n", "alice 101 1GB yes\n"},
        {"alice   101\t1GB yes\n", "alice 101 1GB yes\n"},
        {" alice 101 1GB  yes\n", "alice 101 1GB  yes\n"},
        {"alice 101 1GB " + long_tail + "\n", "alice 101 1GB " + long_tail + "\n"},
        {"alice 101 1GB yes", "alice 101 1GB yes"},
        // Fewer than four words: carried over unchanged.
        {"alice   101 1GB\n", "alice   101 1GB\n"},
        {"alice 101 1GB \n", "alice 101 1GB \n"},
        {"\n", "\n"},
    };
    for (const auto& [line, expected] : rows) {
        // The text already in out shows that the function appends and does not overwrite.
        std::string out = "before|";
        records::append_rewritten(line, out);
        EXPECT_EQ(out, "before|" + expected) << line;
    }
}

TEST(for_each_line_containing, finds_every_line_holding_the_key_in_order) {
    // The key counts anywhere in a line, so "malice" and "x alice" are reported as well; a caller
    // that wants a name must still compare the first word. The last line has no line end and has
    // to be found too.
    const std::string chunk = "bob 1 a b\nalice 2 a b\nmalice 3 a b\nx alice c d\nalice 4 a b";
    std::vector<std::string> lines;
    records::for_each_line_containing(chunk, "alice",
                                      [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"alice 2 a b\n", "malice 3 a b\n", "x alice c d\n",
                                               "alice 4 a b"}));
    // An empty key would match everywhere and never move on.
    EXPECT_DEATH(records::for_each_line_containing(chunk, "", [](std::string_view) {}), "empty");
}

TEST(guest_record, writes_the_record_line_and_knows_the_field_limit) {
    // The fields are not given in the order of the line: "yes" comes third here but is written
    // last, after "1GB".
    records::guest_record r{"alice", "101", "yes", "1GB"};
    EXPECT_EQ(r.line(), "alice 101 1GB yes\n");
    EXPECT_TRUE(r.fits());
    // 19 bytes is the longest field that fits; the one added below makes 20 and is refused.
    r.wifi = std::string(19, 'w');
    EXPECT_TRUE(r.fits());
    r.wifi += 'w';
    EXPECT_FALSE(r.fits());
}

}  // namespace
