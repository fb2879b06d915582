/*
 * Runs the file layer against real files: reading by chunks of whole lines and by words,
 * appending, creating, removing and replacing files, and converting line ends. File names are
 * relative, so a test that touches files declares its temp_folder first; the readers and writers
 * come after it and are therefore destroyed before it. An io_result that holds a value is a
 * failure, so EXPECT_FALSE around a call means that it succeeded. Where cleanup in a destructor
 * matters, an inner block ends the object's life before the folder is inspected.
 */
#include "records/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// An empty chunk ends the loop both at the end of the file and on a failure, so the error check
// after the loop is what tells them apart. Each view is copied before next_chunk is called again,
// so nothing here depends on how long a view stays valid.
std::string read_all_chunks(const char* name, std::vector<std::string>* chunks = nullptr) {
    records::line_reader reader(name);
    std::string all;
    for (std::string_view c = reader.next_chunk(); !c.empty(); c = reader.next_chunk()) {
        all += c;
        if (chunks != nullptr) {
            chunks->emplace_back(c);
        }
    }
    EXPECT_FALSE(reader.error().has_value());
    return all;
}

TEST(line_reader, streams_whole_lines_whatever_their_length) {
    temp_folder folder;
    std::string content;
    // The short lines come to 448,890 bytes, enough that the reader has to cross chunk borders
    // many lines in.
    for (int i = 0; i < 20000; ++i) {
        content += "guest" + std::to_string(i) + " 101 1GB yes\n";
    }
    content += std::string(300 * 1024, 'x') + "\n";  // longer than any buffer at first
    content += "last line without a break";
    write_file("f.txt", content);

    std::vector<std::string> chunks;
    EXPECT_EQ(read_all_chunks("f.txt", &chunks), content);
    // Without this a reader that returned everything at once would pass, as the loop below skips
    // the last chunk. That one is exempt because the content ends without a break.
    ASSERT_GT(chunks.size(), 2U);
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].back(), '\n') << "chunk " << i << " ends inside a line";
    }
}

TEST(line_reader, tells_a_missing_file_from_a_broken_one) {
    temp_folder folder;
    records::line_reader missing("absent.txt");
    EXPECT_TRUE(missing.next_chunk().empty());
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(missing.error().has_value());

    std::filesystem::create_directory("folder.txt");
    // On Linux a folder can be opened for reading and only the read itself fails, hence the step
    // checked below is read and not open.
    records::line_reader broken("folder.txt");
    EXPECT_TRUE(broken.next_chunk().empty());
    EXPECT_FALSE(broken.missing());
    ASSERT_TRUE(broken.error().has_value());
    EXPECT_EQ(broken.error()->step, records::io_step::read);
    EXPECT_EQ(broken.error()->message(), "cannot read folder.txt: Is a directory");
}

TEST(word_reader, reads_words_across_any_whitespace) {
    temp_folder folder;
    // Covers a blank line, leading spaces, a tab, a space before "\r\n" and a last word with
    // nothing after it. Words stay text: "0101" keeps its zero and is not the same as "101".
    write_file("rooms.txt", "101\n\n  102\t205 \r\n0101");
    records::word_reader words("rooms.txt");
    std::vector<std::string> got;
    while (auto w = words.next()) {
        got.emplace_back(*w);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"101", "102", "205", "0101"}));
}

TEST(append_line, creates_appends_and_never_merges_with_an_unfinished_line) {
    temp_folder folder;
    EXPECT_FALSE(records::append_line("f.txt", "one\n"));
    EXPECT_FALSE(records::append_line("f.txt", "two\n"));
    EXPECT_EQ(read_file("f.txt"), "one\ntwo\n");

    write_file("g.txt", "no break at the end");
    // The missing break has to be written before the new line, or the two would read as one: "no
    // break at the endnext".
    EXPECT_FALSE(records::append_line("g.txt", "next\n"));
    EXPECT_EQ(read_file("g.txt"), "no break at the end\nnext\n");
}

TEST(append_line, reports_a_file_that_cannot_be_opened) {
    temp_folder folder;
    // Opening a folder for writing fails at once, unlike opening it for reading, so here the
    // failure belongs to the open step.
    std::filesystem::create_directory("f.txt");
    const records::io_result err = records::append_line("f.txt", "one\n");
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->step, records::io_step::open);
    EXPECT_EQ(err->code, EISDIR);
}

