// The folder's lock on bad ground, and the wait for another copy, against
// the real program. A lock file that cannot be used stops each writing
// operation with one error line naming it and the system's reason, changes
// nothing, and the dialogue goes on. A lock another copy holds is waited
// for, and the wait is told once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ledger.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using support::data_files;
using support::program_end;

constexpr const char* lock_name = "hotel.lock";

// Runs the program as an unprivileged user, for whom file modes count.
std::vector<std::string> without_privilege() {
    if (::geteuid() != 0) {
        return {};
    }
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Runs the program in its working folder made read-only, by a bind mount
// in a mount namespace of its own.
const std::vector<std::string> read_only_folder = {
    "unshare", "-rm", "sh", "-c",
    R"(d=$(pwd) && mount --bind "$d" "$d" && mount -o remount,ro,bind "$d" && cd "$d" && exec "$0")"};

class lock_file : public ::testing::Test {
  protected:
    lock_file() {
        fs::create_directory(work_);
        support::write_data_files(work_, before_);
    }

    program_end run(const std::vector<std::string>& answers,
                    const std::vector<std::string>& wrapper = {}) {
        return support::run_program({.binary = HOTEL_BINARY,
                                     .folder = work_,
                                     .input = support::console_input(answers),
                                     .wrapper = wrapper,
                                     .streams = folder_.path() / "desk"});
    }

    // The names in the working folder.
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(work_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every writing operation with a lock file it cannot use: one error line
    // each, `line`; no file changed; and the session goes on to a listing
    // after it.
    void every_operation_fails(const std::string& line, const std::vector<std::string>& wrapper) {
        const std::vector<std::string> names = entries();
        for (const support::operation& op : support::writing_operations()) {
            std::vector<std::string> answers = op.answers;
            const bool admin = answers.front() == "1";
            answers.back() = "y";
            answers.insert(answers.end(), {admin ? "2" : "1", "n"});
            const program_end end = run(answers, wrapper);
            EXPECT_TRUE(end.exited && end.exit_code == 0) << op.name << ": " << end.describe();
            EXPECT_EQ(end.sanitizer_report(), "") << op.name;
            EXPECT_EQ(end.err, "hotel: error: " + line + "\n") << op.name;
            EXPECT_EQ(end.out.find(op.success_mark), std::string::npos) << op.name;
            EXPECT_NE(end.out.find(admin ? "Alice 201 1GB  yes\n \n" : "Available rooms are:\n101"),
                      std::string::npos)
                << op.name << ": the listing after the operation is missing";
            EXPECT_EQ(support::read_data_files(work_), before_) << op.name;
            EXPECT_EQ(entries(), names) << op.name;
        }
    }

    scratch_folder folder_;
    const fs::path work_ = folder_.path() / "hotel";
    const data_files before_ = support::fixture();
};

// What is not a lock file is refused at once, without a wait: a folder, a
// link (never followed, nor made a file through, wherever it points), a
// pipe; and one this account may not open.
TEST_F(lock_file, that_cannot_be_opened_stops_every_writing_operation) {
    const std::string not_used = "; nothing is read from it or written to it";
    struct bad_lock {
        const char* what;
        void (*lay)(const fs::path& lock);
        std::string line;
    };
    const bad_lock cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); },
         "hotel.lock is a folder, not a file; nothing was changed"},
        {"a link into a missing folder",
         [](const fs::path& lock) { fs::create_symlink("gone/hotel.lock", lock); },
         "hotel.lock is a link, which is never followed" + not_used},
        {"a link to a file that is not there yet",
         [](const fs::path& lock) { fs::create_symlink("made-through-the-link", lock); },
         "hotel.lock is a link, which is never followed" + not_used},
        {"a FIFO",
         [](const fs::path& lock) {
             ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
             fs::permissions(lock, fs::perms::all);
         },
         "hotel.lock is a FIFO, not a file; nothing was changed"},
        {"a file without permissions",
         [](const fs::path& lock) {
             std::ofstream{lock};
             fs::permissions(lock, fs::perms::none);
         },
         "cannot lock the data files (through hotel.lock): Permission denied"},
    };
    for (const bad_lock& c : cases) {
        SCOPED_TRACE(c.what);
        c.lay(work_ / lock_name);
        every_operation_fails(c.line, without_privilege());
        EXPECT_FALSE(fs::exists(work_ / "made-through-the-link"));
        fs::remove(work_ / lock_name);
    }
}

