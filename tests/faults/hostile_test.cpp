// Hostile console input against the real program: the end of input at every
// prompt, a 1 MiB word at every prompt, numbers outside the int range, NUL
// bytes, random bytes and very long lines. Whatever comes in, the program
// ends by itself with status 0, says nothing on standard error, trips no
// sanitizer, and leaves every data file well formed; each of these runs on
// the plain fixture and on one with a UTF-8 mark and CRLF line ends in every
// file. Then hostile password files: malformed hashed words refuse every
// attempt with one error line, quickly, whatever their fields hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/ledger.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

using support::data_files;
using support::program_end;
using namespace std::string_literals;

// A whole dialogue; `op` is the writing operation it carries out, if any.
struct script {
    std::string name;
    std::vector<std::string> answers;
    const support::operation* op = nullptr;
};

std::vector<script> every_script() {
    std::vector<script> scripts;
    for (const support::operation& op : support::writing_operations()) {
        scripts.push_back({op.name, op.answers, &op});
    }
    scripts.push_back({"listings", {"1", "secret", "1", "y", "2", "n"}});
    scripts.push_back({"find by name", {"1", "secret", "4", "Alice", "n"}});
    scripts.push_back({"find by room", {"1", "secret", "5", "201", "n"}});
    scripts.push_back({"free rooms", {"2", "1", "n"}});
    scripts.push_back({"five wrong passwords", {"1", "a", "b", "c", "d", "e"}});
    return scripts;
}

// How often `part` occurs in `text`.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Changes a dialogue at one of its answers.
using answer_change = std::vector<std::string> (*)(std::vector<std::string>, std::size_t);

class hostile_input : public ::testing::Test {
  protected:
    hostile_input() = default;
    explicit hostile_input(data_files before) : before_(std::move(before)) {}

    program_end run(const std::string& input,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return run_on(before_, input, timeout);
    }

    program_end run_on(const data_files& start, const std::string& input,
                       std::chrono::milliseconds timeout) {
        std::filesystem::remove_all(work_);
        std::filesystem::create_directory(work_);
        support::write_data_files(work_, start);
        return support::run_program({HOTEL_BINARY, work_, input, {}, timeout});
    }

    [[nodiscard]] data_files files() const { return support::read_data_files(work_); }

    void at_each_answer(const std::string& what, answer_change change);

    // What is wrong with how a run ended and what it left, empty if nothing.
    [[nodiscard]] std::string broken(const program_end& end) const { return broken(end, before_); }
    [[nodiscard]] std::string broken(const program_end& end, const data_files& start) const {
        if (!end.exited) {
            return end.describe();
        }
        if (const std::string report = end.sanitizer_report(); !report.empty()) {
            return "sanitizer report:\n" + report;
        }
        if (end.exit_code != 0 || !end.err.empty()) {
            return end.describe() + ", standard error \"" + end.err + "\"";
        }
        const data_files left = files();
        if (const std::string form = support::form_problem(left); !form.empty()) {
            return "malformed " + form;
        }
        if (left[support::password] != start[support::password]) {
            return "pass.txt changed";
        }
        return {};
    }

    scratch_folder folder_;
    const std::filesystem::path work_ = folder_.path() / "work";
    const data_files before_ = support::fixture();
};

// The tests of hostile console input, on both fixtures.
class hostile_console : public hostile_input, public ::testing::WithParamInterface<bool> {
  protected:
    hostile_console()
        : hostile_input(GetParam() ? support::fixture_with_marks_and_crlf() : support::fixture()) {}
};

