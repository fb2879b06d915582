// What a copy of the program meets in a folder that other copies, other
// programs and other accounts share. Every writing operation makes sure,
// before its first change, that it can write each of its files to the end:
// a folder, a FIFO or a device in place of a data file, two data files
// that are one, or a file this account may not write is refused with one
// line, nothing changed and nothing left, and the operation works once the
// folder is mended; under wine, the states Windows has. The work a copy
// killed elsewhere left is seen finished by a copy that was already running.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/ledger.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using support::data_files;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string without_cr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

data_files without_cr(data_files files) {
    for (std::optional<std::string>& content : files) {
        if (content) {
            content = without_cr(*content);
        }
    }
    return files;
}

// A state of the folder that a writing operation must refuse before its
// first change.
struct folder_state {
    std::string name;
    // Brings the state about in `work`, a folder holding the fixture.
    std::function<void(const fs::path& work)> make;
    // The error line, without "hotel: error: ".
    std::string line;
    // The operations it concerns, by their data files: the state is met by
    // an operation that writes one of these, or by every one when empty.
    std::vector<support::data_file> written;
    // Runs the program as another account that may write the folder but
    // not the file `written` names.
    bool other_account = false;
    // A state that Windows has too, run under wine by the Windows leg.
    bool on_windows = false;
    // Made only by root (a device node).
    bool root_only = false;
};

const char* name_of(support::data_file f) {
    return support::data_file_names[f];
}

// Files each operation writes.
bool writes(const support::operation& op, support::data_file f) {
    const std::string name = op.name;
    if (name == "booking request") {
        return f == support::bookings;
    }
    if (name == "checkout") {
        return f == support::guests || f == support::rooms;
    }
    return f != support::password;
}

std::vector<folder_state> folder_states() {
    std::vector<folder_state> states;
    for (const support::data_file f : {support::rooms, support::bookings, support::guests}) {
        const std::string file = name_of(f);
        states.push_back({file + " a folder",
                          [file](const fs::path& work) {
                              fs::remove(work / file);
                              fs::create_directory(work / file);
                          },
                          file + " is a folder, not a file; nothing was changed",
                          {f},
                          false,
                          true});
        states.push_back({file + " a FIFO",
                          [file](const fs::path& work) {
                              fs::remove(work / file);
                              ASSERT_EQ(::mkfifo((work / file).c_str(), 0644), 0)
                                  << std::strerror(errno);
                          },
                          file + " is a FIFO, not a file; nothing was changed",
                          {f}});
        states.push_back(
            {file + " a device",
             [file](const fs::path& work) {
                 fs::remove(work / file);
                 ASSERT_EQ(::mknod((work / file).c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0)
                     << std::strerror(errno);
             },
             file + " is a device, not a file; nothing was changed",
             {f},
             false,
             false,
             true});
        states.push_back({file + " a link to /dev/null",
                          [file](const fs::path& work) {
                              fs::remove(work / file);
                              fs::create_symlink("/dev/null", work / file);
                          },
                          "the data files are in different folders:",
                          {}});
        states.push_back(
            {file + " of another account",
             [file](const fs::path& work) {
                 // The folder and the other files are the
                 // other account's; this file is not.
                 for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
                     const bool mine = entry.path().filename() != file;
                     ASSERT_EQ(::chown(entry.path().c_str(), mine ? 65534 : 0, mine ? 65534 : 0),
                               0);
                 }
                 ASSERT_EQ(::chown(work.c_str(), 65534, 65534), 0);
             },
             file + " may not be written by this account; nothing was changed",
             {f},
             true});
    }
    states.push_back({"bookings.txt a link to hotelnew.txt",
                      [](const fs::path& work) {
                          fs::remove(work / "bookings.txt");
                          fs::create_symlink("hotelnew.txt", work / "bookings.txt");
                      },
                      "bookings.txt and hotelnew.txt are one file; nothing was changed",
                      {},
                      false,
                      true});
    states.push_back({"rooms.txt a hard link of hotelnew.txt",
                      [](const fs::path& work) {
                          fs::remove(work / "rooms.txt");
                          fs::create_hard_link(work / "hotelnew.txt", work / "rooms.txt");
                      },
                      "rooms.txt and hotelnew.txt are one file; nothing was changed",
                      {},
                      false,
                      true});
    return states;
}

