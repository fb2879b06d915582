// The password typed at a terminal: the real program on a pseudo-terminal.
// The password is not echoed, echo is back for the next answer, an
// interrupt at the password prompt leaves the terminal echoing again, a stop
// and a resume there keep the password hidden, and signals the program was
// started with ignored stay ignored. The new password that --set-password
// and --hash-password ask for twice is not echoed either, and each refusal
// says why.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "password/password.h"
#include "support/scratch_folder.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;
using support::terminal_session;

TEST(terminal, password_is_not_echoed_and_echo_returns_for_the_next_answer) {
    terminal_session tty;
    ASSERT_TRUE(tty.echoing());
    const std::size_t prompt_end = tty.reach_password_prompt();
    ASSERT_NE(prompt_end, std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";

    tty.type("secret\n");
    const std::size_t menu_end = tty.wait_for(">> ", prompt_end);
    ASSERT_NE(menu_end, std::string::npos) << tty.seen();
    const std::string after_password = tty.seen().substr(prompt_end, menu_end - prompt_end);
    EXPECT_EQ(after_password.find("secret"), std::string::npos) << after_password;
    EXPECT_EQ(after_password.rfind("\r\n\r\nAccess granted!\r\n", 0), 0U) << after_password;

    ASSERT_TRUE(tty.wait_for_echo(true)) << "echo not back after the password";
    tty.type("0\n");
    const std::size_t wrong_end = tty.wait_for("Wrong entry!", menu_end);
    ASSERT_NE(wrong_end, std::string::npos) << tty.seen();
    // The menu answer is echoed by the terminal before the program answers.
    EXPECT_EQ(tty.seen().compare(menu_end, 3, "0\r\n"), 0) << tty.seen().substr(menu_end);

    tty.type("n\n");
    int status = 0;
    ASSERT_TRUE(tty.wait_for_end(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(terminal, interrupt_at_the_password_prompt_restores_echo) {
    terminal_session tty;
    ASSERT_NE(tty.reach_password_prompt(), std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";

    tty.type("\x03");  // the terminal's interrupt key, Ctrl-C
    int status = 0;
    ASSERT_TRUE(tty.wait_for_end(status)) << "the program did not end on the interrupt";
    EXPECT_TRUE(tty.echoing()) << "echo left off after the interrupt";
}

// A check-in at the terminal whose register cannot be opened: `env` is the
// fault injector's environment. Returns all the terminal showed.
std::string check_in_unopened(const std::vector<std::pair<std::string, std::string>>& env) {
    terminal_session tty({HOTEL_BINARY}, {}, env, {{"hotelnew.txt", "Ann 101 1GB yes\n"}});
    const std::size_t prompt_end = tty.reach_password_prompt();
    EXPECT_NE(prompt_end, std::string::npos) << tty.seen();
    EXPECT_TRUE(tty.wait_for_echo(false));
    tty.type("secret\n");
    EXPECT_NE(tty.wait_for(">> ", prompt_end), std::string::npos) << tty.seen();
    EXPECT_TRUE(tty.wait_for_echo(true));
    tty.type("3 Bob 102 5GB no\nn\n");
    int status = 0;
    EXPECT_TRUE(tty.wait_for_end(status)) << tty.seen();
    return tty.seen();
}

TEST(terminal, an_error_line_stands_on_a_line_of_its_own) {
    // A clean run tells which open is the register's, the last one before the
    // journal is made; the run with that open failing shows "File not found"
    // and then the error line.
    const scratch_folder logs;
    const std::filesystem::path log = logs.path() / "trace";
    const std::vector<std::pair<std::string, std::string>> injector = {
        {"LD_PRELOAD", HOTEL_FAULT_LIBRARY}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    auto traced = injector;
    traced.emplace_back("HOTEL_FAULT_LOG", log.string());
    const std::string clean = check_in_unopened(traced);
    std::string at;
    std::ifstream trace(log);
    for (std::string kind, occurrence, file; trace >> kind >> occurrence >> file;) {
        if (kind == "create" && file == "hotel.journal") {
            break;
        }
        if (kind == "open" && file == "hotelnew.txt") {
            at = occurrence;
        }
        trace.ignore(1 << 20, '\n');
    }
    trace.close();
    ASSERT_FALSE(at.empty()) << "no open of the register in the trace: " << clean;

    auto failing = injector;
    failing.insert(failing.end(), {{"HOTEL_FAULT_CALL", "open"},
                                   {"HOTEL_FAULT_AT", at},
                                   {"HOTEL_FAULT_ACT", "fail"},
                                   {"HOTEL_FAULT_ERRNO", std::to_string(EIO)}});
    const std::string seen = check_in_unopened(failing);
    EXPECT_NE(seen.find("\r\nFile not found\r\nhotel: error: cannot open hotelnew.txt: "
                        "Input/output error\r\n"),
              std::string::npos)
        << seen;
    // An answer typed at the terminal ends with its echoed line break.
    EXPECT_EQ(seen.find("\r\n\r\nhotel:"), std::string::npos) << seen;
}

// The terminal's settings as stty shows them.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

TEST(terminal, every_signal_that_ends_the_program_at_the_password_prompt_gives_the_terminal_back) {
    // Those a person, the shell, a timer or a limit sends, and those of a
    // failure. SIGPIPE is ignored: the program goes on with the echo off.
    for (const int sig : {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,  SIGUSR1,      SIGUSR2,  SIGALRM,
                          SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,  SIGPOLL,      SIGPWR,   SIGSTKFLT,
                          SIGSYS,    SIGTRAP, SIGABRT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        terminal_session tty;
        const termios before = tty.settings();
        ASSERT_NE(tty.reach_password_prompt(), std::string::npos) << tty.seen();
        ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";
        ASSERT_EQ(kill(tty.pid(), sig), 0);
        int status = 0;
        if (sig == SIGPIPE) {
            EXPECT_FALSE(tty.wait_for_end(status, std::chrono::milliseconds(300)))
                << "ended by SIGPIPE";
            EXPECT_FALSE(tty.echoing()) << "the password would be echoed";
            continue;
        }
        ASSERT_TRUE(tty.wait_for_end(status)) << "the program did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(same_settings(tty.settings(), before)) << "the terminal was not given back";
    }
}

// Answers the two questions of --hash-password, each once the echo is off.
void answer_twice(terminal_session& tty, std::string_view first, std::string_view second) {
    std::size_t from = 0;
    for (const auto& [question, answer] : {std::pair{"New administrator password: ", first},
                                           {"The same password again: ", second}}) {
        from = tty.wait_for(question, from);
        ASSERT_NE(from, std::string::npos) << tty.seen();
        ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at: " << question;
        tty.type(std::string(answer) + "\n");
    }
}

TEST(terminal, hash_password_asks_twice_without_echo_and_prints_the_hashed_word) {
    terminal_session tty({HOTEL_BINARY, "--hash-password"});
    answer_twice(tty, "frontdesk", "frontdesk");
    const std::size_t word_start = tty.wait_for("$pbkdf2-sha256$");
    ASSERT_NE(word_start, std::string::npos) << tty.seen();
    const std::size_t word_end = tty.wait_for("\r\n", word_start);
    ASSERT_NE(word_end, std::string::npos) << tty.seen();
    int status = 0;
    ASSERT_TRUE(tty.wait_for_end(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(tty.echoing()) << "echo left off";

    EXPECT_EQ(tty.seen().find("frontdesk"), std::string::npos) << tty.seen();
    const std::size_t prefix = std::string_view("$pbkdf2-sha256$").size();
    const std::string word =
        tty.seen().substr(word_start - prefix, word_end - 2 - word_start + prefix);
    EXPECT_TRUE(word.starts_with("$pbkdf2-sha256$600000$")) << word;
    EXPECT_TRUE(password::check(word, "frontdesk").accepted) << word;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(terminal, set_password_asks_twice_without_echo_and_writes_the_hashed_word) {
    terminal_session tty({HOTEL_BINARY, "--set-password"});
    answer_twice(tty, "frontdesk", "frontdesk");
    ASSERT_NE(tty.wait_for("pass.txt now holds the hashed password.\r\n"), std::string::npos)
        << tty.seen();
    int status = 0;
    ASSERT_TRUE(tty.wait_for_end(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(tty.echoing()) << "echo left off";
    EXPECT_EQ(tty.seen().find("frontdesk"), std::string::npos) << tty.seen();

    const std::string written = read_file(tty.dir() / "pass.txt");
    ASSERT_TRUE(written.ends_with('\n')) << written;
    const std::string word = written.substr(0, written.size() - 1);
    EXPECT_TRUE(word.starts_with("$pbkdf2-sha256$600000$")) << word;
    EXPECT_TRUE(password::check(word, "frontdesk").accepted) << word;
    EXPECT_FALSE(password::check(word, "secret").accepted) << word;
    EXPECT_EQ(fs::status(tty.dir() / "pass.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(tty.dir()), (std::vector<std::string>{"hotel.lock", "pass.txt"}));
}

TEST(terminal, a_refused_new_password_says_why_and_changes_nothing) {
    // Each key string answers one question in turn; "\x04" is Ctrl-D, the
    // end of input at a terminal.
    struct row {
        const char* command;
        std::vector<std::string> keys;
        std::string error;
    };
    const std::string kept = "; pass.txt was not changed";
    const std::string unprinted = "; nothing was printed";
    const std::vector<row> rows = {
        {"--set-password",
         {"frontdesk\n", "frontdesc\n"},
         "the second answer differs from the first" + kept},
        {"--set-password", {"\n"}, "the password is empty" + kept},
        {"--set-password",
         {"front desk\n"},
         "the password must be one word, without spaces" + kept},
        {"--set-password", {"\x04"}, "no password was typed (the input ended)" + kept},
        {"--set-password",
         {"frontdesk\n", "\x04"},
         "the password was not typed again (the input ended)" + kept},
        {"--hash-password",
         {"frontdesk\n", "frontdesc\n"},
         "the second answer differs from the first" + unprinted},
        {"--hash-password", {"\n"}, "the password is empty" + unprinted},
        {"--hash-password",
         {"frontdesk\n", "\x04"},
         "the password was not typed again (the input ended)" + unprinted},
    };
    const char* questions[] = {"New administrator password: ", "The same password again: "};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + testing::PrintToString(r.keys));
        terminal_session tty({HOTEL_BINARY, r.command});
        std::size_t from = 0;
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            from = tty.wait_for(questions[i], from);
            ASSERT_NE(from, std::string::npos) << tty.seen();
            ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at: " << questions[i];
            tty.type(r.keys[i]);
        }
        ASSERT_NE(tty.wait_for("hotel: error: " + r.error + "\r\n", from), std::string::npos)
            << tty.seen();
        int status = 0;
        ASSERT_TRUE(tty.wait_for_end(status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(tty.seen().find("$pbkdf2"), std::string::npos) << tty.seen();
        EXPECT_TRUE(tty.echoing()) << "echo left off";
        EXPECT_EQ(read_file(tty.dir() / "pass.txt"), "secret\n");
        EXPECT_EQ(names_in(tty.dir()), std::vector<std::string>{"pass.txt"});
    }
}

// The signals a process catches, from /proc: bit n-1 stands for signal n.
std::uint64_t caught_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    ADD_FAILURE() << "no SigCgt for " << pid;
    return 0;
}

TEST(terminal, a_stop_and_resume_at_the_password_prompt_keep_the_password_hidden) {
    // Started from a shell with job control, as at a desk. bash gives the
    // terminal its own settings back when a job stops; dash leaves it as the
    // job left it. `signal` 0 is the Ctrl-Z key; SIGSTOP reaches no handler,
    // so only the shell can give the terminal back then.
    struct row {
        const char* shell;
        int signal;
    };
    for (const row r :
         {row{"bash", 0}, row{"bash", SIGTTIN}, row{"bash", SIGTTOU}, row{"bash", SIGSTOP},
          row{"dash", 0}, row{"dash", SIGTTIN}, row{"dash", SIGTTOU}}) {
        SCOPED_TRACE(std::string(r.shell) + " " + (r.signal == 0 ? "Ctrl-Z" : strsignal(r.signal)));
        // Without line editing, so that the shell's prompt reads with the
        // terminal's own echo, which the test can see.
        std::vector<std::string> shell = {"/usr/bin/env", "PS1=$ ",
                                          "ENV=", "/bin/" + std::string(r.shell)};
        if (std::string_view(r.shell) == "bash") {
            shell.insert(shell.end(), {"--norc", "--noediting"});
        }
        shell.emplace_back("-i");
        terminal_session tty(shell);
        tty.type(std::string(HOTEL_BINARY) + "\n");
        const std::size_t prompt_end = tty.reach_password_prompt();
        ASSERT_NE(prompt_end, std::string::npos) << tty.seen();
        ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";

        if (r.signal == 0) {
            tty.type("\x1a");
        } else {
            tty.signal_foreground(r.signal);
        }
        const std::size_t stopped = tty.wait_for("Stopped", prompt_end);
        ASSERT_NE(stopped, std::string::npos) << tty.seen();
        EXPECT_TRUE(tty.wait_for_echo(true)) << "the terminal not given back for the stop";

        tty.type("fg\n");
        ASSERT_TRUE(tty.wait_for_echo(false)) << "echo on after the resume";
        tty.type("secret\n");
        const std::size_t granted = tty.wait_for("Access granted!", stopped);
        ASSERT_NE(granted, std::string::npos) << tty.seen();
        const std::string after_fg = tty.seen().substr(stopped, granted - stopped);
        EXPECT_EQ(after_fg.find("secret"), std::string::npos) << after_fg;
        EXPECT_TRUE(tty.wait_for_echo(true)) << "echo not back after the password";
    }
}

TEST(terminal, a_stop_that_the_system_drops_leaves_the_echo_off) {
    // Started without a shell, the program's process group has no one to
    // resume it, so the system drops the stop that Ctrl-Z asks for.
    terminal_session tty;
    const std::size_t prompt_end = tty.reach_password_prompt();
    ASSERT_NE(prompt_end, std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";
    tty.type("\x1a");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(tty.echoing()) << "echo left on after the dropped stop";
    tty.type("secret\n");
    const std::size_t granted = tty.wait_for("Access granted!", prompt_end);
    ASSERT_NE(granted, std::string::npos) << tty.seen();
    EXPECT_EQ(tty.seen().find("secret", prompt_end), std::string::npos) << tty.seen();
}

TEST(terminal, signals_ignored_at_the_start_stay_ignored_and_the_guard_leaves_no_handler) {
    // As under nohup, or for a job started in the background.
    terminal_session tty({HOTEL_BINARY}, {SIGINT, SIGHUP});
    const std::size_t prompt_end = tty.reach_password_prompt();
    ASSERT_NE(prompt_end, std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";
    ASSERT_EQ(kill(tty.pid(), SIGINT), 0);
    ASSERT_EQ(kill(tty.pid(), SIGHUP), 0);
    EXPECT_FALSE(tty.echoing()) << "a signal that was ignored turned the echo on";

    tty.type("secret\n");
    const std::size_t menu_end = tty.wait_for("\n>> ", prompt_end);
    ASSERT_NE(menu_end, std::string::npos) << "ended by an ignored signal\n" << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(true)) << "echo not back after the password";
    std::uint64_t guarded = 0;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
        guarded |= std::uint64_t{1} << (sig - 1);
    }
    EXPECT_EQ(caught_signals(tty.pid()) & guarded, 0U) << "handlers left after the password";

    ASSERT_EQ(kill(tty.pid(), SIGINT), 0);
    ASSERT_EQ(kill(tty.pid(), SIGHUP), 0);
    tty.type("0\n");
    ASSERT_NE(tty.wait_for("Wrong entry!", menu_end), std::string::npos)
        << "ended by an ignored signal after the login\n"
        << tty.seen();
    tty.type("n\n");
    int status = 0;
    ASSERT_TRUE(tty.wait_for_end(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(terminal, what_is_typed_ahead_of_the_password_prompt_is_not_taken_for_the_password) {
    terminal_session tty;
    ASSERT_NE(tty.wait_for("For USER access enter"), std::string::npos) << tty.seen();
    ASSERT_NE(tty.wait_for("\n>> "), std::string::npos) << tty.seen();
    // The role and the password on one line: the terminal shows the password
    // as it is typed, before the program can turn the echo off.
    tty.type("1 secret\n");
    const std::size_t prompt_end = tty.wait_for("Please enter the password to continue --> ");
    ASSERT_NE(prompt_end, std::string::npos) << tty.seen();
    // Time to take the word, if it would: the program must still be waiting.
    int status = 0;
    ASSERT_FALSE(tty.wait_for_end(status, std::chrono::milliseconds(300))) << tty.seen();
    const std::string before = tty.seen().substr(prompt_end);
    ASSERT_EQ(before.find("Access granted"), std::string::npos) << "the shown word was taken";
    ASSERT_EQ(before.find("Incorrect"), std::string::npos) << "the shown word was taken";
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";

    tty.type("secret\n");
    const std::size_t granted = tty.wait_for("Access granted!", prompt_end);
    ASSERT_NE(granted, std::string::npos) << tty.seen();
    EXPECT_EQ(tty.seen().find("secret", prompt_end), std::string::npos) << tty.seen();
}

// The files of `dir` whose names begin with "core".
std::vector<std::string> core_files(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("core")) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// Why a process on this machine cannot leave a core file in its working
// folder, or nothing when it can: the kernel's pattern for core files, and
// a trial with a shell that quits, as the program is made to below.
std::string why_no_core_here() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    if (pattern.empty() || pattern.front() == '|' || pattern.front() == '/') {
        return "core files do not go to the working folder here (core_pattern \"" + pattern + "\")";
    }
    std::string folder = (fs::temp_directory_path() / "hotel-core-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return std::string("mkdtemp: ") + std::strerror(errno);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) == 0) {
            std::signal(SIGQUIT, SIG_DFL);
            execl("/bin/sh", "sh", "-c", "ulimit -c unlimited && kill -QUIT $$",
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const bool written = !core_files(folder).empty();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return written ? ""
                   : "a shell that quits leaves no core file here (core_pattern \"" + pattern +
                         "\", or the hard limit on core files)";
}

TEST(terminal, a_quit_at_the_password_prompt_leaves_no_core_file) {
    if (const std::string why = why_no_core_here(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Started by a shell that lifts the limit on core files first, with the
    // sanitizers' own limit lifted too, so that whatever keeps a core file
    // from being written is the program's doing.
    const char* asan = std::getenv("ASAN_OPTIONS");
    terminal_session tty({"/bin/sh", "-c", "ulimit -c unlimited && exec \"$0\"", HOTEL_BINARY}, {},
                         {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                               ":disable_coredump=0:use_madv_dontdump=1"}});
    ASSERT_NE(tty.reach_password_prompt(), std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";
    // One wrong attempt, so that the password word has been read as well.
    tty.type("guess\n");
    ASSERT_NE(tty.wait_for("Enter password >> "), std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the second attempt";
    tty.type("sec");
    tty.type("\x1c");  // the terminal's quit key, Ctrl-backslash
    int status = 0;
    ASSERT_TRUE(tty.wait_for_end(status)) << "the program did not end on the quit key";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
    EXPECT_FALSE(WCOREDUMP(status)) << "the system says it wrote a core file";
    EXPECT_EQ(core_files(tty.dir()), std::vector<std::string>{});
}

// Whether `text` stands anywhere in the writable memory of process `pid`
// (its stacks, heap and data), read through /proc; regions larger than
// 256 MiB, the sanitizers' shadow, are left out. Nothing when that memory
// cannot be read here.
std::optional<bool> in_memory(pid_t pid, std::string_view text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (!maps || mem < 0) {
        return std::nullopt;
    }
    bool found = false;
    bool read_any = false;
    std::string region;
    for (std::string line; !found && std::getline(maps, line);) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[0] != 'r' ||
            perms[1] != 'w' || end - begin > (256UL << 20)) {
            continue;
        }
        region.resize(end - begin);
        const ssize_t n = pread(mem, region.data(), region.size(), static_cast<off_t>(begin));
        if (n > 0) {
            read_any = true;
            found = std::string_view(region.data(), static_cast<std::size_t>(n)).find(text) !=
                    std::string_view::npos;
        }
    }
    close(mem);
    if (!read_any) {
        return std::nullopt;
    }
    return found;
}

TEST(terminal, a_wrong_attempt_is_gone_from_memory_once_it_is_checked) {
    terminal_session tty;
    ASSERT_NE(tty.reach_password_prompt(), std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the password prompt";
    // Typed in two pieces, so that the line is not one write of the test's.
    const std::string attempt = "Wrong-Attempt-7319";
    tty.type(attempt.substr(0, 6));
    tty.type(attempt.substr(6) + "\n");
    ASSERT_NE(tty.wait_for("Enter password >> "), std::string::npos) << tty.seen();
    ASSERT_TRUE(tty.wait_for_echo(false)) << "echo still on at the second attempt";
    const std::optional<bool> found = in_memory(tty.pid(), attempt);
    if (!found) {
        GTEST_SKIP() << "the memory of another process cannot be read here: "
                     << std::strerror(errno);
    }
    EXPECT_FALSE(*found) << "the attempt is still in the program's memory";
    // The word in force, still in use, is seen where it is held.
    EXPECT_EQ(in_memory(tty.pid(), "secret"), std::optional<bool>(true));
}

}  // namespace
