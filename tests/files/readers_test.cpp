// The line and word readers: whole lines whatever their length and line
// end, a mark at the start left out or refused, and a file that is missing
// told from one that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/append.h"
#include "files/error.h"
#include "files/readers.h"
#include "files/text.h"
#include "support/scratch_folder.h"

namespace {

// Writes small files with exact bytes into a scratch folder, reads them back through the readers
// and compares text, chunk borders and failures. The readers are pulled: a caller asks for the
// next chunk or word until an empty chunk or no value comes back. That same answer also stands for
// a missing file, a refusal and a failure, so the tests ask error() or missing() after it. Chunks
// and words are copied into strings before the reader is called again.
const std::string mark(files::utf8_mark);

// The size of one read of the line reader.
constexpr std::size_t read_size = std::size_t{128} * 1024;

// Joins the chunks of a file that must read without failure; with `chunks` given it also keeps
// them apart, so that a caller can check where they end. Empty chunks are never stored, so back()
// and front() on a stored one are valid.
std::string read_all_chunks(const char* name, std::vector<std::string>* chunks = nullptr) {
    files::line_reader reader(name);
    std::string all;
    for (std::string_view c = reader.next_chunk(); !c.empty(); c = reader.next_chunk()) {
        all += c;
        if (chunks != nullptr) {
            chunks->emplace_back(c);
        }
    }
    // An empty chunk ends the loop after a failure too, so without this check a read cut short
    // could pass for the end of the file.
    EXPECT_FALSE(reader.error().has_value());
    return all;
}

TEST(line_reader, streams_whole_lines_whatever_their_length) {
    scratch_folder folder;
    std::string content;
    // These lines come to 448890 bytes, more than three reads of 131072, so line ends fall at many
    // places within the reads.
    for (int i = 0; i < 20000; ++i) {
        content += "guest" + std::to_string(i) + " 101 1GB yes\n";
    }
    content += std::string(300 * 1024, 'x') + "\n";  // longer than any buffer at first
    content += "last line without a break";
    write_file("f.txt", content);

    std::vector<std::string> chunks;
    EXPECT_EQ(read_all_chunks("f.txt", &chunks), content);
    ASSERT_GT(chunks.size(), 2U);
    // The last chunk is left out because the content ends without a line break.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].back(), '\n') << "chunk " << i << " ends inside a line";
    }
}

TEST(line_reader, ends_lines_at_cr_lf_and_crlf_and_never_between_cr_and_lf) {
    std::vector<std::string> contents = {
        "a\nb\r\nc\rd",
        "bob 102 1GB no\rcarol 103 1GB no\rdave 104 5GB yes\r",
        "\r\r\n\n\r",
    };
    // A "\r\n" across the end of the first read, at every position, with
    // and without a whole line before it in that read.
    for (const std::string before : {"", "a\r\n"}) {
        // `cr_at` is the CR's offset in the whole content, so the filler is shortened by `before`.
        // With read_size - 1 = 131071 the CR is the last byte of a full first read and its LF the
        // first byte of the second; the other offsets put the pair wholly on one side.
        for (const std::size_t cr_at : {read_size - 2, read_size - 1, read_size, read_size + 1}) {
            contents.push_back(before + std::string(cr_at - before.size(), 'x') + "\r\nb\r\n");
        }
    }
    // Lines ended by lone CRs, over many reads: read as lines, not as one.
    std::string cr_only;
    // This makes 678890 bytes, below the line limit of 1048576. A reader that did not end lines at
    // a lone CR would return it all as one chunk with no error, so only the count of chunks below
    // can tell.
    for (int i = 0; i < 30000; ++i) {
        cr_only += "guest" + std::to_string(i) + " 101 1GB yes\r";
    }
    contents.push_back(cr_only);

    for (const std::string& content : contents) {
        scratch_folder folder;
        write_file("f.txt", content);
        std::vector<std::string> chunks;
        EXPECT_EQ(read_all_chunks("f.txt", &chunks), content);
        for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
            ASSERT_TRUE(files::is_line_end(chunks[i].back()))
                << "chunk " << i << " ends inside a line";
            ASSERT_FALSE(chunks[i].back() == '\r' && chunks[i + 1].front() == '\n')
                << "chunk " << i << " ends between the CR and the LF of a line end";
        }
        // Only the content of lone CRs is this long; the ones built around the read border stay
        // just over one read.
        if (content.size() > 2 * read_size) {
            EXPECT_GT(chunks.size(), 2U);
        }
    }
}

TEST(line_reader, tells_a_missing_file_from_a_broken_one) {
    scratch_folder folder;
    files::line_reader missing("absent.txt");
    EXPECT_TRUE(missing.next_chunk().empty());
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(missing.error().has_value());

    // A folder exists under its name but cannot be read as a file, so it must give an error, not
    // count as missing.
    std::filesystem::create_directory("folder.txt");
    files::line_reader broken("folder.txt");
    EXPECT_TRUE(broken.next_chunk().empty());
    EXPECT_FALSE(broken.missing());
    ASSERT_TRUE(broken.error().has_value());
    EXPECT_EQ(broken.error()->message(), "folder.txt is a folder, not a file; nothing was changed");
}