// Everything in a folder but the lock: each name with what stands there,
// the content of a file (read through a link), and never the inside of a
// FIFO, which would wait.
std::vector<std::string> folder_contents(const fs::path& work) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
        const std::string name = entry.path().filename().string();
        if (name == "hotel.lock") {
            continue;
        }
        std::string what = name;
        if (entry.is_symlink()) {
            what += " -> " + fs::read_symlink(entry.path()).string();
        }
        const fs::file_status status = fs::status(entry.path());
        if (fs::is_regular_file(status)) {
            what += ": " + slurp(entry.path());
        } else if (fs::is_directory(status)) {
            what += ": a folder";
        } else {
            what += ": something else";
        }
        found.push_back(what);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Runs one operation in `work`, as another account where `other_account`.
// Under wine (HOTEL_TEST_BINARY and HOTEL_TEST_WRAPPER), the Windows
// build.
support::program_end run(const fs::path& work, const std::string& streams,
                         const support::operation& op, bool other_account) {
    support::program_call call{HOTEL_BINARY, work, support::console_input(op.answers)};
    call.streams = streams;
    const char* binary = std::getenv("HOTEL_TEST_BINARY");
    const char* wrapper = std::getenv("HOTEL_TEST_WRAPPER");
    if (binary != nullptr && wrapper != nullptr) {
        call.binary = binary;
        call.wrapper = {wrapper};
        call.timeout = std::chrono::seconds(60);
    } else if (other_account) {
        call.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    support::program_end end = support::run_program(call);
    end.out = without_cr(end.out);
    end.err = without_cr(end.err);
    return end;
}

// True when the tests may run a program as another account here.
bool can_change_account() {
    return ::geteuid() == 0 &&
           std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") == 0;
}

TEST(folder_states, each_writing_operation_refuses_what_it_cannot_finish_before_any_change) {
    const bool under_wine = std::getenv("HOTEL_TEST_WRAPPER") != nullptr;
    const bool other_accounts = !under_wine && can_change_account();
    int runs = 0;
    for (const folder_state& state : folder_states()) {
        for (const support::operation& op : support::writing_operations()) {
            const bool concerned = state.written.empty() ||
                                   std::any_of(state.written.begin(), state.written.end(),
                                               [&](support::data_file f) { return writes(op, f); });
            if (!concerned || (state.other_account && !other_accounts) ||
                (under_wine && !state.on_windows) || (state.root_only && ::geteuid() != 0)) {
                continue;
            }
            SCOPED_TRACE(state.name + ", " + op.name);
            const scratch_folder scratch;
            const fs::path work = scratch.path() / "desk";
            fs::create_directory(work);
            fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
            const data_files before = support::fixture();
            support::write_data_files(work, before);
            state.make(work);
            const std::vector<std::string> as_made = folder_contents(work);

            const support::program_end end =
                run(work, (scratch.path() / "refused").string(), op, state.other_account);
            ++runs;
            EXPECT_TRUE(end.exited && end.exit_code == 0) << end.describe() << end.err;
            EXPECT_EQ(end.err.rfind("hotel: error: " + state.line, 0), 0U) << end.err;
            EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
            EXPECT_EQ(end.out.find(op.success_mark), std::string::npos) << end.out;
            // Nothing changed, no journal or temporary left, no file made.
            EXPECT_EQ(folder_contents(work), as_made);

            // Mended: the fixture as it was, and the operation goes ahead.
            for (const support::data_file f :
                 {support::rooms, support::bookings, support::guests}) {
                fs::remove_all(work / name_of(f));
            }
            support::write_data_files(work, before);
            for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
                if (state.other_account) {
                    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
                }
            }
            const support::program_end again =
                run(work, (scratch.path() / "mended").string(), op, state.other_account);
            EXPECT_TRUE(again.exited && again.exit_code == 0) << again.describe() << again.err;
            EXPECT_EQ(again.err, "");
            EXPECT_NE(again.out.find(op.success_mark), std::string::npos) << again.out;
            EXPECT_EQ(without_cr(support::read_data_files(work)), op.apply(before).files);
        }
    }
    if (!other_accounts) {
        std::cout << "the states of another account's file were not run: "
                     "this test cannot run a program as another account here\n";
    }
    EXPECT_GT(runs, 0);
}

