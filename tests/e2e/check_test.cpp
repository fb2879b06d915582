// hotel --check on folders with one fault each: the exact findings, the
// exit status, and a folder left byte for byte as it was, with no file
// added. Under HOTEL_TEST_WRAPPER (wine) the cases that need POSIX links,
// FIFOs or permission bits are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Looks at the call that program_under_test() prepares, so that the skipping follows the same
// setting as the run itself.
bool under_wrapper() {
    return !support::program_under_test().wrapper.empty();
}

// A well-formed hashed word: --check looks at its form, not at what it
// lets in.
const std::string hashed_word =
    "$pbkdf2-sha256$1000$" + std::string(22, 'A') + "$" + std::string(43, 'A');

// A folder with nothing off: every file there, every record where it
// belongs.
const std::map<std::string, std::string> sound = {
    {"rooms.txt", "101\n102\n"},
    {"hotelnew.txt", "alice 201 1GB yes\ncarol 202 5GB no\n"},
    {"bookings.txt", "bob 101 5GB no\n"},
    {"pass.txt", hashed_word + "\n"},
};

// One row of the table below. The test builds its folder in a fixed order: the sound files, then
// `files` laid over them, then `gone` taken out, then `prepare` run inside the folder.
struct check_case {
    const char* name;
    // Changes to the sound folder: a file's new content, or "" with `gone`.
    std::map<std::string, std::string> files;
    // Taken out after `files` is laid over, so a name in both ends up absent. A `prepare` that
    // makes a link, folder or FIFO under the name of a sound file needs that name here, since
    // making it fails while the file exists.
    std::vector<std::string> gone;
    // Run in the folder before the check, for what a file's content cannot
    // say (links, modes, FIFOs); such a case is POSIX only.
    std::function<void()> prepare;
    // The whole text, with the count line at its end. Notes are counted apart from findings, so
    // one finding beside one note ends in "1 finding, 1 note".
    std::string expected;  // standard output
    // 1 as soon as there is a finding. Notes alone leave it at 0, as in missing_data_files with
    // its three notes.
    int status;
};

// Holds the finding without the count line, which the case adds.
const std::string two_words_line =
    "hotelnew.txt:2: 2 words, not 4 (name, room, WiFi plan, breakfast); the operations keep the "
    "line as it stands\n";

// A register of more different guests and rooms than a comparison keeps.
std::string crowded_register() {
    std::string text;
    for (int i = 0; i <= 4096; ++i) {
        text += "g" + std::to_string(i) + " r" + std::to_string(i) + " 1GB yes\n";
    }
    return text + "g1 r1 1GB yes\n";  // the same as line 2, but past the comparison
}