TEST_F(lock_file, in_a_read_only_folder_stops_every_writing_operation) {
    const program_end probe =
        support::run_program({.binary = "/bin/true", .folder = work_, .wrapper = read_only_folder});
    if (!probe.exited || probe.exit_code != 0) {
        GTEST_SKIP() << "no read-only bind mount in a namespace of our own here: "
                     << probe.err.substr(0, probe.err.find('\n'));
    }
    {
        SCOPED_TRACE("no lock file yet");
        every_operation_fails(
            "cannot lock the data files (cannot create hotel.lock): Read-only file system",
            read_only_folder);
    }
    std::ofstream{work_ / lock_name};
    SCOPED_TRACE("the lock file there");
    every_operation_fails("cannot lock the data files (through hotel.lock): Read-only file system",
                          read_only_folder);
}

// The lock is made with the read and write bits of the data files, whatever
// the umask of the account that made it, so that another account that may
// write the data files may take it; one this account cannot open while it
// may write them is one line that says what to change.
TEST_F(lock_file, made_by_one_account_serves_every_account_that_may_write_the_data) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "two accounts need root here";
    }
    fs::permissions(folder_.path(), fs::perms::all);
    fs::permissions(work_, fs::perms::all);
    for (const char* name : support::data_file_names) {
        fs::permissions(work_ / name, static_cast<fs::perms>(0666));
    }
    const std::vector<std::string> with_umask = {"sh", "-c", "umask 022 && exec \"$0\""};
    const support::operation& request = support::writing_operations().front();
    const program_end first = run(request.answers, with_umask);
    ASSERT_TRUE(first.exited && first.exit_code == 0) << first.describe();
    EXPECT_EQ(first.err, "");
    struct stat st {};
    ASSERT_EQ(::stat((work_ / lock_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666U) << std::oct << (st.st_mode & 07777);

    support::write_data_files(work_, before_);
    const program_end other = run(request.answers, without_privilege());
    EXPECT_TRUE(other.exited && other.exit_code == 0) << other.describe();
    EXPECT_EQ(other.err, "");
    EXPECT_NE(other.out.find(request.success_mark), std::string::npos);

    // A lock made before, that only its maker may open.
    ASSERT_EQ(::chmod((work_ / lock_name).c_str(), 0600), 0);
    support::write_data_files(work_, before_);
    const program_end shut_out = run(request.answers, without_privilege());
    EXPECT_TRUE(shut_out.exited && shut_out.exit_code == 0) << shut_out.describe();
    EXPECT_EQ(shut_out.err,
              "hotel: error: this account may write the data files but may not open hotel.lock "
              "(Permission denied); give hotel.lock the read and write permissions that the data "
              "files have\n");
    EXPECT_EQ(shut_out.out.find(request.success_mark), std::string::npos);
    EXPECT_EQ(support::read_data_files(work_), before_);
}

TEST_F(lock_file, held_by_another_copy_is_waited_for_and_the_wait_told_once) {
    const int held = ::open((work_ / lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);

    const support::operation& request = support::writing_operations().front();
    const auto start = std::chrono::steady_clock::now();
    program_end end;
    std::thread copy([&] { end = run(request.answers); });
    const auto err_so_far = [this] { return read_file((folder_.path() / "desk.err").string()); };
    const std::string waiting =
        "hotel: waiting for another copy of the program to finish its work on this folder\n";

    std::this_thread::sleep_until(start + std::chrono::milliseconds(500));
    EXPECT_EQ(err_so_far(), "") << "told of a wait before a second had passed";
    // The copy tells of the wait about a second after it began to wait; on a
    // busy machine its start may take a while, so the test gives it time.
    const auto told_by = start + std::chrono::seconds(5);
    while (err_so_far().empty() && std::chrono::steady_clock::now() < told_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second telling would show
    EXPECT_EQ(err_so_far(), waiting);
    EXPECT_EQ(support::read_data_files(work_), before_) << "wrote without the lock";
    const auto released = std::chrono::steady_clock::now();
    ::close(held);
    copy.join();

    EXPECT_GE(released - start, std::chrono::seconds(1));
    EXPECT_TRUE(end.exited && end.exit_code == 0) << end.describe();
    EXPECT_EQ(end.err, waiting);
    EXPECT_NE(end.out.find(request.success_mark), std::string::npos);
    EXPECT_EQ(support::read_data_files(work_), request.apply(before_).files);
}

}  // namespace
