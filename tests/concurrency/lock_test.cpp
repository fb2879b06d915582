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
    // each, naming the data files, the lock file (as one that could not be
    // made when it is `missing`) and `reason`; no file changed; and the
    // session goes on to a listing after it.
    void every_operation_fails(bool missing, const char* reason,
                               const std::vector<std::string>& wrapper) {
        const std::vector<std::string> names = entries();
        for (const support::operation& op : support::writing_operations()) {
            std::vector<std::string> answers = op.answers;
            const bool admin = answers.front() == "1";
            answers.back() = "y";
            answers.insert(answers.end(), {admin ? "2" : "1", "n"});
            const program_end end = run(answers, wrapper);
            EXPECT_TRUE(end.exited && end.exit_code == 0) << op.name << ": " << end.describe();
            EXPECT_EQ(end.sanitizer_report(), "") << op.name;
            EXPECT_EQ(end.err, std::string("hotel: error: cannot lock the data files (") +
                                   (missing ? "cannot create " : "through ") +
                                   "hotel.lock): " + reason + "\n")
                << op.name;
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

TEST_F(lock_file, that_cannot_be_opened_stops_every_writing_operation) {
    struct bad_lock {
        const char* what;
        void (*lay)(const fs::path& lock);
        bool missing;  // no file can be made under the name
        const char* reason;
    };
    const bad_lock cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }, false,
         "Is a directory"},
        {"a link into a missing folder",
         [](const fs::path& lock) { fs::create_symlink("gone/hotel.lock", lock); }, true,
         "No such file or directory"},
        {"a file without permissions",
         [](const fs::path& lock) {
             std::ofstream{lock};
             fs::permissions(lock, fs::perms::none);
         },
         false, "Permission denied"},
    };
    for (const bad_lock& c : cases) {
        SCOPED_TRACE(c.what);
        c.lay(work_ / lock_name);
        every_operation_fails(c.missing, c.reason, without_privilege());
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
        every_operation_fails(true, "Read-only file system", read_only_folder);
    }
    std::ofstream{work_ / lock_name};
    SCOPED_TRACE("the lock file there");
    every_operation_fails(false, "Read-only file system", read_only_folder);
}

// A FIFO opens for reading and writing at once without a peer, and locks
// like a file: the operations go through, and none hangs on the open.
TEST_F(lock_file, that_is_a_fifo_still_serves) {
    ASSERT_EQ(::mkfifo((work_ / lock_name).c_str(), 0666), 0);
    for (const support::operation& op : support::writing_operations()) {
        support::write_data_files(work_, before_);
        const program_end end = run(op.answers);
        EXPECT_TRUE(end.exited && end.exit_code == 0) << op.name << ": " << end.describe();
        EXPECT_EQ(end.err, "") << op.name;
        EXPECT_EQ(support::read_data_files(work_), op.apply(before_).files) << op.name;
    }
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
