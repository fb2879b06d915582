// The program on real file systems: small ext4 (with its default data=ordered
// and with data=writeback), XFS and btrfs images mounted on loop devices.
//
// - The golden cases and the several-desks test run with their temporary
//   folders on each file system.
// - A truly full disk: the disk filled to its last block, then freed a few
//   blocks at a time, under every writing operation.
// - A disk gone read-only between two operations, while the program waits
//   for the answer that starts its file work, and while it waits for the
//   lock.
// - Power cuts that the kernel's own file systems replay: the program is
//   killed just after a traced call (with or without a commit of the file
//   system's journal right then) or at a random moment, the image file is
//   copied at once without syncing the mounted file system, and the copy is
//   mounted on a second loop device, which replays the file system's
//   journal. The program then starts once in the copy.
//
// Environment:
//   HOTEL_REALFS_CUTS   power cuts at random moments per operation and file
//                       system (default 25; make soak runs more)
//   HOTEL_REALFS_SEED   the seed of those moments (default 1)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "realfs/image.h"
#include "support/ledger.h"
#include "support/problems.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using support::data_file_names;
using support::data_files;
using support::operation;
using support::program_end;
using clock_type = std::chrono::steady_clock;
using env_list = std::vector<std::pair<std::string, std::string>>;

int env_number(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stoi(value) : fallback;
}

std::string show(const std::optional<std::string>& content) {
    if (!content) {
        return "(missing)";
    }
    return content->size() > 200 ? "\"" + content->substr(0, 200) + "...\" (" +
                                       std::to_string(content->size()) + " bytes)"
                                 : "\"" + *content + "\"";
}

// An empty file where there was none counts as missing: every reader takes
// it so, and a kill between creating a file and writing its first line
// leaves one.
data_files empty_as_missing(data_files files, const data_files& before) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!before[i] && files[i] && files[i]->empty()) {
            files[i].reset();
        }
    }
    return files;
}

// `files` with each data file that holds its content of `before` and then
// only NUL bytes taken as before; how many there were goes to `count`. A
// crash may keep the size of an append whose data never reached the disk.
data_files without_nul_tails(data_files files, const data_files& before, int& count) {
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (before[f] && files[f] && files[f]->size() > before[f]->size() &&
            files[f]->starts_with(*before[f]) &&
            files[f]->find_first_not_of('\0', before[f]->size()) == std::string::npos) {
            files[f] = before[f];
            ++count;
        }
    }
    return files;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Where each data file stands against the states before and after.
std::string which(const data_files& got, const data_files& before, const data_files& after) {
    std::string text;
    for (std::size_t f = 0; f < got.size(); ++f) {
        text += std::string(" ") + data_file_names[f] +
                (got[f] == before[f]  ? " as before"
                 : got[f] == after[f] ? " as after"
                                      : " neither");
    }
    return text;
}

// One file system mounted for one test, with the program's working folder on
// it; the standard streams and everything else of the test live beside the
// image, off the file system.
class on_disk {
  protected:
    explicit on_disk(const realfs::kind& k) : kind_(k) {}

    // Makes and mounts the file system; false (with the test skipped) where
    // the machine cannot.
    bool mount() {
        if (const std::string reason = realfs::unavailable(kind_); !reason.empty()) {
            skip_reason_ = reason;
            return false;
        }
        disk_.emplace(
            realfs::mounted::make(kind_, scratch_.path() / "disk.img", scratch_.path() / "disk"));
        return true;
    }

    [[nodiscard]] fs::path work() const { return disk_->root() / "work"; }
    [[nodiscard]] fs::path disk_image() const { return scratch_.path() / "disk.img"; }
    // A program in the working folder that takes its answers as they come.
    [[nodiscard]] support::program_call live_call() const {
        support::program_call call{HOTEL_BINARY, work()};
        call.streams = scratch_.path() / "live";
        return call;
    }

    // A fresh working folder holding `files`, all of it on the device.
    void lay_out(const data_files& files) const {
        fs::remove_all(work());
        fs::create_directory(work());
        support::write_data_files(work(), files);
        disk_->sync();
    }

    [[nodiscard]] program_end run_in(const fs::path& folder, const std::string& input,
                                     const env_list& env = {},
                                     std::chrono::microseconds timeout = std::chrono::seconds(10),
                                     bool injected = false) const {
        support::program_call call{HOTEL_BINARY, folder, input, env, timeout};
        call.streams = scratch_.path() / "streams";
        if (injected) {
            call.env.emplace_back("LD_PRELOAD", HOTEL_FAULT_LIBRARY);
        }
        return support::run_program(call);
    }