TEST(line_append, a_second_try_finds_any_part_of_the_line_and_ends_the_same) {
    // A part of the line (or all of it) after the old length is what a try
    // cut short leaves, written with either line end; the old content's
    // last line may lack its break.
    const std::string line = "Carol 103 1GB yes\n";
    for (const std::string old : {"Alice 201 1GB yes\n", "no break at the end", ""}) {
        // A break is owed only when the old content is not empty and lacks one; of the three cases
        // that is just the middle one.
        const std::string gap = old.empty() || old.ends_with('\n') ? "" : "\n";
        const std::string done = old + gap + line;
        for (const std::string end : {"\n", "\r\n"}) {
            const std::string tried = old + (gap.empty() ? "" : end) + "Carol 103 1GB yes" + end;
            // The cut runs from nothing written to everything written, both included. For "no
            // break at the end" with "\r\n" that is 19 to 40 bytes, and the cut at 20 leaves a
            // lone '\r' after the old content.
            for (std::size_t cut = old.size(); cut <= tried.size(); ++cut) {
                temp_folder folder;
                write_file("f.txt", tried.substr(0, cut));
                // The second try knows only the old length, so it must judge from the bytes after
                // it how far the first one came.
                records::line_append again("f.txt", static_cast<std::int64_t>(old.size()));
                EXPECT_TRUE(again.fits(line)) << cut;
                EXPECT_FALSE(again.write(line)) << cut;
                // Even when the whole line was already there it must appear once, and a try left
                // with "\r\n" must still end up with "\n".
                EXPECT_EQ(read_file("f.txt"), done) << "cut after " << cut << " bytes";
            }
        }
    }
}

TEST(line_append, anything_else_after_the_old_length_does_not_fit) {
    struct example {
        std::string content;
        std::int64_t old_size;
    };
    // The first 18 bytes are "Alice 201 1GB yes\n", so in the first two examples the old content
    // is intact and only what follows it is wrong.
    const std::vector<example> examples = {
        {"Alice 201 1GB yes\nZed 999 1GB no\n", 18},        // another line
        {"Alice 201 1GB yes\nCarol 103 1GB yes\nx\n", 18},  // the line and more
        {"Alice 201 1GB yes\n", 30},                        // shorter than it was
    };
    for (const example& e : examples) {
        temp_folder folder;
        write_file("f.txt", e.content);
        records::line_append again("f.txt", e.old_size);
        EXPECT_FALSE(again.fits("Carol 103 1GB yes\n")) << e.content;
        // Not fitting is an answer and not a failure: fits returns false while error stays empty,
        // so a caller can tell the two apart. The file must also be left as it was.
        EXPECT_FALSE(again.error()) << e.content;
        EXPECT_EQ(read_file("f.txt"), e.content);
    }
    // A missing file fits only an append at its very start, and is created
    // only by the write.
    temp_folder folder;
    EXPECT_FALSE(records::line_append("f.txt", 5).fits("x\n"));
    records::line_append fresh("f.txt", 0);
    EXPECT_TRUE(fresh.fits("x\n"));
    EXPECT_FALSE(std::filesystem::exists("f.txt"));
    EXPECT_FALSE(fresh.write("x\n"));
    EXPECT_EQ(read_file("f.txt"), "x\n");
}

TEST(links, a_link_that_points_nowhere_is_a_failure_never_an_empty_file) {
    temp_folder folder;
    // The first argument is the target and the second the link. Opening such a link gives the same
    // "no such file" as an absent name, so the reader has to look at the link itself to avoid
    // reporting it as missing.
    std::filesystem::create_symlink("shared/rooms.txt", "rooms.txt");
    const std::string said =
        "cannot follow the link rooms.txt to shared/rooms.txt: No such file or directory";

    records::line_reader reader("rooms.txt");
    EXPECT_TRUE(reader.next_chunk().empty());
    EXPECT_FALSE(reader.missing());
    ASSERT_TRUE(reader.error());
    EXPECT_EQ(reader.error()->message(), said);

    // An append normally creates an absent file, but not through this link: the link must survive
    // and no folder may be made for its target.
    const records::io_result err = records::append_line("rooms.txt", "101\n");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), said);
    EXPECT_TRUE(std::filesystem::is_symlink("rooms.txt"));
    EXPECT_FALSE(std::filesystem::exists("shared"));
}

TEST(create_file, makes_a_new_file_whole_and_never_replaces_one) {
    temp_folder folder;
    // Starts as true, so the false expected after the second call shows that create_file sets it.
    bool whole_left = true;
    EXPECT_FALSE(records::create_file("j.txt", "all of it\n", whole_left));
    EXPECT_EQ(read_file("j.txt"), "all of it\n");
    const records::io_result err = records::create_file("j.txt", "other\n", whole_left);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, EEXIST);
    EXPECT_FALSE(whole_left);
    EXPECT_EQ(read_file("j.txt"), "all of it\n");

    EXPECT_FALSE(records::remove_file("j.txt"));
    EXPECT_FALSE(std::filesystem::exists("j.txt"));
    EXPECT_FALSE(records::remove_file("j.txt"));  // nothing there is no failure
}

