// libFuzzer target over the whole console dialogue. Each input is the whole
// of standard input for one run of dialogue::run(), in a working folder
// laid out afresh from the fixture. After the run the data files must be
// well formed, the password file untouched and no temporary or journal left;
// anything else aborts, and libFuzzer keeps the input that did it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "dialogue/dialogue.h"
#include "faults/ledger.h"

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

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz_dialogue: %s\n", what.c_str());
    std::abort();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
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
    const faults::data_files before = faults::fixture();
    faults::write_data_files(".", before);
    for (const char* temp : faults::temporary_names) {
        std::filesystem::remove(temp);
    }
    const std::filesystem::path input = scratch() / "input";
    std::FILE* out = std::fopen(input.c_str(), "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
        broken("cannot write the input file");
    }
    if (std::freopen(input.c_str(), "rb", stdin) == nullptr) {
        broken("cannot read the input file as standard input");
    }

    const int status = dialogue::run();

    if (status != 0) {
        broken("exit status " + std::to_string(status));
    }
    const faults::data_files after = faults::read_data_files(".");
    if (const std::string problem = faults::form_problem(after); !problem.empty()) {
        broken("malformed " + problem);
    }
    if (after[faults::password] != before[faults::password]) {
        broken("pass.txt changed");
    }
    if (const auto left = faults::leftovers_in("."); !left.empty()) {
        broken("left behind: " + left.front());
    }
    return 0;
}