    const realfs::kind& kind_;
    std::string skip_reason_;
    realfs::scratch scratch_;
    std::optional<realfs::mounted> disk_;
};

#define MOUNT_OR_SKIP()                   \
    do {                                  \
        if (!mount()) {                   \
            GTEST_SKIP() << skip_reason_; \
        }                                 \
    } while (false)

std::string kind_name(std::size_t k) {
    return realfs::kinds().at(k).name;
}

std::string op_name(std::size_t o) {
    std::string name = support::writing_operations().at(o).name;
    for (char& c : name) {
        c = (c == ' ' || c == '-') ? '_' : c;
    }
    return name;
}

// ---------------------------------------------------------------------------
// The suites of the other tests, with their folders on the file system.

class suites : public on_disk, public ::testing::TestWithParam<std::size_t> {
  protected:
    suites() : on_disk(realfs::kinds().at(GetParam())) {}

    // Runs a test binary with its temporary folders on the file system.
    void run_suite(const char* binary, const std::string& filter, const env_list& env) {
        // Started through env(1), so that its TMPDIR wins over any the test
        // inherited.
        support::program_call call{"/usr/bin/env", scratch_.path(), "", env,
                                   std::chrono::seconds(280)};
        call.args = {"TMPDIR=" + disk_->root().string(), binary, "--gtest_brief=1",
                     "--gtest_filter=" + filter, "--gtest_color=no"};
        call.streams = scratch_.path() / "suite";
        const program_end end = support::run_program(call);
        EXPECT_TRUE(end.exited && end.exit_code == 0)
            << binary << " --gtest_filter=" << filter << " on " << kind_.name << ": "
            << end.describe() << "\n"
            << end.out.substr(end.out.size() > 6000 ? end.out.size() - 6000 : 0) << end.err;
        std::cout << kind_.name << ": " << filter << ": "
                  << (end.out.find("[  PASSED  ]") != std::string::npos
                          ? end.out.substr(end.out.find("[  PASSED  ]"))
                          : end.describe() + "\n");
    }
};

TEST_P(suites, golden_cases_pass) {
    MOUNT_OR_SKIP();
    run_suite(HOTEL_TESTS_BINARY, "*golden*", {});
}

TEST_P(suites, several_desks_take_guests_through_their_stays) {
    MOUNT_OR_SKIP();
    // Fewer stays than on the ordinary folder: the test runs once for each
    // file system.
    run_suite(HOTEL_CONCURRENCY_BINARY, "desks.*", {{"HOTEL_TEST_STAYS", "40"}});
}

INSTANTIATE_TEST_SUITE_P(file_systems, suites,
                         ::testing::Range<std::size_t>(0, realfs::kinds().size()),
                         [](const auto& info) { return kind_name(info.param); });

// ---------------------------------------------------------------------------
// One writing operation on one file system.

class writing : public on_disk,
                public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {
  protected:
    writing()
        : on_disk(realfs::kinds().at(std::get<0>(GetParam()))),
          op_(support::writing_operations().at(std::get<1>(GetParam()))),
          name_(std::string(op_.name) + " on " + kind_.name) {}

    [[nodiscard]] std::string input() const { return support::console_input(op_.answers); }

    // A start with no answers on `folder`, after whatever a run left there:
    // status 0, the banner and role prompt as `banner`, at most one note on
    // standard error; then all the data files as before or all as after (as
    // after when `after_only`), and nothing left over.
    void check_start(const fs::path& folder, const data_files& before, const data_files& after,
                     const std::string& banner, bool after_only, std::vector<std::string>& problems,
                     int* nul_tails = nullptr) const {
        const program_end end = run_in(folder, "");
        data_files got = empty_as_missing(support::read_data_files(folder), before);
        if (nul_tails != nullptr) {
            got = without_nul_tails(got, before, *nul_tails);
        }
        const auto problem = [&](const std::string& what) {
            problems.push_back("the next start: " + what);
        };
        if (!end.exited || end.exit_code != 0 || end.out != banner) {
            problem(end.describe() + ", standard output \"" + end.out + "\"");
        }
        const std::vector<std::string> notes = lines_of(end.err);
        for (const std::string& line : notes) {
            if (!line.starts_with("hotel: finished ") && !line.starts_with("hotel: removed ")) {
                problem("a line on standard error that is no note: " + line);
            }
        }
        if (notes.size() > 1) {
            problem("more than one note: " + end.err);
        }
        if (got != before && got != after) {
            problem("the files are neither all as before nor all as after:" +
                    which(got, before, after));
        } else if (after_only && got != after) {
            problem("the success text was printed, but the files are as before");
        }
        if (const std::vector<std::string> left = support::leftovers_in(folder); !left.empty()) {
            problem("left over: " + left.front());
        }
    }

    const operation& op_;
    const std::string name_;
};

