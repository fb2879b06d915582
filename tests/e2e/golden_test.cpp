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
// The cases run against another build of the program as tests/support/
// program.h says; with HOTEL_TEST_CRLF=1 every "\r\n" is read as "\n" in the
// standard output, standard error and files, expected and actual, before
// comparing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/lines.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path cases_root{HOTEL_CASES};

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

// For a fault case, the injector and the call it fails: the case's `fault`
// file holds "CALL OCCURRENCE ERRNO".
std::vector<std::pair<std::string, std::string>> fault_environment(const fs::path& fault) {
    if (!fs::exists(fault)) {
        return {};
    }
    std::istringstream words(read_file(fault));
    std::string call;
    std::string at;
    std::string error;
    words >> call >> at >> error;
    const std::map<std::string, int> errors = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}};
    return {{"HOTEL_FAULT_CALL", call},
            {"HOTEL_FAULT_AT", at},
            {"HOTEL_FAULT_ACT", "fail"},
            {"HOTEL_FAULT_ERRNO", std::to_string(errors.at(error))},
            {"LD_PRELOAD", HOTEL_FAULT_LIBRARY}};
}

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
    const bool crlf = support::crlf_mode();
    if (crlf && fs::exists(dir / "skip-windows")) {
        std::string reason = read_file(dir / "skip-windows");
        GTEST_SKIP() << reason.substr(0, reason.find('\n'));
    }

    const scratch_folder base;
    const fs::path work = base.path() / "work";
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
    support::program_call call = support::program_under_test();
    call.folder = work;
    call.input = read_file(dir / "input");
    call.env = fault_environment(dir / "fault");
    const support::program_end result = support::run_program(call);

    ASSERT_TRUE(result.exited) << name << ": " << result.describe();
    const int expected_status =
        fs::exists(dir / "status") ? std::stoi(read_file(dir / "status")) : 0;
    EXPECT_EQ(result.exit_code, expected_status) << name << ": exit status";

    auto as_compared = [&](const std::string& text) {
        return crlf ? support::without_cr(text) : text;
    };
    const std::string out = as_compared(result.out);
    const std::string expected_out = as_compared(read_file(dir / "stdout"));
    EXPECT_TRUE(out == expected_out) << name << ": standard output differs\n"
                                     << line_diff(expected_out, out);
    const std::string err = as_compared(result.err);
    const std::string expected_err = as_compared(read_file(dir / "stderr"));
    EXPECT_TRUE(err == expected_err) << name << ": standard error differs\n"
                                     << line_diff(expected_err, err);

    tree expected_files = snapshot(fs::exists(dir / "after") ? dir / "after" : dir / "files");
    tree actual_files = snapshot(work);
    if (crlf) {
        for (tree* files : {&expected_files, &actual_files}) {
            for (auto& [file, content] : *files) {
                if (content) {
                    content = support::without_cr(*content);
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