// Runs every script once for each of its answers, changed at that answer,
// and checks the run. Until its last answer is in, an operation has done
// nothing; only the closing "n" comes too late to stop it.
void hostile_input::at_each_answer(const std::string& what, answer_change change) {
    for (const script& s : every_script()) {
        for (std::size_t k = 0; k < s.answers.size(); ++k) {
            const program_end end = run(support::console_input(change(s.answers, k)));
            const std::string where = s.name + ", " + what + " at answer " + std::to_string(k);
            EXPECT_EQ(broken(end), "") << where;
            const bool done = s.op != nullptr && k + 1 == s.answers.size();
            EXPECT_EQ(files(), done ? s.op->apply(before_).files : before_) << where;
        }
    }
}

TEST_P(hostile_console, end_of_input_at_every_prompt_ends_the_run_cleanly) {
    at_each_answer("end of input", [](std::vector<std::string> answers, std::size_t k) {
        answers.resize(k);
        return answers;
    });
}

TEST_P(hostile_console, a_huge_word_at_any_prompt_is_stored_nowhere) {
    at_each_answer("a 1 MiB word", [](std::vector<std::string> answers, std::size_t k) {
        answers[k] = std::string(std::size_t{1} << 20, 'x');
        return answers;
    });
}

TEST_P(hostile_console, numbers_outside_the_int_range_choose_nothing) {
    struct choice_case {
        std::vector<std::string> answers;
        const char* never_shown;  // what a number taken modulo 2^32 would lead to
    };
    const std::vector<choice_case> cases = {
        {{"4294967297", "n"}, "Hello admin!"},
        {{"-4294967295", "n"}, "Hello admin!"},
        {{"4294967298", "n"}, "Hello user"},
        {{"2147483649", "n"}, "Hello"},
        {{"-2147483649", "n"}, "Hello"},
        {{"99999999999999999999999999999999999999", "n"}, "Hello"},
        {{"1", "secret", "4294967299", "n"}, "Enter guest name"},
        {{"1", "secret", "-4294967290", "n"}, "Enter guest too checkout"},
        {{"2", "4294967298", "n"}, "Enter your name"},
    };
    for (const choice_case& c : cases) {
        const program_end end = run(support::console_input(c.answers));
        EXPECT_EQ(broken(end), "") << c.answers[c.answers.size() - 2];
        EXPECT_EQ(end.out.find(c.never_shown), std::string::npos)
            << c.answers[c.answers.size() - 2] << " was taken for a choice";
        EXPECT_EQ(files(), before_);
    }
}

TEST_P(hostile_console, nul_bytes_end_no_word_early) {
    // A comparison that stopped at a NUL would let this password in.
    program_end end = run(support::console_input({"1", "secret\0x"s, "a", "b", "c", "d"}));
    EXPECT_EQ(broken(end), "");
    EXPECT_EQ(end.out.find("Access granted"), std::string::npos);

    end = run(std::string(4096, '\0'));
    EXPECT_EQ(broken(end), "");
    EXPECT_EQ(files(), before_);

    end = run(support::console_input({"2", "2", "Er\0in"s, "104", "5GB", "no", "n"}));
    EXPECT_EQ(broken(end), "");
    EXPECT_EQ(files()[support::bookings], *before_[support::bookings] + "Er\0in 104 5GB no\n"s);
}

TEST_P(hostile_console, random_bytes_at_the_role_prompt_and_in_both_menus) {
    std::mt19937 random(20240601);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
    std::uniform_int_distribution<int> byte(0, 255);
    for (const std::string& prefix : {""s, "1\nsecret\n"s, "2\n"s}) {
        for (int round = 0; round < 8; ++round) {
            std::string input = prefix;
            for (int i = 0; i < 64 * 1024; ++i) {
                input += static_cast<char>(byte(random));
            }
            const program_end end = run(input);
            EXPECT_EQ(broken(end), "") << "after \"" << prefix << "\", round " << round;
        }
    }
}

