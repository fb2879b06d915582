// A hostile co-user of a shared desk folder and a hostile guest at the
// keyboard, against the real program: links planted by another account in
// place of each data file, a racer swapping a link in and out while copies
// check guests in and out, FIFOs and devices in place of every file the
// program opens, and inputs of a gigabyte. Nothing outside the folder may
// change or be shown, nothing may hang, abort or grow without bounds, and
// each refusal is one error line naming the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ledger.h"
#include "support/lines.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using support::program_end;

constexpr uid_t planter = 65534;  // nobody

std::vector<std::string> answers_of(const char* name) {
    for (const support::operation& op : support::writing_operations()) {
        if (std::string(op.name) == name) {
            return op.answers;
        }
    }
    for (const support::reading& r : support::reading_operations()) {
        if (std::string(r.name) == name) {
            return r.answers;
        }
    }
    ADD_FAILURE() << "no operation " << name;
    return {};
}

// What the program may not touch: a file's bytes, mode and inode.
struct file_state {
    std::string content;
    mode_t mode = 0;
    ino_t inode = 0;

    bool operator==(const file_state&) const = default;
};

file_state state_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {read_file(path), st.st_mode, st.st_ino};
}

// A run said `count` error lines, each of which begins by naming `file`.
void one_error_naming(const program_end& end, const std::string& file, const std::string& what,
                      std::size_t count = 1) {
    const std::vector<std::string_view> lines = split_lines(end.err);
    ASSERT_EQ(lines.size(), count) << what << ":\n" << end.err;
    for (const std::string_view line : lines) {
        EXPECT_TRUE(line.starts_with("hotel: error: " + file)) << what << ": " << line;
    }
}

class planted : public ::testing::Test {
  protected:
    planted() {
        fs::create_directory(desk_);
        fs::create_directory(outside_);
        // A shared desk folder that others may write to, as a group folder
        // is; the folder itself belongs to root.
        fs::permissions(root_.path(), fs::perms::all);
        fs::permissions(desk_, fs::perms::all);
        support::write_data_files(desk_, support::fixture());
        for (const char* name : support::data_file_names) {
            fs::permissions(desk_ / name, fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::group_write |
                                              fs::perms::others_read | fs::perms::others_write);
        }
        // Files elsewhere that only root may read, each of the form of a
        // data file, so that nothing but the links can keep them out.
        for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
            std::ofstream(outside_ / name)
                << (std::string(name) == "rooms.txt" ? "SECRET\n103\n" : "SECRET 103 1GB yes\n");
            fs::permissions(outside_ / name, fs::perms::owner_read | fs::perms::owner_write);
        }
    }

    // A link `name` in the desk folder to `target`, made by `owner`.
    void plant(const char* name, const fs::path& target, uid_t owner) const {
        fs::remove(desk_ / name);
        fs::create_symlink(target, desk_ / name);
        ASSERT_EQ(::lchown((desk_ / name).c_str(), owner, owner), 0);
    }

    [[nodiscard]] program_end run(const std::vector<std::string>& answers,
                                  const std::vector<std::string>& wrapper = {}) const {
        return support::run_program({.binary = HOTEL_BINARY,
                                     .folder = desk_,
                                     .input = support::console_input(answers),
                                     .timeout = std::chrono::seconds(10),
                                     .wrapper = wrapper,
                                     .streams = root_.path() / "run"});
    }

    [[nodiscard]] std::vector<file_state> outside() const {
        std::vector<file_state> states;
        for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
            states.push_back(state_of(outside_ / name));
        }
        return states;
    }

    scratch_folder root_;
    const fs::path desk_ = root_.path() / "desk";
    const fs::path outside_ = root_.path() / "outside";
};

// Each operation, and the planted link it meets first: the writing ones
// find where all three data files live, the free-room file first.
struct meeting {
    const char* operation;
    const char* file;
};
const std::vector<meeting> meetings = {
    {"booking request", "rooms.txt"},
    {"check-in", "rooms.txt"},
    {"checkout", "rooms.txt"},
    {"free rooms", "rooms.txt"},
    {"bookings listing", "bookings.txt"},
    {"register listing", "hotelnew.txt"},
    {"find by name", "hotelnew.txt"},
    {"find by room", "hotelnew.txt"},
};

// All three data files planted as links into one folder elsewhere, so that
// the rule of one folder lets them pass.
TEST_F(planted, a_link_of_an_account_the_folder_does_not_trust_is_never_followed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a link of another account needs root here";
    }
    // The clerk as root, and as an account of its own.
    const std::vector<std::vector<std::string>> clerks = {
        {}, {"setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"}};
    for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
        plant(name, outside_ / name, planter);
    }
    const std::vector<file_state> before = outside();
    for (const std::vector<std::string>& clerk : clerks) {
        const std::string who = clerk.empty() ? "root" : "account 1000";
        for (const meeting& m : meetings) {
            const std::string what = who + ", " + m.operation;
            const program_end end = run(answers_of(m.operation), clerk);
            ASSERT_TRUE(end.exited) << what << ": " << end.describe();
            one_error_naming(end,
                             std::string(m.file) + " is a link to " + (outside_ / m.file).string() +
                                 " made by an account that this folder does not trust",
                             what);
            EXPECT_EQ(end.out.find("SECRET"), std::string::npos) << what << ": shown";
            EXPECT_EQ(outside(), before) << what << ": a file outside changed";
            EXPECT_EQ(support::leftovers_in(outside_), std::vector<std::string>{}) << what;
            EXPECT_FALSE(fs::exists(outside_ / "hotel.lock")) << what;
        }
    }
}