TEST(replacement, commit_puts_the_new_content_in_place) {
    temp_folder folder;
    write_file("f.txt", "old\n");
    // A leftover temporary must neither block the replacement nor leak into the new content.
    write_file("tmp.txt", "stale junk from an interrupted run\n");
    {
        records::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        r.write(std::string(200 * 1024, 'y') + "\n");
        EXPECT_FALSE(r.commit());
    }
    EXPECT_EQ(read_file("f.txt"), "new\n" + std::string(200 * 1024, 'y') + "\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, leaves_the_file_alone_and_removes_the_temporary_unless_committed) {
    temp_folder folder;
    write_file("f.txt", "old\n");
    {
        // Without a commit the destructor has to remove the temporary, so the block must close
        // before the checks.
        records::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
    }
    EXPECT_EQ(read_file("f.txt"), "old\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, a_failed_rename_keeps_the_file_and_removes_the_temporary) {
    temp_folder folder;
    // A file cannot be renamed over a folder, which makes the last step fail after the temporary
    // was written in full.
    std::filesystem::create_directory("f.txt");
    write_file("f.txt/keep", "kept\n");
    {
        records::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        const records::io_result err = r.commit();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->step, records::io_step::rename);
    }
    EXPECT_EQ(read_file("f.txt/keep"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, a_failure_names_the_data_file_and_the_temporary) {
    temp_folder folder;
    write_file("f.txt", "old\n");
    std::filesystem::create_directory("tmp.txt");  // cannot be removed as a file
    // Only the result of commit is looked at, so a temporary that could not be opened has to be
    // reported there.
    records::replacement r("f.txt", "tmp.txt");
    r.write("new\n");
    const records::io_result err = r.commit();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), "cannot write f.txt (through tmp.txt): Is a directory");
    EXPECT_EQ(read_file("f.txt"), "old\n");
}

TEST(line_ends, crlf_reads_as_lf_and_lf_writes_as_the_system_ending) {
    struct example {
        std::string stored, read;
    };
    // Only a '\r' directly before '\n' is dropped, and only one of them: "two\r\r\n" keeps its
    // first '\r'. One inside a line or at the very end stays.
    const std::vector<example> examples = {
        {"alice 101 1GB yes\r\n", "alice 101 1GB yes\n"},
        {"a\nb\r\nc", "a\nb\nc"},
        {"lone\rcr\r\n", "lone\rcr\n"},
        {"two\r\r\n", "two\r\n"},
        {"end\r", "end\r"},
        {"", ""},
    };
    for (const example& e : examples) {
        std::string buf = e.stored;
        // The conversion works in place and returns the new end, so the resize cuts off the
        // leftover tail: "a\nb\r\nc" shrinks from 6 to 5 bytes.
        buf.resize(records::crlf_to_lf(buf, 0, buf.size()));
        EXPECT_EQ(buf, e.read) << testing::PrintToString(e.stored);
    }
    // A "\r\n" split between two reads: the '\r' ended the first.
    std::string buf = "ab\r\ncd";
    // Conversion starts at index 3, the '\n', so it has to look back at the '\r' in index 2 and
    // remove it, giving 5 bytes.
    buf.resize(records::crlf_to_lf(buf, 3, buf.size()));
    EXPECT_EQ(buf, "ab\ncd");

    std::string out;
    // An empty line gets its own ending too, while the last piece, having no break, gets none.
    records::append_with_line_ends("a\nb\n\nc", "\r\n", out);
    EXPECT_EQ(out, "a\r\nb\r\n\r\nc");
}

TEST(replacement, does_not_write_through_a_link_left_under_the_temporary_name) {
    temp_folder folder;
    write_file("elsewhere.txt", "precious\n");
    // Opening tmp.txt for writing would follow the link and overwrite elsewhere.txt, so the link
    // itself has to go before the temporary is made.
    std::filesystem::create_symlink("elsewhere.txt", "tmp.txt");
    write_file("f.txt", "old\n");
    {
        records::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        EXPECT_FALSE(r.commit());
    }
    EXPECT_EQ(read_file("elsewhere.txt"), "precious\n");
    EXPECT_EQ(read_file("f.txt"), "new\n");
}

}  // namespace