std::vector<check_case> cases() {
    return {
        {"sound", {}, {}, {}, "no findings\n", 0},
        {"two_words",
         {{"hotelnew.txt", "alice 201 1GB yes\ncarol 202\n"}},
         {},
         {},
         two_words_line + "1 finding\n",
         1},
        {"long_name",
         {{"hotelnew.txt", "alice 201 1GB yes\nabcdefghijklmnopqrstuvwxy 202 5GB no\n"}},
         {},
         {},
         "hotelnew.txt:2: the name is 25 bytes long, over the 19 that an answer may have; no "
         "operation can have written it\n1 finding\n",
         1},
        {"control_bytes",
         {{"bookings.txt", "bob\x1b[2K 101 5GB no\n"}},
         {},
         {},
         "bookings.txt:1: holds control bytes, which the listings show in caret notation (^[ for "
         "ESC); remove them\n1 finding\n",
         1},
        {"same_line",
         {{"bookings.txt", "bob 101 5GB no\nbob  101 5GB no\n"}},
         {},
         {},
         "bookings.txt:2: the same request as line 1\n1 finding\n",
         1},
        {"free_and_occupied",
         {{"rooms.txt", "101\n102\n201\n"}},
         {},
         {},
         "hotelnew.txt:1: room 201 is occupied and also free in rooms.txt (line 3); remove it "
         "there\n1 finding\n",
         1},
        {"room_twice_free",
         {{"rooms.txt", "101\n102\n101\n"}},
         {},
         {},
         "rooms.txt:3: room 101 is listed already on line 1; remove one of them\n1 finding\n",
         1},
        {"two_guests_one_room",
         {{"hotelnew.txt", "alice 201 1GB yes\ncarol 201 5GB no\n"}},
         {},
         {},
         "hotelnew.txt:2: room 201 is taken already on line 1: two guests in one room\n1 "
         "finding\n",
         1},
        {"guest_twice",
         {{"hotelnew.txt", "alice 201 1GB yes\nalice 202 5GB no\n"}},
         {},
         {},
         "hotelnew.txt:2: alice is registered already on line 1\n1 finding\n",
         1},
        {"request_not_free",
         {{"bookings.txt", "bob 201 5GB no\n"}},
         {},
         {},
         "bookings.txt:1: a request for room 201, which is not free (hotelnew.txt line 1)\n1 "
         "finding\n",
         1},
        {"utf16_register",
         {{"hotelnew.txt", std::string("\xFF\xFE"
                                       "a\0l\0i\0c\0e\0",
                                       12)}},
         {},
         {},
         "hotelnew.txt: hotelnew.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, "
         "Encoding \"UTF-8\")\n1 "
         "finding\n",
         1},
        {"byte_order_mark",
         {{"rooms.txt",
           "\xEF\xBB\xBF"
           "101\n102\n"}},
         {},
         {},
         "rooms.txt: note: begins with a UTF-8 byte-order mark, which the program keeps\nno "
         "findings, 1 note\n",
         0},
        {"mixed_line_ends",
         {{"rooms.txt", "101\r\n102\n"}},
         {},
         {},
         "rooms.txt: note: mixed line ends (1 CRLF, 1 LF, 0 CR); each line is read as it "
         "ends\nno findings, 1 note\n",
         0},
        {"no_last_line_end",
         {{"rooms.txt", "101\n102"}},
         {},
         {},
         "rooms.txt:2: note: the last line has no line end; an append writes one before its "
         "line\nno findings, 1 note\n",
         0},
        {"journal_left",
         {{"hotel.journal",
           "hotel journal\ncheck-in\nregister-length 36\nrecord maria 203 1GB yes\nend 67\n"}},
         {},
         {},
         "hotel.journal: holds the check-in of maria (room 203) that was cut short; the next "
         "start finishes it\n1 finding\n",
         1},
        {"journal_torn",
         {{"hotel.journal", "hotel journal\ncheck-in\nregister-len"}},
         {},
         {},
         "hotel.journal: was cut short before its operation began; the next start removes it\n1 "
         "finding\n",
         1},
        {"temporary_left",
         {{"tmp1.txt", "bob 101 5GB no\n"}},
         {},
         {},
         "tmp1.txt: left by a rewrite that was cut short; the next writing operation removes "
         "it\n1 finding\n",
         1},
        {"password_temporary_left",
         {{"tmp3.txt", hashed_word + "\n"}},
         {},
         {},
         "tmp3.txt: left by a hotel --set-password that was cut short; the next one removes "
         "it\n1 finding\n",
         1},
        {"password_missing",
         {},
         {"pass.txt"},
         {},
         "pass.txt: missing: no password is accepted; set one with hotel --set-password\n1 "
         "finding\n",
         1},
        {"password_empty",
         {{"pass.txt", "\n"}},
         {},
         {},
         "pass.txt: holds no word: no password is accepted; set one with hotel "
         "--set-password\n1 finding\n",
         1},
        {"password_plain",
         {{"pass.txt", hashed_word + "\nsecret\n"}},
         {},
         {},
         "pass.txt:2: word 2 is a plain password: whoever can read the file can log in; keep the "
         "password hashed (hotel --set-password)\n1 finding\n",
         1},
        {"password_malformed",
         {{"pass.txt", "$pbkdf2-sha256$0$AAAA$AAAA\n"}},
         {},
         {},
         "pass.txt:1: word 1 is a malformed hashed word (the iteration count is 0 or begins "
         "with 0) and accepts no attempt\n1 finding\n",
         1},
        {"password_too_long",
         {{"pass.txt", std::string(1025, 'x') + "\n"}},
         {},
         {},
         "pass.txt:1: word 1 is over 1024 bytes long and accepts no attempt\n1 finding\n",
         1},
        {"crowded_register",
         {{"hotelnew.txt", crowded_register()}, {"bookings.txt", ""}},
         {},
         {},
         "hotelnew.txt:4097: note: over 4096 different records; from this line on they were "
         "not compared\nhotelnew.txt:4097: note: over 4096 different rooms; from this line on "
         "they were not compared\nhotelnew.txt:4097: note: over 4096 different names; from "
         "this line on they were not compared\nno findings, 3 notes\n",
         0},
        {"missing_data_files",
         {},
         {"rooms.txt", "bookings.txt", "hotelnew.txt"},
         {},
         "bookings.txt: note: missing; a booking request creates it\nhotelnew.txt: note: "
         "missing; a check-in creates it\nrooms.txt: note: missing; a checkout creates it\nno "
         "findings, 3 notes\n",
         0},
        {"folder_for_rooms",
         {},
         {"rooms.txt"},
         [] { fs::create_directory("rooms.txt"); },
         "rooms.txt: rooms.txt is a folder, not a file; nothing was changed; put the file in its "
         "place\n1 finding\n",
         1},
        {"fifo_for_bookings",
         {},
         {"bookings.txt"},
         [] { ::mkfifo("bookings.txt", 0644); },
         "bookings.txt: bookings.txt is a FIFO, not a file; nothing was changed; put the file in "
         "its place\n1 finding\n",
         1},
        {"dangling_link",
         {},
         {"rooms.txt"},
         [] { fs::create_symlink("nowhere.txt", "rooms.txt"); },
         "rooms.txt: cannot follow the link rooms.txt to nowhere.txt: No such file or directory; "
         "put "
         "the file there or remove the link\n1 finding\n",
         1},
        {"one_file_two_names",
         {},
         {"bookings.txt"},
         [] { fs::create_symlink("hotelnew.txt", "bookings.txt"); },
         "bookings.txt: note: a link to hotelnew.txt\nhotelnew.txt: bookings.txt and hotelnew.txt "
         "are one file; make them two files\n1 finding, 1 note\n",
         1},
        {"read_only",
         {},
         {},
         [] { fs::permissions("hotelnew.txt", fs::perms::owner_read); },
         "hotelnew.txt: hotelnew.txt is read-only; nothing was changed\n1 finding\n",
         1},
        {"lock_shuts_others_out",
         {{"hotel.lock", ""}},
         {},
         [] {
             ::chmod(".", 0775);
             // The modes are set outright because those of new files depend on the umask. With the
             // folder at 0775 and these files at 0664 the group may write the data, while 0644 on
             // the lock gives the group no write permission, and that difference is the finding.
             for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
                 ::chmod(name, 0664);
             }
             ::chmod("hotel.lock", 0644);
         },
         "hotel.lock: its mode 0644 keeps out the other accounts that may write this folder; "
         "chmod g+rw hotel.lock\n1 finding\n",
         1},
    };
}