TEST_F(planted, a_link_of_the_folders_owner_is_followed_as_the_clerks_own_is) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another account needs root here";
    }
    // The folder belongs to the planter: its links are the folder's own.
    ASSERT_EQ(::chown(desk_.c_str(), planter, planter), 0);
    const support::data_files fixture = support::fixture();
    for (std::size_t f = 0; f < 3; ++f) {
        std::ofstream(outside_ / support::data_file_names[f]) << *fixture[f];
        plant(support::data_file_names[f], outside_ / support::data_file_names[f], planter);
    }
    const support::operation& request = support::writing_operations().front();
    const program_end end = run(request.answers);
    EXPECT_TRUE(end.exited && end.exit_code == 0) << end.describe();
    EXPECT_EQ(end.err, "");
    EXPECT_NE(end.out.find(request.success_mark), std::string::npos);
    EXPECT_EQ(support::read_data_files(outside_)[support::bookings],
              request.apply(fixture).files[support::bookings]);
    EXPECT_TRUE(fs::is_symlink(desk_ / "bookings.txt"));
}

// In place of each file the program opens, what is not a file: a FIFO
// (which would block an open for reading until a writer comes) and a
// link to /dev/zero (endless bytes). The journal and the lock are never
// followed at all. Each is one error line, at once.
TEST_F(planted, what_is_not_a_file_is_one_error_line_and_no_wait) {
    struct place {
        const char* file;
        const char* operation;
        std::string fifo;  // the line's start for a FIFO
        std::string zero;  // ... for a link to /dev/zero
    };
    const std::string fifo = " is a FIFO, not a file";
    const std::string device = " is a device, not a file";
    const std::string link = " is a link, which is never followed";
    // A writing operation finds each data file's folder first: /dev/ is
    // none of the folder's.
    const std::string elsewhere = " in /dev/";
    const std::vector<place> places = {
        {"rooms.txt", "free rooms", fifo, device},
        {"rooms.txt", "checkout", fifo, elsewhere},
        {"bookings.txt", "bookings listing", fifo, device},
        {"bookings.txt", "booking request", fifo, elsewhere},
        {"hotelnew.txt", "register listing", fifo, device},
        {"hotelnew.txt", "check-in", fifo, elsewhere},
        {"pass.txt", "bookings listing", fifo, device},
        {"hotel.journal", "free rooms", fifo, link},
        {"hotel.lock", "booking request", fifo, link},
    };
    const support::data_files fixture = support::fixture();
    for (const place& p : places) {
        for (const bool fifo : {true, false}) {
            const std::string what =
                std::string(p.file) + (fifo ? " as a FIFO, " : " as /dev/zero, ") + p.operation;
            support::write_data_files(desk_, fixture);
            fs::remove(desk_ / p.file);
            if (fifo) {
                ASSERT_EQ(::mkfifo((desk_ / p.file).c_str(), 0666), 0);
            } else {
                fs::create_symlink("/dev/zero", desk_ / p.file);
            }
            const auto start = std::chrono::steady_clock::now();
            const program_end end = run(answers_of(p.operation));
            ASSERT_TRUE(end.exited) << what << ": " << end.describe();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << what;
            EXPECT_EQ(end.sanitizer_report(), "") << what;
            if (!fifo && p.zero == elsewhere) {
                one_error_naming(end, "the data files are in different folders", what);
                EXPECT_NE(end.err.find(p.file + elsewhere), std::string::npos) << what;
            } else {
                // The start and the listing each meet a journal and say so.
                const bool journal = std::string(p.file) == "hotel.journal";
                one_error_naming(end, std::string(p.file) + (fifo ? p.fifo : p.zero), what,
                                 journal ? 2 : 1);
            }
            for (const support::operation& op : support::writing_operations()) {
                if (std::string(op.name) == p.operation) {
                    EXPECT_EQ(end.out.find(op.success_mark), std::string::npos) << what;
                }
            }
            EXPECT_EQ(support::leftovers_in(desk_),
                      std::vector<std::string>(std::string(p.file) == "hotel.journal" ? 1 : 0,
                                               "hotel.journal"))
                << what;
            fs::remove(desk_ / p.file);
        }
    }
}

