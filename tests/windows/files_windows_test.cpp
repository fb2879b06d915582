// The Windows file layer: text files with any line end read and written, a
// file replaced while the system had it open for reading, the attributes a
// replacement keeps or refuses, and the data files found where they really
// live.

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/append.h"
#include "files/error.h"
#include "files/readers.h"
#include "files/replacement.h"
#include "files/system.h"
#include "files/text.h"
#include "records/folder.h"
#include "records/rewrite.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test in a working folder of its own.
class windows_files : public testing::Test {
  protected:
    scratch_folder folder_;
};

// Everything a line_reader gives, checking that each chunk but the last
// ends with a line end.
std::string read_all(const char* name) {
    files::line_reader reader(name);
    std::string text;
    for (std::string_view chunk = reader.next_chunk(); !chunk.empty();
         chunk = reader.next_chunk()) {
        // Looks at the end of the text gathered so far before the new chunk is added. The last
        // chunk is therefore never checked, and a file may end without a line end.
        if (!text.empty()) {
            EXPECT_TRUE(files::is_line_end(text.back())) << "a chunk ended inside a line";
        }
        text += chunk;
    }
    // Asked after the loop, so that a failed read is not taken for a complete file.
    EXPECT_FALSE(reader.error());
    return text;
}

TEST_F(windows_files, lines_read_as_they_stand_with_any_line_end) {
    // Nothing is translated on the way in: a rewrite carries each line with
    // its own line end.
    const std::string content = "alice 101 1GB yes\r\nbob 102 5GB no\nlone\rcr\r\nend";
    // The file starts with a UTF-8 byte order mark that the expected text lacks: the reader drops
    // the mark and changes nothing else. The content mixes CRLF, LF and a lone CR, and its last
    // line has no line end.
    write_file("bookings.txt", "\xEF\xBB\xBF" + content);
    EXPECT_EQ(read_all("bookings.txt"), content);
}

TEST_F(windows_files, appended_lines_end_in_crlf_and_never_merge) {
    // A result that tests true is an error, so ASSERT_FALSE here and below means the call
    // succeeded.
    ASSERT_FALSE(files::append_line("bookings.txt", "alice 101 1GB yes\n"));
    EXPECT_EQ(read_file("bookings.txt"), "alice 101 1GB yes\r\n");

    // The last line has no line end, so the append must add one first, or the file would hold a
    // room "102205". The LF after 101 stays as it was.
    write_file("rooms.txt", "101\n102");
    ASSERT_FALSE(files::append_line("rooms.txt", "205\n"));
    EXPECT_EQ(read_file("rooms.txt"), "101\n102\r\n205\r\n");
}

TEST_F(windows_files, a_replacement_takes_the_place_of_an_existing_file) {
    write_file("hotelnew.txt", "old\r\n");
    // A temporary file left from an earlier run must neither stop the replacement nor leak into
    // the new content.
    write_file("tmp.txt", "junk of an interrupted run");
    {
        files::replacement temp("hotelnew.txt", "tmp.txt");
        // Unlike append_line, a replacement writes its text byte for byte: the bare LF after the
        // second line is still there when the file is read back.
        temp.write("alice 101 1GB yes\r\nbob 102 5GB no\n");
        ASSERT_FALSE(temp.commit());
    }
    EXPECT_EQ(read_file("hotelnew.txt"), "alice 101 1GB yes\r\nbob 102 5GB no\n");
    EXPECT_FALSE(fs::exists("tmp.txt"));

    {
        // Leaving the block without a commit destroys the replacement, which removes the temporary
        // file and leaves the target as it was.
        files::replacement temp("hotelnew.txt", "tmp.txt");
        temp.write("never committed\n");
    }
    EXPECT_EQ(read_file("hotelnew.txt"), "alice 101 1GB yes\r\nbob 102 5GB no\n");
    EXPECT_FALSE(fs::exists("tmp.txt"));
}