// ---------------------------------------------------------------------------
// Power cuts.

// What the disk held at the cuts against the strict model of the fault
// injector, which keeps only what was synced: data files the disk held as
// after where the model did not, and the other way round.
struct against_model {
    int beyond = 0;
    int short_of = 0;
    std::array<int, 3> beyond_in{};  // by data file

    [[nodiscard]] std::string files() const {
        std::string text;
        for (std::size_t f = 0; f < beyond_in.size(); ++f) {
            if (beyond_in[f] > 0) {
                text += std::string(text.empty() ? "" : ", ") + data_file_names[f] + " " +
                        std::to_string(beyond_in[f]);
            }
        }
        return text.empty() ? "none" : text;
    }
};

using power_cut = writing;

TEST_P(power_cut, every_file_as_before_or_after_and_every_success_kept) {
    MOUNT_OR_SKIP();
    const data_files before = support::fixture();
    const support::outcome after = op_.apply(before);

    // The clean run, traced: its calls are the chosen moments.
    const fs::path trace = scratch_.path() / "trace.log";
    lay_out(before);
    const program_end clean = run_in(work(), input(), {{"HOTEL_FAULT_LOG", trace.string()}},
                                     std::chrono::seconds(10), true);
    ASSERT_TRUE(clean.exited && clean.exit_code == 0 && clean.err.empty())
        << name_ << ", the clean run: " << clean.describe() << "\n"
        << clean.err;
    ASSERT_EQ(support::read_data_files(work()), after.files) << name_ << ", the clean run";
    // Starts with no answers, and runs without the injector: the random
    // moments fall about the end of the start, where the file work begins,
    // and the end of the run. On a busy machine the times vary; the median
    // of five stands for each.
    const auto timed = [&](const std::string& answers, program_end& end) {
        std::vector<clock_type::duration> times;
        for (int i = 0; i < 5; ++i) {
            lay_out(before);
            const auto begun = clock_type::now();
            end = run_in(work(), answers);
            times.push_back(clock_type::now() - begun);
        }
        std::ranges::sort(times);
        return std::chrono::duration_cast<std::chrono::microseconds>(times[2]);
    };
    program_end banner;
    const auto start_time = timed("", banner);
    ASSERT_TRUE(banner.exited && banner.exit_code == 0 && banner.err.empty()) << banner.describe();
    program_end plain;
    const auto run_time = timed(input(), plain);
    ASSERT_EQ(support::read_data_files(work()), after.files) << name_ << ", " << plain.describe();

    struct cut {
        std::string call;  // a traced call, just after which the power goes; or
                           // none, for a random moment
        unsigned long at = 0;
        bool commit = false;  // just after a commit of the file system's journal
    };
    std::vector<cut> cuts;
    {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            cut c;
            words >> c.call >> c.at;
            if (c.call != "create") {  // a note, not a call
                cuts.push_back(c);
                c.commit = true;
                cuts.push_back(c);
            }
        }
    }
    const std::size_t chosen = cuts.size();
    ASSERT_GT(chosen, 5U) << "the injector traced almost nothing of " << name_;
    // Random moments over the run, most of them in its file work, which
    // comes after the start that a run with no answers is made of.
    std::mt19937 random(static_cast<unsigned>(env_number("HOTEL_REALFS_SEED", 1)) * 31U +
                        static_cast<unsigned>(std::get<1>(GetParam())));
    // A run that ends before its moment shows the machine quicker than when
    // the times were taken, and narrows the window to it.
    long earliest = std::min(start_time, run_time).count() * 7 / 10;
    long latest = std::max(earliest + 2000, run_time.count() * 11 / 10);
    for (int i = env_number("HOTEL_REALFS_CUTS", 25); i > 0; --i) {
        cuts.push_back({});
    }

    const fs::path shadow = scratch_.path() / "shadow";
    const fs::path copy_image = scratch_.path() / "copy.img";
    int broken = 0;
    int ended_first = 0;
    int replayed_after = 0;
    against_model model;
    const auto begun = clock_type::now();
    for (const cut& c : cuts) {
        lay_out(before);
        program_end end;
        std::string where;
        if (!c.call.empty()) {
            fs::remove_all(shadow);
            fs::create_directory(shadow);
            where = name_ + ", power cut just after " + c.call + " #" + std::to_string(c.at) +
                    (c.commit ? " and a commit of the journal" : "");
            end = run_in(work(), input(),
                         {{"HOTEL_FAULT_CALL", c.call},
                          {"HOTEL_FAULT_AT", std::to_string(c.at)},
                          {"HOTEL_FAULT_ACT", "power-cut"},
                          {"HOTEL_FAULT_SHADOW", shadow.string()}},
                         std::chrono::seconds(10), true);
        } else {
            const auto delay =
                std::chrono::microseconds(std::uniform_int_distribution(earliest, latest)(random));
            where = name_ + ", power cut " + std::to_string(delay.count()) + " us after the start";
            const auto begun = clock_type::now();
            end = run_in(work(), input(), {}, delay);
            if (!end.timed_out) {
                const long took =
                    std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - begun)
                        .count();
                earliest = std::min(earliest, took * 7 / 10);
                latest = std::max(earliest + 2000, took * 21 / 20);
            }
        }
        if (c.commit) {
            disk_->commit();
        }
        // The power goes now: what the device has is what survives.
        disk_->copy_image(copy_image);
        std::vector<std::string> problems;
        if (!c.call.empty() && (end.exited || end.signal != SIGKILL)) {
            problems.push_back("the cut was not reached: " + end.describe());
        }
        if (c.call.empty() && !end.timed_out) {
            ++ended_first;
        }
        if (const std::string report = end.sanitizer_report(); !report.empty()) {
            problems.push_back("sanitizer report:\n" + report);
        }
        {
            const realfs::mounted replayed(kind_, copy_image, scratch_.path() / "copy", true);
            const fs::path folder = replayed.root() / "work";
            int tails = 0;
            const data_files got = without_nul_tails(
                empty_as_missing(support::read_data_files(folder), before), before, tails);
            if (const std::string form = support::form_problem(got); !form.empty()) {
                problems.push_back("corrupted: " + form);
            }
            for (std::size_t f = 0; f < got.size(); ++f) {
                if (got[f] != before[f] && got[f] != after.files[f]) {
                    problems.push_back(std::string(data_file_names[f]) +
                                       " is neither as before nor as after: " + show(got[f]));
                }
            }
            const bool printed = end.out.find(op_.success_mark) != std::string::npos;
            for (const support::data_file f : op_.announced) {
                if (printed && got[f] != after.files[f]) {
                    problems.push_back(std::string("printed the success text but ") +
                                       data_file_names[f] + " does not hold the change");
                }
            }
            replayed_after += got == after.files ? 1 : 0;
            if (!c.call.empty() && fs::exists(shadow / "folder")) {
                const data_files strict =
                    empty_as_missing(support::read_data_files(shadow / "folder"), before);
                bool beyond = false;
                bool short_of = false;
                for (std::size_t f = 0; f < support::password; ++f) {
                    if (got[f] == after.files[f] && strict[f] != after.files[f] &&
                        before[f] != after.files[f]) {
                        beyond = true;
                        ++model.beyond_in.at(f);
                    }
                    if (strict[f] == after.files[f] && got[f] != after.files[f] &&
                        before[f] != after.files[f]) {
                        short_of = true;
                    }
                }
                model.beyond += beyond ? 1 : 0;
                model.short_of += short_of ? 1 : 0;
                if (short_of) {
                    problems.push_back("the disk lost a change that was synced: the files are" +
                                       which(got, before, after.files));
                }
            }
            // NUL bytes the next start leaves.
            int left_tails = 0;
            check_start(folder, before, after.files, banner.out, printed, problems, &left_tails);
            if (left_tails > 0 && problems.empty()) {
                // The booking request has no journal: the NUL bytes stay,
                // holding no line for any reader, until the next append
                // takes their place.
                const program_end next = run_in(folder, "2\n2\nzed 9 1GB no\nn\n");
                const data_files now = support::read_data_files(folder);
                for (const std::optional<std::string>& file : now) {
                    if (!next.exited || next.exit_code != 0 ||
                        (file && file->find('\0') != std::string::npos)) {
                        problems.push_back("the next booking request left NUL bytes: " +
                                           next.describe());
                        break;
                    }
                }
            }
        }
        fs::remove(copy_image);
        broken += report(where, problems) ? 1 : 0;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - begun).count() /
        1000.0;
    std::cout << name_ << ": a start takes " << start_time.count() << " us, a run "
              << run_time.count() << " us\n";
    std::cout << name_ << ": " << cuts.size() << " power cuts (" << chosen
              << " after the calls, half of them after a commit of the journal, "
              << cuts.size() - chosen << " at random moments, " << ended_first
              << " of these after the run had ended), each replayed and followed by a start, in "
              << seconds << " s; " << replayed_after
              << " replayed with all the files as after; the disk held more than the synced "
                 "model at "
              << model.beyond << " cuts (" << model.files() << "), less at " << model.short_of
              << "; " << broken << " broken\n";
    RecordProperty("cuts", static_cast<int>(cuts.size()));
    RecordProperty("beyond_model", model.beyond);
    RecordProperty("broken", broken);
}

