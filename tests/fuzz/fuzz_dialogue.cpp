// libFuzzer target over the whole console dialogue. Each input is the whole
// of standard input for one run of dialogue::run(), in a working folder
// laid out afresh from the fixture. An input that begins with "pass.txt="
// brings its own password file: the rest of that first line, plain or
// hashed words. After the run the data files must be well formed, the
// password file untouched and no temporary or journal left; anything else
// aborts, and libFuzzer keeps the input that did it.
//
// Run with -close_fd_mask=2: the program's error lines about malformed
// hashed words are expected, and the target's own findings go to a copy of
// standard error taken before libFuzzer closes it.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "dialogue/dialogue.h"
#include "files/text.h"
#include "password/password.h"
#include "support/ledger.h"

namespace {

const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hotel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void remove_scratch() {
    std::error_code ignored;
    std::filesystem::current_path(scratch().parent_path(), ignored);
    std::filesystem::remove_all(scratch(), ignored);
}

// Standard error as it was before libFuzzer closed it.
int report_fd = STDERR_FILENO;

[[noreturn]] void broken(const std::string& what) {
    const std::string line = "fuzz_dialogue: " + what + "\n";
    if (::write(report_fd, line.data(), line.size()) < 0) {
        std::perror("fuzz_dialogue");
    }
    std::abort();
}

constexpr std::string_view own_password_file = "pass.txt=";

// The most iterations an input's hashed word may ask for, so that every
// input is quick; the parse of larger counts is tried all the same.
constexpr std::uint32_t fuzz_max_iterations = 1000;

// Whether a password file's words are cheap enough to check five times.
bool cheap(std::string_view words) {
    while (!words.empty()) {
        std::size_t n = 0;
        while (n < words.size() && !files::is_space(words[n])) {
            ++n;
        }
        const std::string_view word = words.substr(0, n);
        words.remove_prefix(n < words.size() ? n + 1 : n);
        if (word.starts_with(password::hashed_prefix)) {
            const auto parsed = password::parse_hashed(word);
            if (parsed.problem.empty() && parsed.fields.iterations > fuzz_max_iterations) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    report_fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report_fd < 0) {
        report_fd = STDERR_FILENO;
    }
    std::filesystem::create_directory(scratch() / "work");
    std::filesystem::current_path(scratch() / "work");
    std::atexit(remove_scratch);
    // The dialogue goes nowhere; libFuzzer reports on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        broken("cannot send standard output to /dev/null");
    }
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    support::data_files before = support::fixture();
    std::string_view console(reinterpret_cast<const char*>(data), size);
    if (console.starts_with(own_password_file)) {
        console.remove_prefix(own_password_file.size());
        const std::string_view words = console.substr(0, console.find('\n'));
        console.remove_prefix(words.size() < console.size() ? words.size() + 1 : words.size());
        if (!cheap(words)) {
            return 0;
        }
        before[support::password] = std::string(words) + "\n";
    }
    support::write_data_files(".", before);
    for (const char* temp : support::temporary_names) {
        std::filesystem::remove(temp);
    }
    const std::filesystem::path input = scratch() / "input";
    std::FILE* out = std::fopen(input.c_str(), "wb");
    if (out == nullptr || std::fwrite(console.data(), 1, console.size(), out) != console.size() ||
        std::fclose(out) != 0) {
        broken("cannot write the input file");
    }
    if (std::freopen(input.c_str(), "rb", stdin) == nullptr) {
        broken("cannot read the input file as standard input");
    }

    const int status = dialogue::run();

    // Input that begins as UTF-16 text is refused before its first answer;
    // a line end first is a line of its own.
    const bool utf16 = console.size() >= 2 && console[0] != '\n' &&
                       (console.starts_with("\xFF\xFE") || console.starts_with("\xFE\xFF") ||
                        (console[0] == '\0') != (console[1] == '\0'));
    if (status != (utf16 ? 1 : 0)) {
        broken("exit status " + std::to_string(status));
    }
    const support::data_files after = support::read_data_files(".");
    if (const std::string problem = support::form_problem(after); !problem.empty()) {
        broken("malformed " + problem);
    }
    if (after[support::password] != before[support::password]) {
        broken("pass.txt changed");
    }
    if (const auto left = support::leftovers_in("."); !left.empty()) {
        broken("left behind: " + left.front());
    }
    return 0;
}