TEST_F(windows_files, a_failed_replace_keeps_the_file_and_removes_the_temporary) {
    write_file("hotelnew.txt", "alice 101 1GB yes\r\n");
    {
        // Another program holds the file open, so it cannot be replaced.
        const std::ifstream held("hotelnew.txt", std::ios::binary);
        files::replacement temp("hotelnew.txt", "tmp.txt");
        temp.write("bob 102 5GB no\n");
        // The stream is declared before the replacement and lives to the end of the block, so the
        // file is still held open during the commit.
        const files::io_result err = temp.commit();
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message(),
                  "cannot replace hotelnew.txt (through tmp.txt): Permission denied");
    }
    EXPECT_EQ(read_file("hotelnew.txt"), "alice 101 1GB yes\r\n");
    EXPECT_FALSE(fs::exists("tmp.txt"));
}

TEST_F(windows_files, a_rewrite_replaces_the_file_it_has_read) {
    write_file("hotelnew.txt", "alice 101 1GB yes\r\nbob 102 5GB no\nalice 205 1GB no\r\n");
    records::drop_records stays("hotelnew.txt", "tmp.txt");
    ASSERT_TRUE(stays.file_opened());
    // The copy returns the rooms of the dropped lines in file order, while the line for bob goes
    // to the temporary file.
    EXPECT_EQ(stays.copy("alice").rooms, (std::vector<std::string>{"101", "205"}));
    // As the test above shows, an open reader can block a replacement. The rewrite has just read
    // this very file, so success means its own reading does not stand in the way.
    ASSERT_FALSE(stays.replace());
    EXPECT_EQ(read_file("hotelnew.txt"), "bob 102 5GB no\n");

    // The room stands twice, once with LF and once at the end with no line end. Both lines go, and
    // 102 keeps its own CRLF.
    write_file("rooms.txt", "101\n102\r\n101");
    ASSERT_FALSE(records::drop_room("rooms.txt", "tmp2.txt", "101"));
    EXPECT_EQ(read_file("rooms.txt"), "102\r\n");
    EXPECT_FALSE(fs::exists("tmp.txt"));
    EXPECT_FALSE(fs::exists("tmp2.txt"));
}