const auto writing_cases =
    ::testing::Combine(::testing::Range<std::size_t>(0, realfs::kinds().size()),
                       ::testing::Range<std::size_t>(0, support::writing_operations().size()));

std::string writing_case_name(
    const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
    return kind_name(std::get<0>(info.param)) + "_" + op_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(file_systems, power_cut, writing_cases, writing_case_name);

// ---------------------------------------------------------------------------
// A truly full disk.

// The fixture with a thousand more requests and register lines, of guests no
// operation touches, so that a rewrite needs many blocks.
data_files grown_fixture() {
    data_files files = support::fixture();
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(10000 + i);
        *files[support::bookings] += "Kept" + n + " " + n + " 5GB no\n";
        *files[support::guests] += "Stay" + n + " " + n + " 1GB yes\n";
        *files[support::rooms] += n + "\n";
    }
    return files;
}

// `content` grown with lines no operation touches to `size` bytes, which
// must be at least 40 more.
std::string padded(std::string content, support::data_file file, std::size_t size) {
    int n = 0;
    if (file == support::rooms) {
        while (size - content.size() > 20) {
            content += std::to_string(9000000 + n++) + "\n";
        }
        return content + std::string(size - content.size() - 1, '9') + "\n";
    }
    const auto line = [](std::size_t length) {
        return std::string(length - 10, 'P') + " 9 1GB no\n";
    };
    while (size - content.size() > 40) {
        content += "Pad" + std::to_string(100000 + n++) + " 9 1GB no\n";
    }
    if (size - content.size() > 29) {
        content += line(size - content.size() - 15);
    }
    return content + line(size - content.size());
}