// A file that another program holds open as a spreadsheet does, sharing
// only reading: the Windows build under wine, with the holding program the
// Windows tests build (HOTEL_TEST_BINARY, HOTEL_TEST_WRAPPER,
// HOTEL_TEST_HOLDER).
TEST(folder_states, a_file_another_program_holds_is_named_before_any_change) {
    const char* holder = std::getenv("HOTEL_TEST_HOLDER");
    const char* binary = std::getenv("HOTEL_TEST_BINARY");
    const char* wrapper = std::getenv("HOTEL_TEST_WRAPPER");
    if (holder == nullptr || binary == nullptr || wrapper == nullptr) {
        GTEST_SKIP() << "a file held without delete sharing is a state of Windows: "
                        "run under wine by the Windows leg";
    }
    // Each file each operation writes, held sharing reading; and once held
    // sharing nothing, which shuts out even a look at it.
    std::vector<std::tuple<const support::operation*, support::data_file, bool>> cases;
    for (const support::operation& op : support::writing_operations()) {
        for (const support::data_file f : {support::rooms, support::bookings, support::guests}) {
            if (writes(op, f)) {
                cases.emplace_back(&op, f, false);
            }
        }
    }
    cases.emplace_back(&support::writing_operations()[1], support::guests, true);
    for (const auto& [op_of, f, alone] : cases) {
        const support::operation& op = *op_of;
        {
            const std::string file = name_of(f);
            SCOPED_TRACE(file + (alone ? " held alone, " : " held, ") + op.name);
            const scratch_folder scratch;
            const fs::path work = scratch.path() / "desk";
            fs::create_directory(work);
            const data_files before = support::fixture();
            support::write_data_files(work, before);
            support::program_call holding{.binary = wrapper,
                                          .folder = work,
                                          .streams = scratch.path() / "holder",
                                          .args = {holder, file}};
            if (alone) {
                holding.args.emplace_back("alone");
            }
            auto held = std::make_unique<support::running_program>(holding);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!fs::exists(work / (file + ".held")) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(fs::exists(work / (file + ".held"))) << held->err();

            support::program_call call{binary, work, support::console_input(op.answers)};
            call.wrapper = {wrapper};
            call.timeout = std::chrono::seconds(60);
            call.streams = scratch.path() / "refused";
            const support::program_end end = support::run_program(call);
            EXPECT_EQ(without_cr(end.err),
                      "hotel: error: " + file +
                          " is open in another program; close it there and try again; nothing "
                          "was changed\n");
            EXPECT_EQ(end.out.find(op.success_mark), std::string::npos) << end.out;
            EXPECT_EQ(support::read_data_files(work), before);
            EXPECT_TRUE(support::leftovers_in(work).empty());

            EXPECT_EQ(held->finish(), 0) << held->err();
            held.reset();
            call.streams = scratch.path() / "mended";
            const support::program_end again = support::run_program(call);
            EXPECT_EQ(without_cr(again.err), "");
            EXPECT_NE(without_cr(again.out).find(without_cr(op.success_mark)), std::string::npos)
                << again.out;
            EXPECT_EQ(without_cr(support::read_data_files(work)), op.apply(before).files);
        }
    }
}