TEST_P(hostile_console, very_long_lines_are_read_word_by_word) {
    // Twenty thousand listings asked for on one line.
    std::string line = "2\n";
    for (int i = 0; i < 20000; ++i) {
        line += "1 y ";
    }
    program_end end = run(line + "1 n\n");
    EXPECT_EQ(broken(end), "");
    EXPECT_EQ(count_of(end.out, "Available rooms are:"), 20001U);

    // A booking request whose four answers stand on one 1 MiB line.
    const std::string gap(std::size_t{256} * 1024, ' ');
    end = run("2\n2\nErin" + gap + "104\t" + gap + "5GB" + gap + "no\r\n" + gap + "n");
    EXPECT_EQ(broken(end), "");
    EXPECT_EQ(files(), support::writing_operations().front().apply(before_).files);
}

INSTANTIATE_TEST_SUITE_P(fixtures, hostile_console, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "marks_and_crlf" : "plain");
});

// "secret", salt "desk salt 16 byt", 1000 iterations, in its fields.
constexpr const char* secret_salt = "ZGVzayBzYWx0IDE2IGJ5dA";
constexpr const char* secret_hash = "0tTZ/9U8/xt6LIRQ0cQJDz20/gwQqlsOgNlrXTdPwfA";

std::string hashed_secret(const std::string& iterations) {
    return "$pbkdf2-sha256$" + iterations + "$" + secret_salt + "$" + secret_hash;
}

TEST_F(hostile_input, a_malformed_hashed_word_refuses_every_attempt_quickly_with_one_line) {
    const std::string mib(std::size_t{1} << 20, 'A');
    const std::string prefix = "$pbkdf2-sha256$";
    const std::vector<std::string> words = {
        hashed_secret("5000001"),               // one above the cap
        hashed_secret("18446744073709552616"),  // 2^64 + 1000
        hashed_secret(std::string(mib.size(), '9')),
        prefix + "1000$" + mib + "$" + secret_hash,  // a 1 MiB salt
        prefix + "1000$" + secret_salt + "$" + mib,  // a 1 MiB hash
        hashed_secret("1000") + std::string(mib.size(), '$'),
        prefix + "1000$" + secret_salt + "$\xff\xfe\x01" + secret_hash,
        hashed_secret("1000") + "\0secret"s,  // NUL is no whitespace: one word
        prefix,
        prefix + "$$$$",
    };
    const std::string input =
        support::console_input({"1", "secret", "secret", "secret", "secret", "secret"});
    for (const std::string& word : words) {
        data_files start = before_;
        start[support::password] = word + "\n";
        const std::string shown = word.substr(0, 60);
        const program_end end = run_on(start, input, std::chrono::seconds(5));
        ASSERT_TRUE(end.exited) << shown << ": " << end.describe();
        EXPECT_EQ(end.exit_code, 0) << shown;
        EXPECT_EQ(end.sanitizer_report(), "") << shown;
        EXPECT_EQ(end.out.find("Access granted"), std::string::npos) << shown;
        EXPECT_EQ(count_of(end.out, "Incorrect password"), 5U) << shown;
        EXPECT_TRUE(
            end.err.starts_with("hotel: error: pass.txt, word 1: a malformed hashed password ("))
            << shown << ": " << end.err;
        EXPECT_EQ(count_of(end.err, "\n"), 1U) << shown << ": " << end.err;
        EXPECT_EQ(files(), start) << shown;
    }
}

TEST_F(hostile_input, hostile_attempts_at_a_hashed_word_are_refused_whole) {
    data_files start = before_;
    start[support::password] = hashed_secret("1000") + "\n";
    const std::string mib_word(std::size_t{1} << 20, 's');
    const program_end end = run_on(start,
                                   support::console_input({"1", mib_word, "secret\0x"s, "secre",
                                                           hashed_secret("1000"), "secret", "n"}),
                                   std::chrono::seconds(30));
    EXPECT_EQ(broken(end, start), "");
    EXPECT_EQ(count_of(end.out, "Incorrect password"), 4U);
    EXPECT_EQ(count_of(end.out, "Access granted"), 1U);
    EXPECT_EQ(files(), start);
}

}  // namespace