// Every name in the folder with its content ("/" for a folder, "->" and
// the target for a link), to tell that the check changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Sorted by name, so two snapshots compare equal whatever order the folder is listed in.
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Asked first, because the two questions below follow links: a link to a file would be
        // recorded as that file's content. Reading the link itself also works when its target does
        // not exist, as in dangling_link.
        if (e.is_symlink()) {
            out[name] = "->" + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[name] = "/";
        } else if (e.is_regular_file()) {
            // Binary, so that line ends are compared as they are stored.
            std::ifstream in(e.path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            // A FIFO ends up here and is not opened, since opening one for reading waits until
            // something opens it for writing.
            out[name] = "special";
        }
    }
    return out;
}

TEST(folder_check, reports_each_fault_exactly_and_changes_nothing) {
    const bool wrapped = under_wrapper();
    for (const check_case& c : cases()) {
        // A case counts as POSIX only when it has a `prepare`, so a new case that needs links or
        // modes must set them up there. It is passed over with continue, because GTEST_SKIP would
        // leave the whole test and drop the cases after it.
        if (wrapped && c.prepare) {
            continue;  // links, FIFOs and modes are POSIX
        }
        SCOPED_TRACE(c.name);
        // A new folder for each case, so nothing is left over from the one before. write_file and
        // `prepare` use bare file names and so count on this folder being the current one.
        const scratch_folder folder;
        // A copy, so that the changes of one case do not reach the next.
        std::map<std::string, std::string> files = sound;
        // Replaces the content of a sound file or adds a new one: mixed_line_ends replaces
        // rooms.txt, journal_left adds hotel.journal.
        for (const auto& [name, content] : c.files) {
            files[name] = content;
        }
        for (const std::string& name : c.gone) {
            files.erase(name);
        }
        for (const auto& [name, content] : files) {
            write_file(name, content);
        }
        // Most rows leave this empty, and calling an empty std::function throws.
        if (c.prepare) {
            c.prepare();
        }
        // Taken after `prepare`, so that the links and folders it makes belong to the state that
        // must stay the same.
        const std::map<std::string, std::string> before = snapshot(folder.path());
        support::program_call call = support::program_under_test();
        call.folder = folder.path();
        call.args = {"--check"};
        // The streams go beside the folder, under its name with "-io" added. Inside it they would
        // show up in the second snapshot as files that the check had added.
        call.streams = folder.path().parent_path() / (folder.path().filename().string() + "-io");
        const support::program_end end = support::run_program(call);
        EXPECT_TRUE(end.exited) << end.describe();
        // Carriage returns are dropped from the output, so a build that writes CRLF line ends
        // passes too; the expected texts hold none.
        EXPECT_EQ(support::without_cr(end.out), c.expected);
        EXPECT_EQ(end.exit_code, c.status);
        // Findings belong on standard output, so standard error stays empty even when the status
        // is 1.
        EXPECT_EQ(end.err, "");
        EXPECT_EQ(snapshot(folder.path()), before) << "the check changed the folder";
    }
}

