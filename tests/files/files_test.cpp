/*
 * Runs the file layer's readers, appends, replacements and write checks against real files, with
 * POSIX calls to set modes and owners. A test opens a working_folder, sets up files by relative
 * name, runs one operation, and compares the bytes left on disk with those expected. An io_result
 * is empty on success, so EXPECT_FALSE around a call means that it worked, and a failure is
 * asserted before its fields are read. Replacements sit in an inner block where the test needs
 * their destructor to have run before it looks at the folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files/append.h"
#include "files/error.h"
#include "files/readers.h"
#include "files/replacement.h"
#include "files/text.h"
#include "support/scratch_folder.h"

namespace {

// An empty chunk ends the loop both at the end of the file and on a failure, so the error is
// checked afterwards to tell them apart. Chunks are views, and are copied into strings before the
// next one is asked for.
std::string read_all_chunks(const char* name, std::vector<std::string>* chunks = nullptr) {
    files::line_reader reader(name);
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
    working_folder folder;
    std::string content;
    // These lines come to about 449 kB, more than three reads of 128 KiB, so some lines are bound
    // to lie across the end of a read.
    for (int i = 0; i < 20000; ++i) {
        content += "guest" + std::to_string(i) + " 101 1GB yes\n";
    }
    content += std::string(300 * 1024, 'x') + "\n";  // longer than any buffer at first
    content += "last line without a break";
    write_file("f.txt", content);

    std::vector<std::string> chunks;
    EXPECT_EQ(read_all_chunks("f.txt", &chunks), content);
    // Without several chunks the loop below would check nothing. It leaves out the last chunk,
    // which rightly ends without a break, and writes the bound as i + 1 so that an empty vector
    // does not wrap around.
    ASSERT_GT(chunks.size(), 2U);
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].back(), '\n') << "chunk " << i << " ends inside a line";
    }
}

// Both files give an empty first chunk, so a caller can tell them apart only by missing() and
// error(). A file that is not there is no error; a folder in its place is one, reported at the
// read step.
TEST(line_reader, tells_a_missing_file_from_a_broken_one) {
    working_folder folder;
    files::line_reader missing("absent.txt");
    EXPECT_TRUE(missing.next_chunk().empty());
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(missing.error().has_value());

    std::filesystem::create_directory("folder.txt");
    files::line_reader broken("folder.txt");
    EXPECT_TRUE(broken.next_chunk().empty());
    EXPECT_FALSE(broken.missing());
    ASSERT_TRUE(broken.error().has_value());
    EXPECT_EQ(broken.error()->step, files::io_step::read);
    EXPECT_EQ(broken.error()->message(), "cannot read folder.txt: Is a directory");
}

TEST(word_reader, reads_words_across_any_whitespace) {
    working_folder folder;
    // Blank lines, doubled spaces, a tab and a CR before the LF must yield no empty words, and the
    // last word has no break after it. "0101" must come back as written, not as the number 101.
    write_file("rooms.txt", "101\n\n  102\t205 \r\n0101");
    files::word_reader words("rooms.txt");
    std::vector<std::string> got;
    while (auto w = words.next()) {
        got.emplace_back(*w);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"101", "102", "205", "0101"}));
}

TEST(append_line, creates_appends_and_never_merges_with_an_unfinished_line) {
    working_folder folder;
    EXPECT_FALSE(files::append_line("f.txt", "one\n"));
    EXPECT_FALSE(files::append_line("f.txt", "two\n"));
    EXPECT_EQ(read_file("f.txt"), "one\ntwo\n");

    // The missing break has to be added before the new line, or the file would read "no break at
    // the endnext".
    write_file("g.txt", "no break at the end");
    EXPECT_FALSE(files::append_line("g.txt", "next\n"));
    EXPECT_EQ(read_file("g.txt"), "no break at the end\nnext\n");
}

TEST(append_line, reports_a_file_that_cannot_be_opened) {
    working_folder folder;
    // A folder under the file's name makes the open itself fail, whoever runs the test, which
    // permissions would not do for a privileged user.
    std::filesystem::create_directory("f.txt");
    const files::io_result err = files::append_line("f.txt", "one\n");
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->step, files::io_step::open);
    EXPECT_EQ(err->code, EISDIR);
}

TEST(line_append, a_second_try_finds_any_part_of_the_line_and_ends_the_same) {
    // A part of the line (or all of it) after the old length is what a try
    // cut short leaves, written with either line end; the old content's
    // last line may lack its break.
    const std::string line = "Carol 103 1GB yes\n";
    for (const std::string old : {"Alice 201 1GB yes\n", "no break at the end", ""}) {
        // The break that an append must add first: none when the old content is empty or already
        // ends its last line.
        const std::string gap = old.empty() || old.ends_with('\n') ? "" : "\n";
        const std::string done = old + gap + line;
        for (const std::string end : {"\n", "\r\n"}) {
            const std::string tried = old + (gap.empty() ? "" : end) + "Carol 103 1GB yes" + end;
            // Runs from nothing written to everything written. For "no break at the end" (19
            // bytes) and LF, tried is 19 + 1 + 17 + 1 = 38 bytes, which gives 20 cuts; with CRLF
            // it is 40 bytes and 22 cuts.
            for (std::size_t cut = old.size(); cut <= tried.size(); ++cut) {
                working_folder folder;
                write_file("f.txt", tried.substr(0, cut));
                // The second argument is the file's length before the first try; what lies beyond
                // it is judged by fits(). The result must equal done, with LF, even where the
                // first try used CRLF, so the leftover cannot simply be completed from where it
                // stops.
                files::line_append again("f.txt", static_cast<std::int64_t>(old.size()));
                EXPECT_TRUE(again.fits(line)) << cut;
                EXPECT_FALSE(again.write(line)) << cut;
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
    // 18 is the length of "Alice 201 1GB yes" with its break, so in the first two rows the second
    // line starts exactly at the old length.
    const std::vector<example> examples = {
        {"Alice 201 1GB yes\nZed 999 1GB no\n", 18},        // another line
        {"Alice 201 1GB yes\nCarol 103 1GB yes\nx\n", 18},  // the line and more
        {"Alice 201 1GB yes\n", 30},                        // shorter than it was
    };
    for (const example& e : examples) {
        working_folder folder;
        write_file("f.txt", e.content);
        files::line_append again("f.txt", e.old_size);
        EXPECT_FALSE(again.fits("Carol 103 1GB yes\n")) << e.content;
        // Content that does not fit is an answer, not a failed operation: error() stays empty and
        // the file is left as it was.
        EXPECT_FALSE(again.error()) << e.content;
        EXPECT_EQ(read_file("f.txt"), e.content);
    }
    // A missing file fits only an append at its very start, and is created
    // only by the write.
    working_folder folder;
    // An old length of 5 says that the file once had content, so its absence cannot be the state
    // before the append.
    EXPECT_FALSE(files::line_append("f.txt", 5).fits("x\n"));
    files::line_append fresh("f.txt", 0);
    EXPECT_TRUE(fresh.fits("x\n"));
    EXPECT_FALSE(std::filesystem::exists("f.txt"));
    EXPECT_FALSE(fresh.write("x\n"));
    EXPECT_EQ(read_file("f.txt"), "x\n");
}

TEST(links, a_link_that_points_nowhere_is_a_failure_never_an_empty_file) {
    working_folder folder;
    // The folder shared does not exist, so the link itself is there but opening through it fails
    // with the same ENOENT that an absent file gives.
    std::filesystem::create_symlink("shared/rooms.txt", "rooms.txt");
    const std::string said =
        "cannot follow the link rooms.txt to shared/rooms.txt: No such file or directory";

    files::line_reader reader("rooms.txt");
    EXPECT_TRUE(reader.next_chunk().empty());
    // If this were true, the broken link would pass for a file not made yet, and its data would be
    // taken as empty.
    EXPECT_FALSE(reader.missing());
    ASSERT_TRUE(reader.error());
    EXPECT_EQ(reader.error()->message(), said);

    const files::io_result err = files::append_line("rooms.txt", "101\n");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), said);
    // The append must neither put a plain file in place of the link nor create the target behind
    // it.
    EXPECT_TRUE(std::filesystem::is_symlink("rooms.txt"));
    EXPECT_FALSE(std::filesystem::exists("shared"));
}

TEST(create_file, makes_a_new_file_whole_and_never_replaces_one) {
    working_folder folder;
    // Starts as true, so that the false expected after the refused call cannot be just the initial
    // value.
    bool whole_left = true;
    EXPECT_FALSE(files::create_file("j.txt", "all of it\n", whole_left));
    EXPECT_EQ(read_file("j.txt"), "all of it\n");
    const files::io_result err = files::create_file("j.txt", "other\n", whole_left);
    ASSERT_TRUE(err);
    // EEXIST shows that the existing file was met when creating, and its content below must still
    // be that of the first call.
    EXPECT_EQ(err->code, EEXIST);
    EXPECT_FALSE(whole_left);
    EXPECT_EQ(read_file("j.txt"), "all of it\n");

    EXPECT_FALSE(files::remove_file("j.txt"));
    EXPECT_FALSE(std::filesystem::exists("j.txt"));
    EXPECT_FALSE(files::remove_file("j.txt"));  // nothing there is no failure
}

TEST(replacement, commit_puts_the_new_content_in_place) {
    working_folder folder;
    write_file("f.txt", "old\n");
    // The leftover is longer than "new" and its break, and none of it may show in the result: the
    // temporary has to start empty.
    write_file("tmp.txt", "stale junk from an interrupted run\n");
    {
        files::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        // A piece of 200 KiB after a very small one checks that pieces of any size are joined in
        // order.
        r.write(std::string(200 * 1024, 'y') + "\n");
        EXPECT_FALSE(r.commit());
    }
    EXPECT_EQ(read_file("f.txt"), "new\n" + std::string(200 * 1024, 'y') + "\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

// Leaving the block without commit() is the way to give up: the destructor removes the temporary,
// and the target is not touched.
TEST(replacement, leaves_the_file_alone_and_removes_the_temporary_unless_committed) {
    working_folder folder;
    write_file("f.txt", "old\n");
    {
        files::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
    }
    EXPECT_EQ(read_file("f.txt"), "old\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, a_failed_rename_keeps_the_file_and_removes_the_temporary) {
    working_folder folder;
    // A file cannot be renamed over a folder, so the temporary is written in full and the failure
    // comes only at the last step. The file inside shows that the folder was not cleared to make
    // room.
    std::filesystem::create_directory("f.txt");
    write_file("f.txt/keep", "kept\n");
    {
        files::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        const files::io_result err = r.commit();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->step, files::io_step::rename);
    }
    EXPECT_EQ(read_file("f.txt/keep"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, a_failure_names_the_data_file_and_the_temporary) {
    working_folder folder;
    write_file("f.txt", "old\n");
    std::filesystem::create_directory("tmp.txt");  // cannot be removed as a file
    files::replacement r("f.txt", "tmp.txt");
    // The test takes nothing from write(); a temporary that could not be opened is reported by
    // commit(), so a caller has to look at that result.
    r.write("new\n");
    const files::io_result err = r.commit();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), "cannot write f.txt (through tmp.txt): Is a directory");
    EXPECT_EQ(read_file("f.txt"), "old\n");
}

const std::string mark(files::utf8_mark);

// The size of one read of the line reader.
constexpr std::size_t read_size = std::size_t{128} * 1024;

TEST(line_reader, ends_lines_at_cr_lf_and_crlf_and_never_between_cr_and_lf) {
    std::vector<std::string> contents = {
        "a\nb\r\nc\rd",
        "bob 102 1GB no\rcarol 103 1GB no\rdave 104 5GB yes\r",
        "\r\r\n\n\r",
    };
    // A "\r\n" across the end of the first read, at every position, with
    // and without a whole line before it in that read.
    for (const std::string before : {"", "a\r\n"}) {
        // cr_at is the offset of the CR, and the length of before is taken off the filler to keep
        // it there. At read_size - 1 = 131071 the CR is the last byte of the first read and its LF
        // the first of the second; the other offsets put the pair wholly on one side. If the
        // reader's own read size changes, read_size must follow, or the boundary is no longer hit.
        for (const std::size_t cr_at : {read_size - 2, read_size - 1, read_size, read_size + 1}) {
            contents.push_back(before + std::string(cr_at - before.size(), 'x') + "\r\nb\r\n");
        }
    }
    // Lines ended by lone CRs, over many reads: read as lines, not as one.
    std::string cr_only;
    // About 679 kB with no LF at all: a reader that waited for one would gather the whole file
    // into a single chunk, which the count at the end of the loop catches.
    for (int i = 0; i < 30000; ++i) {
        cr_only += "guest" + std::to_string(i) + " 101 1GB yes\r";
    }
    contents.push_back(cr_only);

    for (const std::string& content : contents) {
        working_folder folder;
        write_file("f.txt", content);
        std::vector<std::string> chunks;
        EXPECT_EQ(read_all_chunks("f.txt", &chunks), content);
        for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
            ASSERT_TRUE(files::is_line_end(chunks[i].back()))
                << "chunk " << i << " ends inside a line";
            // A chunk ending in CR whose LF opens the next one would make one line end look like
            // two, and so add an empty line.
            ASSERT_FALSE(chunks[i].back() == '\r' && chunks[i + 1].front() == '\n')
                << "chunk " << i << " ends between the CR and the LF of a line end";
        }
        // Only the long CR content passes 262144 bytes; the others may rightly come in one or two
        // chunks.
        if (content.size() > 2 * read_size) {
            EXPECT_GT(chunks.size(), 2U);
        }
    }
}

TEST(line_reader, leaves_out_a_utf8_mark_and_refuses_utf16_and_utf32) {
    using namespace std::string_literals;
    // A mark counts only when whole and at the very start: its first two bytes alone, or all three
    // within a line, are text and stay in the chunks. FF FE also begins the UTF-32 mark, so the
    // two bytes after it decide: NULs mean UTF-32, anything else or nothing means UTF-16.
    struct row {
        std::string content;
        files::text_mark found;
        std::string read;  // what the chunks hold
        std::string error;
    };
    // The literals are split because a hex escape takes in each hex digit after it, and "\0"
    // followed by a digit would be read as a longer octal escape. The s suffix keeps the NUL
    // bytes, at which a plain literal would end when made into a string.
    const std::vector<row> rows = {
        {mark + "alice 101 1GB yes\r\n", files::text_mark::utf8, "alice 101 1GB yes\r\n", ""},
        {mark, files::text_mark::utf8, "", ""},
        {mark.substr(0, 2) + "x\n", files::text_mark::none, mark.substr(0, 2) + "x\n", ""},
        {"alice \xEF\xBB\xBF\n", files::text_mark::none, "alice \xEF\xBB\xBF\n", ""},
        {"\xFF\xFE"
         "1\0"
         "0\0"
         "1\0"s,
         files::text_mark::utf16, "",
         "f.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"\xFE\xFF\0"
         "1"s,
         files::text_mark::utf16, "",
         "f.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"\xFF\xFE", files::text_mark::utf16, "",
         "f.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"\xFF\xFE\0\0"
         "1\0\0\0"s,
         files::text_mark::utf32, "",
         "f.txt is saved as UTF-32; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"\0\0\xFE\xFF"s, files::text_mark::utf32, "",
         "f.txt is saved as UTF-32; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"", files::text_mark::none, "", ""},
    };
    for (const row& r : rows) {
        working_folder folder;
        write_file("f.txt", r.content);
        files::line_reader reader("f.txt");
        std::string read;
        for (std::string_view c = reader.next_chunk(); !c.empty(); c = reader.next_chunk()) {
            read += c;
        }
        const std::string shown = testing::PrintToString(r.content);
        EXPECT_EQ(reader.mark(), r.found) << shown;
        EXPECT_EQ(read, r.read) << shown;
        EXPECT_EQ(reader.error() ? reader.error()->message() : "", r.error) << shown;
    }

    // The word reader reads a password file with a mark and CR line ends.
    working_folder folder;
    // The mark must not become part of the first word, or a password compared with "secret" would
    // not match.
    write_file("pass.txt", mark + "secret\rother\r");
    files::word_reader words("pass.txt");
    EXPECT_EQ(words.next(), "secret");
    EXPECT_EQ(words.next(), "other");
    EXPECT_EQ(words.next(), std::nullopt);
}

TEST(append_line, adds_a_line_end_only_where_the_last_line_has_none) {
    // A lone CR counts as a line end, so "101\r" gets nothing added. A file holding only the mark
    // has no line to end, while "101" after the mark does and gets an LF.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"101\r", "101\r205\n"}, {"101\r\n", "101\r\n205\n"},         {"101", "101\n205\n"},
        {mark, mark + "205\n"},  {mark + "101", mark + "101\n205\n"}, {"", "205\n"},
    };
    for (const auto& [before, after] : rows) {
        working_folder folder;
        write_file("rooms.txt", before);
        EXPECT_FALSE(files::append_line("rooms.txt", "205\n"));
        EXPECT_EQ(read_file("rooms.txt"), after) << testing::PrintToString(before);
    }
    std::string out;
    // Each LF becomes CRLF, the one of the empty line included; "c" has none and is given none.
    files::append_with_line_ends("a\nb\n\nc", "\r\n", out);
    EXPECT_EQ(out, "a\r\nb\r\n\r\nc");
}

TEST(io_error, names_the_data_file_and_no_file_that_is_not_there) {
    using files::io_error;
    using files::io_step;
    // The last flag, where set, says that the named file could not be made, so the text must not
    // speak of working through it. Code 0 goes with a refusal, which is told without a system
    // reason.
    const std::vector<std::pair<io_error, std::string>> rows = {
        {{"bookings.txt", "tmp1.txt", io_step::write, ENOSPC},
         "cannot write bookings.txt (through tmp1.txt): No space left on device"},
        {{"bookings.txt", "tmp1.txt", io_step::write, EACCES, files::refusal::none, true},
         "cannot write bookings.txt (cannot create tmp1.txt): Permission denied"},
        {{"bookings.txt", "", io_step::write, ENOSPC, files::refusal::none, true},
         "cannot create bookings.txt: No space left on device"},
        {{"bookings.txt", ".", io_step::sync, EIO},
         "cannot sync the working folder for bookings.txt: Input/output error"},
        {{"", "hotel.lock", io_step::lock, EROFS, files::refusal::none, true},
         "cannot lock the data files (cannot create hotel.lock): Read-only file system"},
        {{"", "hotel.lock", io_step::lock, ENOLCK},
         "cannot lock the data files (through hotel.lock): No locks available"},
        {{"rooms.txt", "", io_step::write, 0, files::refusal::read_only},
         "rooms.txt is read-only; nothing was changed"},
    };
    for (const auto& [err, text] : rows) {
        EXPECT_EQ(err.message(), text);
    }
}

TEST(replacement, does_not_write_through_a_link_left_under_the_temporary_name) {
    working_folder folder;
    write_file("elsewhere.txt", "precious\n");
    // A temporary opened through this link would empty elsewhere.txt and write the new content
    // there, so the link itself has to go first.
    std::filesystem::create_symlink("elsewhere.txt", "tmp.txt");
    write_file("f.txt", "old\n");
    {
        files::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        EXPECT_FALSE(r.commit());
    }
    EXPECT_EQ(read_file("elsewhere.txt"), "precious\n");
    EXPECT_EQ(read_file("f.txt"), "new\n");
}

TEST(replacement, gives_the_new_file_the_old_files_mode_owner_and_group) {
    // Only a privileged process can give a file to another owner; any
    // other keeps at least the modes.
    const bool privileged = ::geteuid() == 0;
    // The modes include 02770 with its set-group bit, which a change of owner clears: a
    // replacement that set the owner last would lose it.
    for (const mode_t mode : {0600, 0640, 0604, 0444 | 0200, 02770}) {
        working_folder folder;
        write_file("hotelnew.txt", "old\n");
        ASSERT_EQ(::chmod("hotelnew.txt", mode), 0);
        if (privileged) {
            ASSERT_EQ(::chown("hotelnew.txt", 1234, 5678), 0);
            ASSERT_EQ(::chmod("hotelnew.txt", mode), 0);  // chown clears the set-group bit
        }
        {
            files::replacement r("hotelnew.txt", "tmp.txt");
            r.write("new\n");
            ASSERT_FALSE(r.commit());
        }
        struct stat st {};
        ASSERT_EQ(::stat("hotelnew.txt", &st), 0);
        EXPECT_EQ(read_file("hotelnew.txt"), "new\n");
        // The mask keeps the permission, set-id and sticky bits and drops the file type, which
        // st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        if (privileged) {
            EXPECT_EQ(st.st_uid, 1234U);
            EXPECT_EQ(st.st_gid, 5678U);
        }
    }
}

TEST(replacement, refuses_a_read_only_target) {
    working_folder folder;
    write_file("rooms.txt", "101\n");
    // Renaming needs write permission on the folder, not on the file, and a privileged process may
    // open the file anyway. The refusal therefore has to come from looking at the mode.
    ASSERT_EQ(::chmod("rooms.txt", 0444), 0);
    files::replacement r("rooms.txt", "tmp2.txt");
    r.write("102\n");
    const files::io_result err = r.commit();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), "rooms.txt is read-only; nothing was changed");
    EXPECT_EQ(read_file("rooms.txt"), "101\n");
    EXPECT_FALSE(std::filesystem::exists("tmp2.txt"));
}

TEST(replacement, a_temporary_that_cannot_be_made_is_named_as_not_made) {
    working_folder folder;
    write_file("f.txt", "old\n");
    files::replacement r("f.txt", "no-folder/tmp.txt");
    r.write("new\n");
    const files::io_result err = r.commit();
    ASSERT_TRUE(err.has_value());
    // The folder no-folder does not exist, so no temporary was made, and "through" would point the
    // reader to a file that is not there.
    EXPECT_EQ(err->message(),
              "cannot write f.txt (cannot create no-folder/tmp.txt): No such file or directory");
    EXPECT_EQ(read_file("f.txt"), "old\n");

    // Nor is a data file that an append could not create named as if there.
    const files::io_result created = files::append_line("no-folder/f.txt", "one\n");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->message(), "cannot create no-folder/f.txt: No such file or directory");
}

TEST(check_writable, refuses_utf16_utf32_read_only_and_unopenable_files_and_passes_the_rest) {
    using namespace std::string_literals;
    struct row {
        std::string content;
        mode_t mode;
        std::string refusal;  // empty: the file may be written
    };
    // The mode is judged by its bits, not by whether this process could open the file: 0464 passes
    // although the owner has no write bit. With 0100 the execute bit alone does not help, and the
    // text is the same as for 0000.
    const std::vector<row> rows = {
        {"alice 101 1GB yes\n", 0644, ""},
        {mark + "alice 101 1GB yes\r\n", 0600, ""},
        {"", 0644, ""},
        {"\xFF\xFE"
         "a\0"s,
         0644,
         "rooms.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding "
         "\"UTF-8\")"},
        {"\xFE\xFF\0"
         "a"s,
         0644,
         "rooms.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding "
         "\"UTF-8\")"},
        {"\xFF\xFE\0\0"s, 0644,
         "rooms.txt is saved as UTF-32; save it as UTF-8 (in Notepad: Save as, Encoding "
         "\"UTF-8\")"},
        {"101\n", 0444, "rooms.txt is read-only; nothing was changed"},
        {"101\n", 0400, "rooms.txt is read-only; nothing was changed"},
        {"101\n", 0464, ""},  // a write bit for anyone: not read-only
        {"101\n", 0000,
         "rooms.txt has no read or write permission for anyone; nothing was changed"},
        {"101\n", 0100,
         "rooms.txt has no read or write permission for anyone; nothing was changed"},
    };
    for (const row& r : rows) {
        working_folder folder;
        write_file("rooms.txt", r.content);
        ASSERT_EQ(::chmod("rooms.txt", r.mode), 0);
        // hotelnew.txt does not exist in these rows, so a missing first name must be passed over
        // and the second still checked.
        const files::io_result err = files::check_writable({"hotelnew.txt", "rooms.txt"});
        EXPECT_EQ(err ? err->message() : "", r.refusal)
            << testing::PrintToString(r.content) << " mode " << std::oct << r.mode;
    }
    // A missing file, and one that is not a file, are left to the operation.
    working_folder folder;
    // Neither the folder nor the absent rooms.txt is refused here; the operation that opens them
    // reports what it meets.
    std::filesystem::create_directory("hotelnew.txt");
    EXPECT_FALSE(files::check_writable({"hotelnew.txt", "rooms.txt"}));
}

}  // namespace
