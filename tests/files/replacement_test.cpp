// A file replaced whole through a temporary: the new content in place or
// the old left alone, the old file's mode and owner kept, every failure
// naming the file and the temporary and leaving no temporary behind, and the
// files a change would refuse found before it starts. The failures of each
// call in the running program are in tests/faults/.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/error.h"
#include "files/replacement.h"
#include "files/text.h"
#include "support/scratch_folder.h"

namespace {

const std::string mark(files::utf8_mark);

TEST(replacement, commit_puts_the_new_content_in_place) {
    scratch_folder folder;
    write_file("f.txt", "old\n");
    write_file("tmp.txt", "stale junk from an interrupted run\n");
    {
        files::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
        r.write(std::string(200 * 1024, 'y') + "\n");
        EXPECT_FALSE(r.commit());
    }
    EXPECT_EQ(read_file("f.txt"), "new\n" + std::string(200 * 1024, 'y') + "\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, leaves_the_file_alone_and_removes_the_temporary_unless_committed) {
    scratch_folder folder;
    write_file("f.txt", "old\n");
    {
        files::replacement r("f.txt", "tmp.txt");
        r.write("new\n");
    }
    EXPECT_EQ(read_file("f.txt"), "old\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST(replacement, a_failed_commit_keeps_the_file_names_both_and_leaves_no_temporary) {
    struct row {
        const char* what;
        std::function<void()> prepare;  // in a folder that holds f.txt with "old\n"
        const char* temporary;
        std::string error;
        files::io_step step;
        const char* kept;  // a file that must still hold what it held
        std::string content;
    };
    const std::vector<row> rows = {
        {"the file is a folder, so the rename fails",
         [] {
             std::filesystem::remove("f.txt");
             std::filesystem::create_directory("f.txt");
             write_file("f.txt/keep", "kept\n");
         },
         "tmp.txt", "cannot replace f.txt (through tmp.txt): Is a directory",
         files::io_step::rename, "f.txt/keep", "kept\n"},
        {"a folder stands under the temporary's name",
         [] { std::filesystem::create_directory("tmp.txt"); }, "tmp.txt",
         "cannot write f.txt (through tmp.txt): Is a directory", files::io_step::write, "f.txt",
         "old\n"},
        {"the file is read-only", [] { ASSERT_EQ(::chmod("f.txt", 0444), 0); }, "tmp.txt",
         "f.txt is read-only; nothing was changed", files::io_step::write, "f.txt", "old\n"},
        {"the temporary's folder is missing", [] {}, "no-folder/tmp.txt",
         "cannot write f.txt (cannot create no-folder/tmp.txt): No such file or directory",
         files::io_step::write, "f.txt", "old\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_folder folder;
        write_file("f.txt", "old\n");
        r.prepare();
        const bool folder_under_temporary = std::filesystem::is_directory(r.temporary);
        {
            files::replacement replacement("f.txt", r.temporary);
            replacement.write("new\n");
            const files::io_result err = replacement.commit();
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message(), r.error);
            EXPECT_EQ(err->step, r.step);
        }
        EXPECT_EQ(read_file(r.kept), r.content);
        if (!folder_under_temporary) {
            EXPECT_FALSE(std::filesystem::exists(r.temporary));
        }
    }
}

TEST(replacement, does_not_write_through_a_link_left_under_the_temporary_name) {
    scratch_folder folder;
    write_file("elsewhere.txt", "precious\n");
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
    for (const mode_t mode : {0600, 0640, 0604, 0444 | 0200, 02770}) {
        scratch_folder folder;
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
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        if (privileged) {
            EXPECT_EQ(st.st_uid, 1234U);
            EXPECT_EQ(st.st_gid, 5678U);
        }
    }
}

TEST(check_writable, refuses_utf16_utf32_read_only_and_unopenable_files_and_passes_the_rest) {
    using namespace std::string_literals;
    struct row {
        std::string content;
        mode_t mode;
        std::string refusal;  // empty: the file may be written
    };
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
        scratch_folder folder;
        write_file("rooms.txt", r.content);
        ASSERT_EQ(::chmod("rooms.txt", r.mode), 0);
        const files::io_result err = files::check_writable({"hotelnew.txt", "rooms.txt"});
        EXPECT_EQ(err ? err->message() : "", r.refusal)
            << testing::PrintToString(r.content) << " mode " << std::oct << r.mode;
    }
    // A missing file, and one that is not a file, are left to the operation.
    scratch_folder folder;
    std::filesystem::create_directory("hotelnew.txt");
    EXPECT_FALSE(files::check_writable({"hotelnew.txt", "rooms.txt"}));
}

}  // namespace