// The states the disk is filled under: the fixture, in a folder never worked
// in; then, with the lock file of earlier work, the fixture with the file the
// operation appends to ending 0, 1, one short of its new line, just its new
// line and one more byte short of a block's end; and the grown fixture.
std::vector<std::pair<std::string, data_files>> sizes(const operation& op, std::size_t block) {
    const data_files plain = support::fixture();
    const data_files after = op.apply(plain).files;
    // The file the operation appends to: the first it announces, unless that
    // shrinks (a checkout takes the guest out of the register and gives the
    // rooms back).
    const support::data_file appended =
        op.announced.front() == support::guests &&
                after[support::guests]->size() < plain[support::guests]->size()
            ? support::rooms
            : op.announced.front();
    const std::size_t line = after[appended]->size() - plain[appended]->size();
    std::vector<std::pair<std::string, data_files>> all = {{"the fixture", plain}};
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}, line - 1, line, line + 1}) {
        data_files files = plain;
        const std::size_t blocks = (plain[appended]->size() + 41 + room + block - 1) / block;
        files[appended] = padded(*plain[appended], appended, blocks * block - room);
        all.emplace_back(std::string(data_file_names[appended]) + " " + std::to_string(room) +
                             " bytes short of a block's end",
                         files);
    }
    all.emplace_back("grown files", grown_fixture());
    return all;
}

