// End-to-end golden tests: every folder under tests/e2e/cases is one run of
// the real program in a fresh working folder, compared byte for byte.
//
// A case folder holds:
//   input         the bytes given on standard input (absent: empty input)
//   files/        the working folder before the run (absent: empty)
//   stdout        the exact expected standard output
//   status        the expected exit status (absent: 0)
//   stderr        the exact expected standard error (absent: must be empty)
//   after/        the exact working folder after the run, every file byte for
//                 byte, no more and no fewer (absent: the same as files/)
//   modes         lines "FILE MODE [foreign]": the file of files/ gets the
//                 octal MODE before the run and must have it after; with
//                 "foreign" it also gets another owner and group (as root)
//                 or another of the test's groups (otherwise, where it has
//                 one), and must keep them
//   fault         one line "CALL OCCURRENCE ERRNO", e.g. "write 2 ENOSPC":
//                 the program runs under the fault injector, and that call
//                 on a data file or temporary fails with that error
//   about         what the case shows, for the reader; the runner ignores it
//   skip-windows  a one-line reason to skip the case under HOTEL_TEST_CRLF=1
//
// Environment, for running the cases against another build of the program:
//   HOTEL_TEST_BINARY   the program to run instead of the one built here
//   HOTEL_TEST_WRAPPER  a program to run it under, e.g. wine
//                       (the command becomes: wrapper binary)
//   HOTEL_TEST_CRLF=1   turn every "\r\n" into "\n" in the standard output,
//                       standard error and files, expected and actual,
//                       before comparing
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/lines.h"

namespace {

namespace fs = std::filesystem;

const fs::path cases_root{HOTEL_CASES};

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

bool crlf_mode() {
    return env_or("HOTEL_TEST_CRLF", "") == "1";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string without_cr(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

// A folder as relative path -> content; folders themselves appear as "name/"
// with no content, so an expected or unexpected folder shows up too.
using tree = std::map<std::string, std::optional<std::string>>;

tree snapshot(const fs::path& root) {
    tree result;
    if (!fs::exists(root)) {
        return result;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_directory()) {
            result[name + "/"] = std::nullopt;
        } else {
            result[name] = read_file(entry.path());
        }
    }
    return result;
}

// Control characters made visible; each line ends with its "\n" escape.
std::string visible(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\x1b':
                out += "\\e";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// A line diff (longest common subsequence): "  " same, "- " expected only,
// "+ " actual only; runs of equal lines are cut to a few lines of context.
std::string line_diff(std::string_view expected, std::string_view actual) {
    const auto a = split_lines(expected);
    const auto b = split_lines(actual);
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<std::pair<char, std::string_view>> steps;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            steps.emplace_back(' ', a[i++]);
            ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            steps.emplace_back('-', a[i++]);
        } else {
            steps.emplace_back('+', b[j++]);
        }
    }
    constexpr std::size_t context = 3;
    auto near_change = [&](std::size_t k) {
        const std::size_t from = k < context ? 0 : k - context;
        const std::size_t to = std::min(steps.size(), k + context + 1);
        return std::any_of(steps.begin() + static_cast<std::ptrdiff_t>(from),
                           steps.begin() + static_cast<std::ptrdiff_t>(to),
                           [](const auto& step) { return step.first != ' '; });
    };
    std::string out = "--- expected\n+++ actual\n";
    bool skipping = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!near_change(k)) {
            if (!skipping) {
                out += "  ...\n";
            }
            skipping = true;
            continue;
        }
        skipping = false;
        out += std::string(1, steps[k].first) + " " + visible(steps[k].second) + "\n";
    }
    return out;
}

// A file's mode, and its owner and group where the case sets them.
struct file_mode {
    std::string file;
    mode_t mode = 0;
    bool foreign = false;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
};

std::vector<file_mode> read_modes(const fs::path& path) {
    std::vector<file_mode> modes;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        file_mode m;
        std::string mode;
        std::string foreign;
        words >> m.file >> mode >> foreign;
        m.mode = static_cast<mode_t>(std::stoul(mode, nullptr, 8));
        m.foreign = foreign == "foreign";
        modes.push_back(m);
    }
    return modes;
}

// Another owner and group for a file: any, as root; otherwise another group
// the test belongs to, if it has one. Nothing when neither can be set.
bool choose_foreign_owner(file_mode& m) {
    if (::geteuid() == 0) {
        m.owner = 4321;
        m.group = 4321;
        return true;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[static_cast<std::size_t>(i)] != ::getegid()) {
            m.group = groups[static_cast<std::size_t>(i)];
            return true;
        }
    }
    return false;
}

// The environment of the program: the test's own, and for a fault case the
// injector and the call it fails.
std::vector<std::string> program_environment(const fs::path& fault) {
    const bool injected = fs::exists(fault);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!(injected && std::string_view(*e).starts_with("ASAN_OPTIONS="))) {
            env.emplace_back(*e);
        }
    }
    if (injected) {
        std::istringstream words(read_file(fault));
        std::string call;
        std::string at;
        std::string error;
        words >> call >> at >> error;
        const std::map<std::string, int> errors = {
            {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}};
        env.push_back("HOTEL_FAULT_CALL=" + call);
        env.push_back("HOTEL_FAULT_AT=" + at);
        env.emplace_back("HOTEL_FAULT_ACT=fail");
        env.push_back("HOTEL_FAULT_ERRNO=" + std::to_string(errors.at(error)));
        env.emplace_back("LD_PRELOAD=" HOTEL_FAULT_LIBRARY);
        // The injector comes before the sanitizers' runtime in the list.
        env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    return env;
}

struct outcome {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
};