// Another account swaps bookings.txt and a link of its own to a file
// elsewhere, back and forth, while the clerk checks guests in and out: no
// file outside the folder changes, none of its bytes reach the folder, and
// no file in the folder gets the set-user or set-group bit.
TEST_F(planted, a_racer_swapping_a_link_in_and_out_reaches_nothing_outside) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another account needs root here";
    }
    // A program of root's that runs as root, and a file only root may read.
    const fs::path setuid = outside_ / "tool";
    std::ofstream(setuid) << "SECRET 101 1GB yes\n";
    fs::permissions(setuid, static_cast<fs::perms>(04755));
    const std::vector<file_state> before = outside();
    const file_state tool_before = state_of(setuid);
    ASSERT_EQ(::symlink(setuid.c_str(), (desk_ / "bait").c_str()), 0);
    ASSERT_EQ(::lchown((desk_ / "bait").c_str(), planter, planter), 0);
    fs::permissions(desk_ / "bookings.txt", static_cast<fs::perms>(0644));

    std::atomic<bool> stop = false;
    std::thread racer([&] {
        const int dir = ::open(desk_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (!stop) {
            (void)::renameat2(dir, "bookings.txt", dir, "bait", RENAME_EXCHANGE);
        }
        ::close(dir);
    });
    const std::vector<std::string> in_and_out = {"1",   "secret", "3", "Carol", "103", "1GB",
                                                 "yes", "y",      "6", "Carol", "n"};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        const program_end end = run(in_and_out);
        EXPECT_TRUE(end.exited) << end.describe();
        EXPECT_EQ(end.sanitizer_report(), "");
        ++runs;
    }
    stop = true;
    racer.join();

    EXPECT_EQ(outside(), before);
    EXPECT_EQ(state_of(setuid), tool_before);
    for (const fs::directory_entry& e : fs::directory_iterator(desk_)) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0U) << e.path();
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(read_file(e.path()).find("SECRET"), std::string::npos) << e.path();
        }
    }
    EXPECT_GT(runs, 3);
}

// A word of a gigabyte at a prompt and in the password file, a line of a
// gigabyte in a data file: memory stays bounded, and nothing aborts.
TEST_F(planted, a_gigabyte_of_input_anywhere_costs_no_more_memory) {
    constexpr off_t gigabyte = off_t{1} << 30;
    // A file that begins with `head` and goes on with NUL bytes, which are
    // no whitespace, to a gigabyte: one endless word or line.
    const auto endless = [&](const fs::path& path, const std::string& head) {
        std::ofstream(path, std::ios::binary) << head;
        ASSERT_EQ(::truncate(path.c_str(), gigabyte), 0);
    };
    // Peak memory in KiB, as the time command reports it, of a session
    // whose standard input is the file `in`.
    const auto peak_of = [&](const fs::path& in, const std::string& what) {
        const program_end end = support::run_program(
            {.binary = HOTEL_BINARY,
             .folder = desk_,
             .timeout = std::chrono::seconds(120),
             .wrapper = {"sh", "-c", "exec /usr/bin/time -f 'peak %M' \"$1\" < \"$0\"",
                         in.string()},
             .streams = root_.path() / "run"});
        EXPECT_TRUE(end.exited) << what << ": " << end.describe();
        EXPECT_EQ(end.sanitizer_report(), "") << what;
        const std::size_t at = end.err.rfind("peak ");
        EXPECT_NE(at, std::string::npos) << what << ": " << end.err;
        return std::make_pair(at == std::string::npos ? 0L : std::stol(end.err.substr(at + 5)),
                              end.err.substr(0, at));
    };
    const fs::path small = root_.path() / "small.in";
    std::ofstream(small) << support::console_input(answers_of("bookings listing"));
    const long baseline = peak_of(small, "a listing").first;

    struct example {
        const char* what;
        std::string input_head;  // the session's input, then a gigabyte of NUL
        const char* file;        // the data file made endless, if any
        std::string file_head;
        std::string error;  // the error line's start, if any
    };
    const std::vector<example> examples = {
        {"a word at the role prompt", "", nullptr, "", ""},
        {"a word at the password prompt", "1\n", nullptr, "", ""},
        {"a word in the password file", support::console_input(answers_of("bookings listing")),
         "pass.txt", "xy", "hotel: error: pass.txt, word 1, is longer than 1024 bytes"},
        {"a line in the booking requests", support::console_input(answers_of("bookings listing")),
         "bookings.txt", "Carol 103 ",
         "hotel: error: bookings.txt holds a line longer than 1048576 bytes"},
    };
    for (const example& e : examples) {
        support::write_data_files(desk_, support::fixture());
        const fs::path in = root_.path() / "big.in";
        if (e.file != nullptr) {
            std::ofstream(in) << e.input_head;
            endless(desk_ / e.file, e.file_head);
        } else {
            endless(in, e.input_head);
        }
        const auto [peak, err] = peak_of(in, e.what);
        EXPECT_LT(peak - baseline, 8 * 1024)
            << e.what << ": peak " << peak << " KiB against " << baseline << " KiB";
        if (e.error.empty()) {
            EXPECT_EQ(err, "") << e.what;
        } else {
            EXPECT_TRUE(err.starts_with(e.error)) << e.what << ": " << err;
            EXPECT_EQ(split_lines(err).size(), 1U) << e.what << ": " << err;
        }
        fs::remove(in);
    }
}

}  // namespace