TEST(folder_check, an_untrusted_link_is_named_and_not_read) {
    // Only root may give a file to another account, and the wrapped runs have no POSIX links to
    // give.
    if (under_wrapper() || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a link to another account";
    }
    const scratch_folder folder;
    for (const auto& [name, content] : sound) {
        write_file(name, content);
    }
    // The sound rooms.txt has to go first, because a link cannot be made over an existing name.
    fs::remove("rooms.txt");
    // If the link were followed, this content would be taken for the list of free rooms. The
    // expected text has nothing from it, and no word about elsewhere.txt as a file of its own.
    write_file("elsewhere.txt", "secret-room\n");
    fs::create_symlink("elsewhere.txt", "rooms.txt");
    // lchown changes the owner of the link itself, where chown would follow it and change
    // elsewhere.txt. It is an ASSERT because without the other owner the rest of the test would
    // check an ordinary link.
    ASSERT_EQ(::lchown("rooms.txt", 65534, 65534), 0);
    support::program_call call;
    // The call is filled in by hand with the binary that the build names, and without a wrapper,
    // so the check runs directly as root.
    call.binary = HOTEL_BINARY;
    call.folder = folder.path();
    call.args = {"--check"};
    call.streams = folder.path().parent_path() / (folder.path().filename().string() + "-io");
    const support::program_end end = support::run_program(call);
    EXPECT_EQ(
        end.out,
        "rooms.txt: rooms.txt is a link to elsewhere.txt made by an account that this folder does "
        "not trust; it is not followed; remove it, or let this folder's owner make it\n1 "
        "finding\n");
    EXPECT_EQ(end.exit_code, 1);
}

TEST(folder_check, a_lock_this_account_cannot_open_is_named_in_the_operations_words) {
    // Root is needed to change to another account, and setpriv must be at this path and
    // executable, since it starts the program below.
    if (under_wrapper() || ::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv, to run the check as another account";
    }
    const scratch_folder folder;
    for (const auto& [name, content] : sound) {
        write_file(name, content);
        // Read and write for everyone, 0666, so that the other account may write the data files
        // and the lock is the one thing in its way.
        fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write |
                                  fs::perms::others_read | fs::perms::others_write);
    }
    write_file("hotel.lock", "");
    // 0444 lets the other account read the lock but not write it. That is enough for the refusal,
    // because the expected text asks for both permissions.
    fs::permissions("hotel.lock",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    support::program_call call;
    call.binary = HOTEL_BINARY;
    call.folder = folder.path();
    call.args = {"--check"};
    // Runs the program through setpriv as user and group 65534, with the extra groups of root
    // dropped. As root the check would pass over the permission bits, and the lock would open.
    call.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    call.streams = folder.path().parent_path() / (folder.path().filename().string() + "-io");
    const support::program_end end = support::run_program(call);
    // The finding speaks of this account, unlike lock_shuts_others_out, where the account running
    // the check can open the lock and the finding is about the others.
    EXPECT_EQ(end.out,
              "hotel.lock: this account may write the data files but may not open hotel.lock "
              "(Permission denied); give hotel.lock the read and write permissions that the data "
              "files have\n1 finding\n");
    EXPECT_EQ(end.exit_code, 1);
}

}  // namespace