// Runs the program in `work` with standard input from `input`, the two
// outputs written to files and the environment `env`; kills it after
// `timeout`.
outcome run_program(const fs::path& work, const fs::path& input, const fs::path& out,
                    const fs::path& err, std::vector<std::string> env,
                    std::chrono::seconds timeout) {
    const std::string binary = env_or("HOTEL_TEST_BINARY", HOTEL_BINARY);
    const std::string wrapper = env_or("HOTEL_TEST_WRAPPER", "");
    std::vector<std::string> args;
    if (!wrapper.empty()) {
        args.push_back(wrapper);
    }
    args.push_back(binary);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& var : env) {
        envp.push_back(var.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own, so that a timeout kills a wrapper's children too
        const int in_fd = open(input.c_str(), O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
            dup2(err_fd, 2) < 0 || chdir(work.c_str()) != 0) {
            _exit(126);  // cannot happen for a well-formed case folder
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    outcome result;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    setpgid(pid, pid);  // as the child does, whichever of the two runs first
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int wait_status = 0;
    while (waitpid(pid, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            result.timed_out = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    return result;
}

// A scratch folder that removes itself.
struct scratch {
    fs::path path;
    scratch() {
        std::string pattern = (fs::temp_directory_path() / "hotel-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        path = pattern;
    }
    ~scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cases_root, ec)) {
        if (entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class golden : public testing::TestWithParam<std::string> {};

TEST_P(golden, run_matches) {
    const std::string name = GetParam();
    const fs::path dir = cases_root / name;
    const bool crlf = crlf_mode();
    if (crlf && fs::exists(dir / "skip-windows")) {
        std::string reason = read_file(dir / "skip-windows");
        GTEST_SKIP() << reason.substr(0, reason.find('\n'));
    }

    scratch base;
    const fs::path work = base.path / "work";
    fs::create_directory(work);
    if (fs::exists(dir / "files")) {
        fs::copy(dir / "files", work, fs::copy_options::recursive);
    }
    std::vector<file_mode> modes;
    if (fs::exists(dir / "modes")) {
        modes = read_modes(dir / "modes");
    }
    for (file_mode& m : modes) {
        const std::string path = (work / m.file).string();
        if (m.foreign && choose_foreign_owner(m)) {
            ASSERT_EQ(::chown(path.c_str(), m.owner, m.group), 0) << path;
        }
        ASSERT_EQ(::chmod(path.c_str(), m.mode), 0) << path;
    }
    const fs::path input = fs::exists(dir / "input") ? dir / "input" : fs::path("/dev/null");
    const auto timeout = std::chrono::seconds(env_or("HOTEL_TEST_WRAPPER", "").empty() ? 10 : 60);
    const outcome result = run_program(work, input, base.path / "stdout", base.path / "stderr",
                                       program_environment(dir / "fault"), timeout);

    ASSERT_FALSE(result.timed_out)
        << name << ": the program did not end within " << timeout.count() << " s and was killed";
    ASSERT_EQ(result.signal, 0) << name << ": the program was killed by signal " << result.signal;
    const int expected_status =
        fs::exists(dir / "status") ? std::stoi(read_file(dir / "status")) : 0;
    EXPECT_EQ(result.status, expected_status) << name << ": exit status";

    auto actual_text = [&](const char* file) {
        std::string text = read_file(base.path / file);
        return crlf ? without_cr(std::move(text)) : text;
    };
    auto expected_text = [&](const fs::path& file) {
        std::string text = read_file(file);
        return crlf ? without_cr(std::move(text)) : text;
    };
    const std::string out = actual_text("stdout");
    const std::string expected_out = expected_text(dir / "stdout");
    EXPECT_TRUE(out == expected_out) << name << ": standard output differs\n"
                                     << line_diff(expected_out, out);
    const std::string err = actual_text("stderr");
    const std::string expected_err =
        fs::exists(dir / "stderr") ? expected_text(dir / "stderr") : "";
    EXPECT_TRUE(err == expected_err) << name << ": standard error differs\n"
                                     << line_diff(expected_err, err);

    tree expected_files = snapshot(fs::exists(dir / "after") ? dir / "after" : dir / "files");
    tree actual_files = snapshot(work);
    if (crlf) {
        for (tree* files : {&expected_files, &actual_files}) {
            for (auto& [file, content] : *files) {
                if (content) {
                    content = without_cr(*content);
                }
            }
        }
    }
    for (const auto& [file, content] : expected_files) {
        const auto found = actual_files.find(file);
        if (found == actual_files.end()) {
            ADD_FAILURE() << name << ": missing after the run: " << file;
        } else if (content != found->second) {
            ADD_FAILURE() << name << ": " << file << " differs after the run\n"
                          << line_diff(content.value_or(""), found->second.value_or(""));
        }
    }
    for (const file_mode& m : modes) {
        struct stat st {};
        if (::stat((work / m.file).c_str(), &st) != 0) {
            continue;  // a file the run removed shows up above
        }
        EXPECT_EQ(st.st_mode & 07777, m.mode) << name << ": the mode of " << m.file;
        if (m.owner != static_cast<uid_t>(-1)) {
            EXPECT_EQ(st.st_uid, m.owner) << name << ": the owner of " << m.file;
        }
        if (m.group != static_cast<gid_t>(-1)) {
            EXPECT_EQ(st.st_gid, m.group) << name << ": the group of " << m.file;
        }
    }
    for (const auto& [file, content] : actual_files) {
        if (expected_files.count(file) == 0) {
            ADD_FAILURE() << name << ": unexpected after the run: " << file << "\n"
                          << visible(content.value_or(""));
        }
    }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(cases, golden, testing::ValuesIn(case_names()), test_name);

}  // namespace