// Fills the file system to its last block through `path`, writing smaller
// and smaller pieces until not a byte more goes in; its size then.
off_t fill(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot make " + path.string() + ": " + std::strerror(errno));
    }
    const std::string block(1 << 20, 'x');
    off_t size = ::lseek(fd, 0, SEEK_END);
    // A sync may give back room held for writes in flight, and a file
    // system may take a piece at its second try: round until a whole round
    // moves nothing.
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t piece = block.size(); piece > 0; piece /= 4) {
            for (;;) {
                const ssize_t n = ::write(fd, block.data(), piece);
                if (n <= 0) {
                    break;
                }
                size += n;
                moved = true;
            }
        }
        ::fsync(fd);
    }
    ::close(fd);
    return size;
}

void cut_to(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) {
        throw std::runtime_error("cannot cut " + path.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
}

using full_disk = writing;

TEST_P(full_disk, fails_whole_with_one_line_and_works_once_there_is_room) {
    MOUNT_OR_SKIP();
    const fs::path filler = disk_->root() / "filler";
    struct statvfs about {};
    ASSERT_EQ(::statvfs(disk_->root().c_str(), &about), 0) << std::strerror(errno);
    const auto block = static_cast<off_t>(about.f_bsize);
    lay_out(support::fixture());
    const program_end banner = run_in(work(), "");
    int runs = 0;
    int failures = 0;
    for (const auto& [size_name, before] : sizes(op_, static_cast<std::size_t>(block))) {
        const support::outcome after = op_.apply(before);
        ASSERT_EQ(support::form_problem(before), "") << size_name;
        const std::string where = name_ + " (" + size_name + ")";
        const bool grown = size_name == "grown files";
        off_t step = grown ? 8 * block : block;
        // A run of levels that fail alike frees more at a time: XFS holds
        // back a good part of a small disk.
        std::string last_error;
        int alike = 0;
        // Past this much room, a failure is no longer the full disk's.
        const off_t enough = 4 << 20;
        for (off_t freed = 0;; freed += step) {
            // Each level from the start: a failed run at the last one made
            // room again.
            fs::remove(filler);
            lay_out(before);
            if (size_name != "the fixture") {
                // A folder worked in before holds the lock file.
                std::ofstream(work() / "hotel.lock").flush();
                disk_->sync();
            }
            const off_t filled = fill(filler);
            cut_to(filler, std::max<off_t>(0, filled - freed));
            disk_->sync();
            const program_end end = run_in(work(), input());
            ++runs;
            const data_files got = support::read_data_files(work());
            const std::string at = where + ", " + std::to_string(freed) + " bytes freed";
            std::vector<std::string> problems;
            if (const std::string report = end.sanitizer_report(); !report.empty()) {
                problems.push_back("sanitizer report:\n" + report);
            }
            if (!end.exited || end.exit_code != 0) {
                problems.push_back(end.describe());
            }
            if (end.err.empty()) {
                // There was room enough.
                if (got != after.files || end.out.find(op_.success_mark) == std::string::npos) {
                    problems.push_back("no error, but the files are" +
                                       which(got, before, after.files) + " and the output \"" +
                                       end.out + "\"");
                }
                if (const auto left = support::leftovers_in(work()); !left.empty()) {
                    problems.push_back("left over: " + left.front());
                }
                report(at, problems);
                break;
            }
            ++failures;
            const std::vector<std::string> lines = lines_of(end.err);
            alike = end.err == last_error ? alike + 1 : 0;
            last_error = end.err;
            if (alike == 8) {
                step = std::min(step * 2, 64 * block);
                alike = 0;
            }
            if (lines.size() != 1 || !lines.front().starts_with("hotel: error: ") ||
                lines.front().find(std::strerror(ENOSPC)) == std::string::npos) {
                problems.push_back("standard error is not one line saying \"" +
                                   std::string(std::strerror(ENOSPC)) + "\": \"" + end.err + "\"");
            }
            const bool left_to_finish =
                end.err.find(" is left to be finished") != std::string::npos;
            if (const std::string form = support::form_problem(got); !form.empty()) {
                problems.push_back("corrupted: " + form);
            }
            for (std::size_t f = 0; f < got.size(); ++f) {
                if (got[f] != before[f] && (!left_to_finish || got[f] != after.files[f])) {
                    problems.push_back(
                        std::string(data_file_names[f]) + " is " +
                        (left_to_finish ? "neither as before nor as after: " : "not as before: ") +
                        show(got[f]));
                }
            }
            if (end.out.find(op_.success_mark) != std::string::npos) {
                for (const support::data_file f : op_.announced) {
                    if (got[f] != after.files[f]) {
                        problems.push_back(std::string("printed the success text but ") +
                                           data_file_names[f] + " does not hold the change");
                    }
                }
            }
            std::vector<std::string> left = support::leftovers_in(work());
            if (left_to_finish) {
                std::erase(left, support::journal_name);
            }
            for (const std::string& name : left) {
                problems.push_back("left over: " + name +
                                   (fs::file_size(work() / name) == 0 ? " (empty)" : ""));
            }
            // Room again: the next start finishes what was left, or the
            // operation now works.
            fs::remove(filler);
            disk_->sync();
            if (left_to_finish) {
                check_start(work(), before, after.files, banner.out, true, problems);
            } else {
                const program_end again = run_in(work(), input());
                ++runs;
                const data_files now = support::read_data_files(work());
                if (now != after.files || !again.err.empty() ||
                    !support::leftovers_in(work()).empty()) {
                    problems.push_back("the next run, with room, went wrong: " + again.describe() +
                                       ", standard error \"" + again.err + "\", the files" +
                                       which(now, before, after.files));
                }
            }
            report(at, problems);
            if (freed > enough) {
                ADD_FAILURE() << where << ": still failing with " << freed << " bytes freed";
                break;
            }
        }
    }
    fs::remove(filler);
    std::cout << name_ << ": " << runs << " runs, " << failures
              << " of them on a disk too full for the operation\n";
}

INSTANTIATE_TEST_SUITE_P(file_systems, full_disk, writing_cases, writing_case_name);

// ---------------------------------------------------------------------------
// A disk gone read-only.

// Waits until `done` holds, for 10 s at the most; whether it held.
template <typename condition>
bool wait_until(const condition& done) {
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (!done()) {
        if (clock_type::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the program has written something and then nothing for 200
// ms, as at a prompt.
void wait_quiet(const support::running_program& program) {
    std::size_t last = 0;
    int quiet = 0;
    wait_until([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t size = program.out().size();
        quiet = size == last && size > 0 ? quiet + 1 : 0;
        last = size;
        return quiet >= 20;
    });
}

// Ends the program's input and waits for its end.
program_end ended(support::running_program& program) {
    program_end end;
    end.exit_code = program.finish();
    end.exited = end.exit_code >= 0;
    end.out = program.out();
    end.err = program.err();
    return end;
}

constexpr const char* wait_message =
    "hotel: waiting for another copy of the program to finish its work on this folder";

// Makes the file system read-only from inside, as on an error of the disk,
// however the files on it are open: ext4 on an error with errors=remount-ro,
// the others by their shutdown, after which they come back only through an
// unmount. Empty when done; else why it cannot be done here.
std::string force_read_only(const realfs::mounted& disk, const realfs::kind& k, bool& shut_down) {
    shut_down = false;
    if (std::string(k.type) == "ext4") {
        if (const std::string failed = disk.remount(false, "errors=remount-ro"); !failed.empty()) {
            return "cannot set errors=remount-ro: " + failed;
        }
        const fs::path trigger =
            fs::path("/sys/fs/ext4") / fs::path(disk.device()).filename() / "trigger_fs_error";
        std::ofstream(trigger) << "the test makes the disk read-only\n";
        return {};
    }
    // FS_IOC_SHUTDOWN, with the log not flushed: the disk is gone.
    constexpr unsigned long shutdown = _IOR('X', 125, std::uint32_t);
    std::uint32_t how = 2;
    const int fd = ::open(disk.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int done = ::ioctl(fd, shutdown, &how);
    const int error = errno;
    ::close(fd);
    if (done != 0) {
        return std::string("no shutdown of ") + k.type + " here: " + std::strerror(error);
    }
    shut_down = true;
    return {};
}

using read_only = writing;

TEST_P(read_only, the_operation_fails_whole_and_works_again_after_the_remount) {
    MOUNT_OR_SKIP();
    const data_files before = support::fixture();
    const support::outcome after = op_.apply(before);
    lay_out(before);
    const program_end banner = run_in(work(), "");
    const std::string answers = input();
    // The answers up to the one that sets the file work going.
    std::string first;
    for (std::size_t i = 0; i + 2 < op_.answers.size(); ++i) {
        first += op_.answers[i] + "\n";
    }
    const std::string rest = answers.substr(first.size());

    // What a run on a disk that went read-only under it must leave: one
    // error line (beside the wait message), every file as before.
    const auto check_files = [&](std::vector<std::string>& problems) {
        if (const data_files got = support::read_data_files(work()); got != before) {
            problems.push_back("the files are not as before:" + which(got, before, after.files));
        }
    };
    const auto check_failed = [&](const program_end& end, const std::string& reason,
                                  std::vector<std::string>& problems) {
        // Status 1 with "File not found" is the register that a check-in or
        // checkout cannot open.
        if (!end.exited ||
            (end.exit_code != 0 &&
             !(end.exit_code == 1 && end.out.find("File not found") != std::string::npos))) {
            problems.push_back(end.describe());
        }
        std::vector<std::string> lines = lines_of(end.err);
        std::erase(lines, std::string(wait_message));
        if (lines.size() != 1 || !lines.front().starts_with("hotel: error: ") ||
            lines.front().find(reason) == std::string::npos) {
            problems.push_back("standard error is not one line saying \"" + reason + "\": \"" +
                               end.err + "\"");
        }
        if (end.out.find(op_.success_mark) != std::string::npos) {
            problems.push_back("printed the success text");
        }
    };
    // Once it is writable again: the next start clears what was left, and
    // the operation works.
    const auto check_again = [&](std::vector<std::string>& problems) {
        check_start(work(), before, after.files, banner.out, false, problems);
        const program_end end = run_in(work(), answers);
        if (support::read_data_files(work()) != after.files || !end.err.empty()) {
            problems.push_back("the next run went wrong: " + end.describe() +
                               ", standard error \"" + end.err + "\"");
        }
    };
    const std::string rofs = std::strerror(EROFS);

    {  // Between two operations.
        lay_out(before);
        std::vector<std::string> problems;
        ASSERT_EQ(disk_->remount(true), "");
        check_failed(run_in(work(), answers), rofs, problems);
        check_files(problems);
        ASSERT_EQ(disk_->remount(false), "");
        check_again(problems);
        report(name_ + ", read-only from the start", problems);
    }
    {  // While the program waits for the answer that starts the file work.
        lay_out(before);
        std::vector<std::string> problems;
        support::running_program program(live_call());
        program.answer(first);
        wait_quiet(program);
        if (const std::string refused = disk_->remount(true); !refused.empty()) {
            problems.push_back("the remount at the prompt was refused (" + refused +
                               "): the program holds a file open for writing while it waits");
        }
        program.answer(rest);
        check_failed(ended(program), rofs, problems);
        check_files(problems);
        ASSERT_EQ(disk_->remount(false), "");
        check_again(problems);
        report(name_ + ", read-only while it waits at a prompt", problems);
    }
    {  // While it waits for the lock, which the test holds.
        lay_out(before);
        std::vector<std::string> problems;
        const int lock =
            ::open((work() / "hotel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(lock, F_SETLK, &whole), 0) << std::strerror(errno);
        support::running_program program(live_call());
        program.answer(answers);
        EXPECT_TRUE(wait_until([&] {
            return program.err().find(wait_message) != std::string::npos;
        })) << program.err();
        // A file open for writing keeps a remount from making it read-only.
        const std::string refused = disk_->remount(true);
        EXPECT_NE(refused, "") << "a remount read-only while files are open for writing worked";
        bool shut_down = false;
        const std::string cannot = force_read_only(*disk_, kind_, shut_down);
        ::close(lock);
        const program_end end = ended(program);
        if (!cannot.empty()) {
            std::cout << name_ << ", under the lock: " << cannot << "\n";
            report(name_ + ", read-only under the lock", problems);
            return;
        }
        check_failed(end, shut_down ? std::strerror(EIO) : rofs.c_str(), problems);
        // Either way the kernel lets it be writable again only through a
        // fresh mount.
        disk_->unmount();
        disk_.emplace(kind_, disk_image(), scratch_.path() / "disk");
        check_files(problems);
        check_again(problems);
        report(name_ + ", " + (shut_down ? "shut down" : "read-only") + " under the lock",
               problems);
    }
}

INSTANTIATE_TEST_SUITE_P(file_systems, read_only, writing_cases, writing_case_name);

}  // namespace
