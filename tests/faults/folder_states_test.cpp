// What a copy of the program meets in a folder that other copies, other
// programs and other accounts share: the work a copy killed elsewhere left,
// seen by a copy that was already running.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/ledger.h"
#include "support/program.h"
#include "support/scratch_folder.h"

extern char** environ;  // NOLINT(readability-identifier-naming)

namespace {

namespace fs = std::filesystem;
using faults::data_files;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the program that keeps running while the test works on its
// folder: its answers are given one piece at a time.
class running_copy {
  public:
    explicit running_copy(const fs::path& folder)
        : out_(folder.string() + ".out"), err_(folder.string() + ".err") {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::string binary = HOTEL_BINARY;
        char* argv[] = {binary.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        input_ = ends[1];
        if (spawned != 0) {
            ::close(input_);
            throw std::runtime_error(std::string("cannot start the program: ") +
                                     std::strerror(spawned));
        }
    }
    ~running_copy() {
        if (input_ >= 0) {
            ::close(input_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    running_copy(const running_copy&) = delete;
    running_copy& operator=(const running_copy&) = delete;

    void answer(const std::string& text) const {
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Waits until standard output holds `text`; false after some seconds.
    [[nodiscard]] bool wait_for(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (slurp(out_).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Ends the input and waits for the end; the exit status, or -1.
    int finish() {
        ::close(input_);
        input_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    [[nodiscard]] std::string out() const { return slurp(out_); }
    [[nodiscard]] std::string err() const { return slurp(err_); }

  private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    int input_ = -1;
};

TEST(folder_states, a_running_copy_lists_the_finished_state_of_a_check_in_killed_elsewhere) {
    const scratch_folder scratch;
    const fs::path work = scratch.path() / "desk";
    fs::create_directory(work);
    const data_files before = faults::fixture();
    faults::write_data_files(work, before);

    running_copy lister(work);
    lister.answer("1\n" + *before[faults::password]);
    ASSERT_TRUE(lister.wait_for("To CHECKOUT")) << lister.out() << lister.err();

    // Another desk's check-in of Carol is killed once the register holds her
    // line: the journal stays, her requests and her room are still there.
    const faults::operation& check_in = faults::writing_operations()[1];
    faults::program_call killed{HOTEL_BINARY, work, faults::console_input(check_in.answers)};
    killed.streams = scratch.path() / "killed";
    killed.env = {{"LD_PRELOAD", HOTEL_FAULT_LIBRARY},
                  {"HOTEL_FAULT_CALL", "write"},
                  {"HOTEL_FAULT_AT", "2"},
                  {"HOTEL_FAULT_ACT", "kill-after"}};
    const faults::program_end end = faults::run_program(killed);
    ASSERT_EQ(end.signal, SIGKILL) << end.describe() << end.err;
    ASSERT_TRUE(fs::exists(work / faults::journal_name));
    const data_files after = check_in.apply(before).files;

    lister.answer("1\ny\n5\n103\nn\n");
    EXPECT_EQ(lister.finish(), 0) << lister.err();
    EXPECT_EQ(lister.err(),
              "hotel: finished the check-in of Carol (room 103) that was cut short\n");
    const std::string out = lister.out();
    EXPECT_NE(out.find(">> Dave 104 5GB  no\n \nWould you like to continue?"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Room found!\n Name  is Carol"), std::string::npos) << out;
    EXPECT_EQ(faults::read_data_files(work), after);
    EXPECT_TRUE(faults::leftovers_in(work).empty());
}

}  // namespace