TEST(line_reader, leaves_out_a_utf8_mark_and_refuses_utf16_and_utf32) {
    using namespace std::string_literals;
    struct row {
        std::string content;
        files::text_mark found;
        std::string read;  // what the chunks hold
        std::string error;
    };
    // The `s` suffix keeps the NUL bytes: built from a plain literal, a string would stop at the
    // first one. The literals are split after "\0" because a digit right behind it would join the
    // octal escape, making "\01" one byte instead of two. The UTF-32 mark FF FE 00 00 begins with
    // the UTF-16 mark FF FE, so two bytes are not enough to tell them apart. "10\0" has its NUL in
    // the third byte and stays plain text.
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
        // UTF-16 without a mark: a NUL in the first or the second byte.
        {"1\0"
         "0\0"s,
         files::text_mark::utf16, "",
         "f.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"\0"
         "1\0"
         "0"s,
         files::text_mark::utf16, "",
         "f.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\")"},
        {"10\0"s, files::text_mark::none, "10\0"s, ""},
        {"", files::text_mark::none, "", ""},
    };
    for (const row& r : rows) {
        scratch_folder folder;
        write_file("f.txt", r.content);
        files::line_reader reader("f.txt");
        std::string read;
        // For a refused file the first chunk is already empty, so `read` stays empty.
        for (std::string_view c = reader.next_chunk(); !c.empty(); c = reader.next_chunk()) {
            read += c;
        }
        // Prints NUL and mark bytes as escapes, so a failure shows which row it was.
        const std::string shown = testing::PrintToString(r.content);
        EXPECT_EQ(reader.mark(), r.found) << shown;
        EXPECT_EQ(read, r.read) << shown;
        EXPECT_EQ(reader.error() ? reader.error()->message() : "", r.error) << shown;
    }

    // The word reader reads a password file with a mark and CR line ends.
    scratch_folder folder;
    // Were the mark not left out, it would be part of the first word.
    write_file("pass.txt", mark + "secret\rother\r");
    files::word_reader words("pass.txt");
    EXPECT_EQ(words.next(), "secret");
    EXPECT_EQ(words.next(), "other");
    EXPECT_EQ(words.next(), std::nullopt);
}

TEST(word_reader, reads_words_across_any_whitespace) {
    scratch_folder folder;
    // The last word has no whitespace after it and must still be given, with its leading zero.
    write_file("rooms.txt", "101\n\n  102\t205 \r\n0101");
    files::word_reader words("rooms.txt");
    std::vector<std::string> got;
    while (auto w = words.next()) {
        got.emplace_back(*w);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"101", "102", "205", "0101"}));
}

TEST(word_reader, refuses_a_word_or_line_longer_than_it_takes_and_names_the_word) {
    scratch_folder folder;
    // One byte over the limit of 1024 passed below; "short" comes first, so the message must count
    // to word 2.
    write_file("pass.txt", "short " + std::string(1025, 'w') + " after\n");
    files::word_reader words("pass.txt", 1024);
    EXPECT_EQ(words.next(), "short");
    EXPECT_EQ(words.next(), std::nullopt);
    ASSERT_TRUE(words.error());
    EXPECT_EQ(words.error()->message(), "pass.txt, word 2, is longer than 1024 bytes");

    // A word longer than any chunk, and a line longer than a line reader
    // takes, cost no more than the limit.
    write_file("rooms.txt", "101\n" + std::string(files::line_limit + 10, 'r') + "\n102\n");
    // No limit is passed here, so the reader's default one must refuse the long word.
    files::word_reader rooms("rooms.txt");
    EXPECT_EQ(rooms.next(), "101");
    EXPECT_EQ(rooms.next(), std::nullopt);
    ASSERT_TRUE(rooms.error());
    EXPECT_EQ(rooms.error()->refused, files::refusal::word_too_long);
    EXPECT_EQ(rooms.error()->item, 2U);
    files::line_reader lines("rooms.txt");
    // The whole line before the long one is still delivered; the refusal comes with the next call.
    EXPECT_EQ(lines.next_chunk(), "101\n");
    EXPECT_EQ(lines.next_chunk(), "");
    ASSERT_TRUE(lines.error());
    EXPECT_EQ(lines.error()->message(),
              "rooms.txt holds a line longer than 1048576 bytes; it is not read");
}

TEST(links, a_link_that_points_nowhere_is_a_failure_never_an_empty_file) {
    scratch_folder folder;
    // The link itself exists but its target does not, nor does the target's folder.
    std::filesystem::create_symlink("shared/rooms.txt", "rooms.txt");
    const std::string said =
        "cannot follow the link rooms.txt to shared/rooms.txt: No such file or directory";

    files::line_reader reader("rooms.txt");
    EXPECT_TRUE(reader.next_chunk().empty());
    EXPECT_FALSE(reader.missing());
    ASSERT_TRUE(reader.error());
    EXPECT_EQ(reader.error()->message(), said);

    // Appending could create a file where none exists; through this link it must fail with the
    // reader's message instead.
    const files::io_result err = files::append_line("rooms.txt", "101\n");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), said);
    // is_symlink looks at the link itself, so this fails if the append put a regular file in its
    // place.
    EXPECT_TRUE(std::filesystem::is_symlink("rooms.txt"));
    EXPECT_FALSE(std::filesystem::exists("shared"));
}

}  // namespace