// A small file system of its own on a loop device, unmounted (and the
// device given back) at the end; `mounted()` is false where this machine
// does not let the test mount one.
class small_disk {
  public:
    explicit small_disk(const fs::path& where) : image_(where / "disk.img"), root_(where / "disk") {
        fs::create_directory(root_);
        const std::string make =
            "truncate -s 2M '" + image_.string() + "' && mkfs.ext2 -q -F -m 0 '" + image_.string() +
            "' && mount -o loop '" + image_.string() + "' '" + root_.string() + "' 2>/dev/null";
        mounted_ = ::geteuid() == 0 && std::system(make.c_str()) == 0;
    }
    ~small_disk() {
        if (mounted_) {
            (void)std::system(("umount '" + root_.string() + "'").c_str());
        }
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const fs::path& root() const { return root_; }

    // Fills the disk to its last byte with the file `name`.
    void fill(const std::string& name) const {
        const int fd = ::open((root_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        for (std::size_t n = block.size(); n > 0; n /= 2) {
            while (::write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
            }
        }
        ::fsync(fd);
        ::close(fd);
    }

  private:
    fs::path image_;
    fs::path root_;
    bool mounted_ = false;
};

TEST(folder_states, a_disk_full_at_the_journal_leaves_no_journal) {
    const scratch_folder scratch;
    const small_disk disk(scratch.path());
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system on a loop device here";
    }
    const fs::path work = disk.root() / "desk";
    fs::create_directory(work);
    const data_files before = support::fixture();
    support::write_data_files(work, before);
    disk.fill("filler");
    const support::operation& check_in = support::writing_operations()[1];
    support::program_call call{HOTEL_BINARY, work, support::console_input(check_in.answers)};
    call.streams = scratch.path() / "full";
    const support::program_end end = support::run_program(call);
    EXPECT_EQ(end.err,
              "hotel: error: cannot write hotel.journal: No space left on device; the check-in "
              "was not made\n");
    EXPECT_EQ(end.out.find(check_in.success_mark), std::string::npos);
    EXPECT_EQ(support::read_data_files(work), before);
    EXPECT_TRUE(support::leftovers_in(work).empty());

    fs::remove(disk.root() / "filler");
    call.streams = scratch.path() / "room";
    const support::program_end again = support::run_program(call);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(support::read_data_files(work), check_in.apply(before).files);
}

TEST(folder_states, a_running_copy_lists_the_finished_state_of_a_check_in_killed_elsewhere) {
    const scratch_folder scratch;
    const fs::path work = scratch.path() / "desk";
    fs::create_directory(work);
    const data_files before = support::fixture();
    support::write_data_files(work, before);

    // A copy that keeps running while the test works on its folder.
    support::running_program lister(
        {.binary = HOTEL_BINARY, .folder = work, .streams = scratch.path() / "lister"});
    lister.answer("1\n" + *before[support::password]);
    ASSERT_TRUE(lister.wait_for("To CHECKOUT")) << lister.out() << lister.err();

    // Another desk's check-in of Carol is killed once the register holds her
    // line: the journal stays, her requests and her room are still there.
    const support::operation& check_in = support::writing_operations()[1];
    support::program_call killed{HOTEL_BINARY, work, support::console_input(check_in.answers)};
    killed.streams = scratch.path() / "killed";
    killed.env = {{"LD_PRELOAD", HOTEL_FAULT_LIBRARY},
                  {"HOTEL_FAULT_CALL", "write"},
                  {"HOTEL_FAULT_AT", "2"},
                  {"HOTEL_FAULT_ACT", "kill-after"}};
    const support::program_end end = support::run_program(killed);
    ASSERT_EQ(end.signal, SIGKILL) << end.describe() << end.err;
    ASSERT_TRUE(fs::exists(work / support::journal_name));
    const data_files after = check_in.apply(before).files;

    lister.answer("1\ny\n5\n103\nn\n");
    EXPECT_EQ(lister.finish(), 0) << lister.err();
    EXPECT_EQ(lister.err(),
              "hotel: finished the check-in of Carol (room 103) that was cut short\n");
    const std::string out = lister.out();
    EXPECT_NE(out.find(">> Dave 104 5GB  no\n \nWould you like to continue?"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Room found!\n Name  is Carol"), std::string::npos) << out;
    EXPECT_EQ(support::read_data_files(work), after);
    EXPECT_TRUE(support::leftovers_in(work).empty());
}

}  // namespace