TEST_F(windows_files, a_read_only_file_is_refused_and_a_hidden_one_stays_hidden) {
    write_file("rooms.txt", "101\r\n");
    ASSERT_NE(::SetFileAttributesW(L"rooms.txt", FILE_ATTRIBUTE_READONLY), 0);
    // hotelnew.txt does not exist in this test. The message names rooms.txt, and the second check
    // below passes, so an absent file is no reason to refuse.
    const files::io_result refused = files::check_writable({"hotelnew.txt", "rooms.txt"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "rooms.txt is read-only; nothing was changed");
    ASSERT_NE(::SetFileAttributesW(L"rooms.txt", FILE_ATTRIBUTE_NORMAL), 0);
    EXPECT_FALSE(files::check_writable({"hotelnew.txt", "rooms.txt"}));

    // A replacement puts another file in place of the old one, so the hidden attribute survives
    // only if it is carried over. Dropping the sole room leaves an empty file, not a missing one.
    ASSERT_NE(::SetFileAttributesW(L"rooms.txt", FILE_ATTRIBUTE_HIDDEN), 0);
    ASSERT_FALSE(records::drop_room("rooms.txt", "tmp2.txt", "101"));
    EXPECT_EQ(read_file("rooms.txt"), "");
    EXPECT_NE(::GetFileAttributesW(L"rooms.txt") & FILE_ATTRIBUTE_HIDDEN, 0U);
}

TEST_F(windows_files, a_second_append_after_a_cut_ends_the_same_with_crlf) {
    const std::string old = "alice 101 1GB yes\r\n";
    // The states an interrupted append may leave: cut inside the line, cut between CR and LF, and
    // complete; the last has a bare LF as its line end.
    for (const std::string tried :
         {"bob 10", "bob 102 5GB no\r", "bob 102 5GB no\r\n", "bob 102 5GB no\n"}) {
        write_file("hotelnew.txt", old + tried);
        // The offset is where the first attempt began, 19 bytes in, just past the CRLF of the old
        // line. Writing from there replaces the partial line, so bob appears once whichever tail
        // was left.
        files::line_append again("hotelnew.txt", static_cast<std::int64_t>(old.size()));
        EXPECT_TRUE(again.fits("bob 102 5GB no\n")) << tried;
        ASSERT_FALSE(again.write("bob 102 5GB no\n")) << tried;
        EXPECT_EQ(read_file("hotelnew.txt"), old + "bob 102 5GB no\r\n") << tried;
    }
}

TEST_F(windows_files, the_primitives_tell_files_links_and_nothing_apart) {
    write_file("rooms.txt", "101\r\n");
    std::string text;
    EXPECT_EQ(files::sys::exists("rooms.txt"), 0);
    EXPECT_EQ(files::sys::exists("absent.txt"), ENOENT);
    // The primitives return errno values, with 0 for success. EINVAL means the name exists but is
    // not a link, which keeps it apart from ENOENT for a name that is absent.
    EXPECT_EQ(files::sys::read_link("rooms.txt", text), EINVAL);
    EXPECT_EQ(files::sys::read_link("absent.txt", text), ENOENT);
    EXPECT_EQ(files::sys::real_path("absent.txt", text), ENOENT);
    ASSERT_EQ(files::sys::real_path("rooms.txt", text), 0);
    EXPECT_TRUE(fs::equivalent(text, "rooms.txt")) << text;
    EXPECT_TRUE(fs::path(text).is_absolute()) << text;
    EXPECT_FALSE(text.starts_with("\\\\?\\")) << "the long form's prefix is left: " << text;

    // Nothing is linked here, so the rooms file keeps its bare relative name.
    records::data_folder where;
    ASSERT_FALSE(records::find_data_folder(where));
    EXPECT_EQ(where.folder, "");
    EXPECT_EQ(where.rooms, "rooms.txt");
}

TEST_F(windows_files, data_files_linked_into_a_shared_folder_are_written_there) {
    fs::create_directory("shared");
    write_file("shared\\rooms.txt", "101\r\n");
    // Windows may refuse symbolic links to an ordinary account. The first attempt takes an error
    // code so that the test can be skipped; the later ones would throw.
    std::error_code no_links;
    fs::create_symlink("shared\\rooms.txt", "rooms.txt", no_links);
    if (no_links) {
        GTEST_SKIP() << "this system makes no symbolic links here: " << no_links.message();
    }
    std::string target;
    ASSERT_EQ(files::sys::read_link("rooms.txt", target), 0);
    // The link's target comes back as it was stored, relative and unresolved.
    EXPECT_EQ(target, "shared\\rooms.txt");
    write_file("shared\\bookings.txt", "");
    fs::create_symlink("shared\\bookings.txt", "bookings.txt");
    write_file("shared\\hotelnew.txt", "");
    fs::create_symlink("shared\\hotelnew.txt", "hotelnew.txt");

    records::data_folder where;
    ASSERT_FALSE(records::find_data_folder(where));
    // Compares the folders themselves, since the path found may be spelled differently from
    // "shared".
    EXPECT_TRUE(fs::equivalent(where.folder, "shared")) << where.folder;
    // The temporary file is placed beside the real rooms file, and the replacement is made there.
    // Replacing the name in the working folder would turn the link into a plain file, which the
    // last check rules out.
    ASSERT_FALSE(records::drop_room(where.rooms.c_str(), where.beside("tmp2.txt").c_str(), "101"));
    ASSERT_FALSE(files::append_line(where.rooms.c_str(), "205\n"));
    // The drop emptied the file and the append then added 205, both through the path that was
    // found.
    EXPECT_EQ(read_file("shared\\rooms.txt"), "205\r\n");
    EXPECT_TRUE(fs::is_symlink("rooms.txt"));
}

}  // namespace
