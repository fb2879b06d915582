// hotel.exe at a Windows console, as a clerk meets it: wine gives the program
// a real console when it runs on a terminal, here a tmux pane of its own.
// Keys are typed with send-keys and the screen is read with capture-pane.
//
// Environment: HOTEL_TEST_BINARY names hotel.exe; WINEPREFIX and the other
// wine variables name the Windows leg's wine session.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Wine takes a few seconds to start; every wait ends after this.
constexpr auto patience = std::chrono::seconds(30);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program to its end with no input; returns what it wrote on
// standard output. A status other than 0 is a failure of the test.
std::string run(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n = 0; (n = read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << " " << args[1];
    return text;
}

// hotel.exe started under wine in a tmux pane of its own, in a working folder
// of its own, with the given files and argument (none when empty). The pane
// stays after the program ends, so its last screen can still be read.
class console_session {
  public:
    explicit console_session(const std::vector<std::pair<std::string, std::string>>& files,
                             const std::string& argument = "") {
        std::string pattern = (fs::temp_directory_path() / "hotel-wine-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        dir_ = pattern;
        fs::create_directory(work());
        for (const auto& [name, content] : files) {
            std::ofstream(work() / name, std::ios::binary) << content;
        }
        std::ofstream(dir_ / "tmux.conf") << "set -g remain-on-exit on\n"
                                          << "set -g remain-on-exit-format ''\n"
                                          << "set -g history-limit 5000\n";
        const char* exe = std::getenv("HOTEL_TEST_BINARY");
        // A time limit of its own, so that no test can leave wine behind.
        const std::string command = "cd '" + work().string() + "' && exec timeout 120 wine '" +
                                    (exe ? exe : "hotel.exe") + "'" +
                                    (argument.empty() ? "" : " '" + argument + "'");
        run({"tmux", "-S", socket(), "-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-x",
             "120", "-y", "50", "-s", "desk", command});
    }

    ~console_session() {
        run({"tmux", "-S", socket(), "kill-server"});
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    console_session(const console_session&) = delete;
    console_session& operator=(const console_session&) = delete;

    [[nodiscard]] fs::path work() const { return dir_ / "work"; }

    // Types `text` and the Enter key.
    void enter(const std::string& text) const {
        run({"tmux", "-S", socket(), "send-keys", "-t", "desk", "-l", text});
        run({"tmux", "-S", socket(), "send-keys", "-t", "desk", "Enter"});
    }

    // The screen as it shows now; with `history`, the lines scrolled off
    // above it too.
    [[nodiscard]] std::string screen(bool history = false) const {
        std::vector<std::string> args = {"tmux", "-S", socket(), "capture-pane",
                                         "-p",   "-t", "desk"};
        if (history) {
            args.insert(args.end(), {"-S", "-"});
        }
        return run(args);
    }

    // Waits until `text` shows on the screen, below where it stood `times`
    // times before; false when it does not within patience.
    bool wait_for(std::string_view text, int times = 0) const {
        const auto deadline = steady_clock::now() + patience;
        while (steady_clock::now() < deadline) {
            if (count(screen(true), text) > times) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Waits for the program to end; its exit status, or -1 when it does not
    // end within patience.
    [[nodiscard]] int wait_for_end() const {
        const auto deadline = steady_clock::now() + patience;
        while (steady_clock::now() < deadline) {
            const std::string state = run({"tmux", "-S", socket(), "display-message", "-p", "-t",
                                           "desk", "#{pane_dead} #{pane_dead_status}"});
            if (state.rfind("1 ", 0) == 0) {
                return std::stoi(state.substr(2));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    static int count(std::string_view text, std::string_view what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string_view::npos;
             at = text.find(what, at + what.size())) {
            ++n;
        }
        return n;
    }

  private:
    [[nodiscard]] std::string socket() const { return (dir_ / "tmux.sock").string(); }

    fs::path dir_;
};

// The screen's lines that hold anything, each without the blanks at its end.
std::vector<std::string> shown_lines(std::string_view screen) {
    std::vector<std::string> lines;
    while (!screen.empty()) {
        const std::size_t nl = screen.find('\n');
        std::string line(screen.substr(0, nl));
        screen.remove_prefix(nl == std::string_view::npos ? screen.size() : nl + 1);
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

class windows_console : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Keys and screens are UTF-8 between the test, tmux and wine.
        setenv("LC_ALL", "C.UTF-8", 1);
    }
};

const std::pair<std::string, std::string> rooms = {"rooms.txt", "101\n102\n"};

// Logs in as the administrator at the password prompt.
void log_in(const console_session& desk, const std::string& password) {
    ASSERT_TRUE(desk.wait_for("For USER access enter --> 2")) << desk.screen(true);
    desk.enter("1");
    ASSERT_TRUE(desk.wait_for("Please enter the password to continue")) << desk.screen(true);
    desk.enter(password);
    ASSERT_TRUE(desk.wait_for("Access granted!")) << desk.screen(true);
}

// Answers the two questions of the password commands.
void answer_twice(const console_session& desk, const std::string& first,
                  const std::string& second) {
    ASSERT_TRUE(desk.wait_for("New administrator password:")) << desk.screen(true);
    desk.enter(first);
    ASSERT_TRUE(desk.wait_for("The same password again:")) << desk.screen(true);
    desk.enter(second);
}

TEST_F(windows_console, the_password_is_not_shown) {
    const console_session desk({rooms, {"pass.txt", "secret\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "secret"));
    EXPECT_EQ(console_session::count(desk.screen(true), "secret"), 0) << desk.screen(true);
}

TEST_F(windows_console, the_screen_is_cleared_at_the_end) {
    const console_session desk({rooms});
    ASSERT_TRUE(desk.wait_for("For USER access enter --> 2")) << desk.screen(true);
    desk.enter("2");
    ASSERT_TRUE(desk.wait_for("To request booking of room")) << desk.screen(true);
    desk.enter("1");
    ASSERT_TRUE(desk.wait_for("Would you like to continue?")) << desk.screen(true);
    desk.enter("n");
    ASSERT_EQ(desk.wait_for_end(), 0) << desk.screen(true);

    const std::string history = desk.screen(true);
    EXPECT_EQ(history.find("[2J"), std::string::npos) << history;
    EXPECT_EQ(history.find("[1;1H"), std::string::npos) << history;
    EXPECT_EQ(shown_lines(desk.screen()), std::vector<std::string>{" >Exited<"}) << history;
}

TEST_F(windows_console, a_name_typed_at_the_console_is_stored_as_utf8_and_found_again) {
    const console_session desk({rooms, {"pass.txt", "secret\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "secret"));
    desk.enter("3");
    for (const char* answer : {"Zoë", "101", "1GB", "yes"}) {
        desk.enter(answer);
    }
    ASSERT_TRUE(desk.wait_for("Done")) << desk.screen(true);
    EXPECT_EQ(read_file(desk.work() / "hotelnew.txt"), "Zo\xc3\xab 101 1GB yes\r\n");

    desk.enter("y");
    desk.enter("4");
    desk.enter("Zoë");
    ASSERT_TRUE(desk.wait_for("Room number is")) << desk.screen(true);
    EXPECT_NE(desk.screen().find(" Name  is Zoë\n Room number is 101"), std::string::npos)
        << desk.screen(true);
}

TEST_F(windows_console, a_utf8_record_of_the_linux_build_shows_and_checks_out_by_name) {
    const console_session desk(
        {{"rooms.txt", "101\n"}, {"pass.txt", "secret\n"}, {"hotelnew.txt", "Zoë 102 5GB no\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "secret"));
    desk.enter("2");
    ASSERT_TRUE(desk.wait_for("Would you like to continue?")) << desk.screen(true);
    EXPECT_NE(desk.screen().find("\nZoë 102 5GB  no\n"), std::string::npos) << desk.screen(true);

    desk.enter("y");
    desk.enter("6");
    desk.enter("Zoë");
    ASSERT_TRUE(desk.wait_for("Room checked out!")) << desk.screen(true);
    EXPECT_EQ(read_file(desk.work() / "hotelnew.txt"), "");
    EXPECT_EQ(read_file(desk.work() / "rooms.txt"), "101\n102\r\n");
}

TEST_F(windows_console, a_utf8_password_typed_at_the_console_logs_in) {
    const console_session desk({rooms, {"pass.txt", "Grüße\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "Grüße"));
}

TEST_F(windows_console, hash_password_hides_both_answers_and_its_word_logs_in) {
    std::string word;
    {
        const console_session desk({}, "--hash-password");
        ASSERT_NO_FATAL_FAILURE(answer_twice(desk, "Grüße", "Grüße"));
        ASSERT_EQ(desk.wait_for_end(), 0) << desk.screen(true);
        const std::string history = desk.screen(true);
        EXPECT_EQ(console_session::count(history, "Grüße"), 0) << history;
        for (const std::string& line : shown_lines(history)) {
            if (line.rfind("$pbkdf2-sha256$600000$", 0) == 0) {
                word = line;
            }
        }
        ASSERT_FALSE(word.empty()) << history;
    }
    const console_session desk({rooms, {"pass.txt", word + "\n"}});
    ASSERT_NO_FATAL_FAILURE(log_in(desk, "Grüße"));
}

TEST_F(windows_console, set_password_hides_both_answers_and_writes_a_word_that_logs_in) {
    const console_session desk({rooms, {"pass.txt", "old words\r\n"}}, "--set-password");
    ASSERT_NO_FATAL_FAILURE(answer_twice(desk, "Grüße", "Grüße"));
    ASSERT_EQ(desk.wait_for_end(), 0) << desk.screen(true);
    const std::string history = desk.screen(true);
    EXPECT_EQ(console_session::count(history, "Grüße"), 0) << history;
    EXPECT_EQ(console_session::count(history, "pass.txt now holds the hashed password."), 1)
        << history;
    const std::string written = read_file(desk.work() / "pass.txt");
    EXPECT_TRUE(written.starts_with("$pbkdf2-sha256$600000$")) << written;
    EXPECT_TRUE(written.ends_with("\r\n")) << written;
    EXPECT_FALSE(fs::exists(desk.work() / "tmp3.txt"));

    const console_session login({rooms, {"pass.txt", written}});
    ASSERT_NO_FATAL_FAILURE(log_in(login, "Grüße"));
}

TEST_F(windows_console, set_password_refuses_two_different_answers_and_changes_nothing) {
    const console_session desk({{"pass.txt", "old words\r\n"}}, "--set-password");
    ASSERT_NO_FATAL_FAILURE(answer_twice(desk, "frontdesk", "frontdesc"));
    ASSERT_EQ(desk.wait_for_end(), 1) << desk.screen(true);
    EXPECT_NE(desk.screen(true).find("hotel: error: the second answer differs from the first; "
                                     "pass.txt was not changed"),
              std::string::npos)
        << desk.screen(true);
    EXPECT_EQ(read_file(desk.work() / "pass.txt"), "old words\r\n");
}

}  // namespace
