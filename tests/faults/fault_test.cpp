// Every file call of every writing operation, failed, cut off and cut by a
// power failure in turn; every read of the read-only operations failed.
//
// Each operation first runs clean under the fault injector, which lists the
// calls it makes on the data files, the temporaries and the folder. Then,
// for each call of that list and each of its occurrences, the operation runs
// again from the same fixture with that one call failing (with each errno
// that fits the call), cut short or interrupted where the call moves bytes,
// and killed just before and just after it. After a failure or a kill the
// program starts once more, with no answers, and finishes what the run left;
// then all the data files must be as before or all as after, with nothing
// left over. After a kill the operation then runs once more, clean. What is
// checked after each run is in check_run(): nothing lost, nothing corrupted,
// each file as before or as after, no success text for a change that is not
// on disk, no hang and no crash but the injected kill; and after the next
// start in check_next_start().
//
// A kill keeps what the program wrote in the kernel's cache. The power cut
// keeps only what was synced, just after each call and each output in turn,
// and is checked by the same rules; the order of the syncs in the clean
// trace is checked on its own, since a sync that comes too late is lost only
// by a cut at the right moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/ledger.h"
#include "support/problems.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

using support::data_file;
using support::data_file_names;
using support::data_files;
using support::operation;
using support::program_end;

// One line of the injector's trace: a call on a watched file or the folder,
// an output, or the note that an open brought a file into being.
struct traced_call {
    std::string kind;
    unsigned long at = 0;
    std::vector<std::string> files;
    std::size_t output = 0;  // of an output: the bytes output up to its end

    [[nodiscard]] bool on_file() const { return kind != "output" && kind != "create"; }
    [[nodiscard]] bool on(std::string_view file) const {
        return !files.empty() && files.front() == file;
    }
    [[nodiscard]] bool sync() const { return kind == "fsync" || kind == "fdatasync"; }
    [[nodiscard]] std::string label() const {
        std::string text = kind + " #" + std::to_string(at);
        for (std::size_t i = 0; i < files.size(); ++i) {
            text += (i == 0 ? " (" : " -> ") + files[i];
        }
        return files.empty() ? text : text + ")";
    }
};

std::vector<traced_call> read_trace(const std::filesystem::path& log) {
    std::vector<traced_call> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        traced_call call;
        words >> call.kind >> call.at;
        if (call.kind == "output") {
            words >> call.output;
        }
        for (std::string file; words >> file;) {
            call.files.push_back(file);
        }
        calls.push_back(call);
    }
    return calls;
}

bool one_of(std::string_view name, const auto& names) {
    return std::ranges::find(names, name) != std::ranges::end(names);
}

// Runs the program in `work` on all of `input`, under the injector unless
// `injected` is false.
program_end run_dialogue(const std::filesystem::path& work, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         bool injected = true) {
    support::program_call call{HOTEL_BINARY, work, input, env};
    if (injected) {
        call.env.emplace_back("LD_PRELOAD", HOTEL_FAULT_LIBRARY);
    }
    return support::run_program(call);
}

struct fault {
    std::string act;  // as HOTEL_FAULT_ACT takes it
    int error = 0;

    // Faults that a correct program rides out: it must end exactly as if
    // nothing had happened.
    [[nodiscard]] bool transient() const {
        return act == "short" || (act == "fail" && error == EINTR);
    }
    [[nodiscard]] bool kill() const { return act.starts_with("kill"); }
    [[nodiscard]] std::string label() const {
        if (act == "fail") {
            return std::string("failing with ") + strerrorname_np(error);
        }
        if (act == "short") {
            return "moving half the bytes";
        }
        if (act == "partial") {
            return std::string("moving half the bytes, the next write failing with ") +
                   strerrorname_np(error);
        }
        return act == "kill-before" ? "killed just before it" : "killed just after it";
    }
};

std::vector<fault> faults_for(const std::string& kind) {
    std::vector<int> errors = {EIO};
    if (kind == "open") {
        errors = {EACCES};
    } else if (kind == "write" || kind == "pwrite") {
        errors = {ENOSPC, EIO};
    } else if (kind == "rename") {
        errors = {EIO, EXDEV};
    }
    std::vector<fault> faults;
    faults.reserve(errors.size() + 5);
    for (const int e : errors) {
        faults.push_back({"fail", e});
    }
    if (kind == "write" || kind == "pwrite") {
        faults.push_back({"partial", ENOSPC});
    }
    if (kind == "read" || kind == "write" || kind == "pwrite") {
        faults.push_back({"short", 0});
        faults.push_back({"fail", EINTR});
    }
    faults.push_back({"kill-before", 0});
    faults.push_back({"kill-after", 0});
    return faults;
}

std::string show(const std::optional<std::string>& content) {
    return content ? "\"" + *content + "\"" : std::string("(missing)");
}

// The lines meant to outlast the operation that `got` lacks.
std::string lost_lines(const std::optional<std::string>& meant,
                       const std::optional<std::string>& got) {
    std::string lost;
    std::istringstream lines(meant.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (got.value_or("").find(line + "\n") == std::string::npos) {
            lost += " \"" + line + "\"";
        }
    }
    return lost;
}

// What one run of an operation left, measured against the state before and
// the state its success would have left.
struct run_view {
    const operation& op;
    const data_files& before;
    const data_files& after;
    const program_end& end;
    const data_files& got;
};

// The rules that hold after any run, whatever was done to it.
void check_run(const run_view& r, std::vector<std::string>& problems) {
    if (const std::string report = r.end.sanitizer_report(); !report.empty()) {
        problems.push_back("sanitizer report:\n" + report);
    }
    if (const std::string form = support::form_problem(r.got); !form.empty()) {
        problems.push_back("corrupted: " + form);
    }
    for (std::size_t f = 0; f < r.got.size(); ++f) {
        if (r.got[f] != r.before[f] && r.got[f] != r.after[f]) {
            std::string text = std::string(data_file_names[f]) +
                               " is neither as before nor as after: " + show(r.got[f]);
            if (const std::string lost = lost_lines(r.after[f], r.got[f]); !lost.empty()) {
                text += "; lost:" + lost;
            }
            problems.push_back(text);
        }
    }
    if (r.op.first && r.got[*r.op.first] != r.after[*r.op.first]) {
        for (std::size_t f = 0; f < r.got.size(); ++f) {
            if (f != *r.op.first && r.got[f] != r.before[f]) {
                problems.push_back(std::string(data_file_names[f]) + " changed before " +
                                   data_file_names[*r.op.first] + " did");
            }
        }
    }
    if (r.end.out.find(r.op.success_mark) != std::string::npos) {
        for (const data_file f : r.op.announced) {
            if (r.got[f] != r.after[f]) {
                problems.push_back(std::string("printed the success text but ") +
                                   data_file_names[f] + " does not hold the change");
            }
        }
    }
}

// An error line on standard error that gives the system's reason and names
// one of the files of the failed call.
bool reported(const std::string& err, const traced_call& call, int error) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("hotel: error: ") ||
            line.find(std::strerror(error)) == std::string::npos) {
            continue;
        }
        for (const std::string& file : call.files) {
            if (line.find(file == "." ? "working folder" : file) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// What the error lines of a failed run say became of the operation: true
// when they say it is made or will be finished, false when they say it was
// not made, nothing when they say neither.
std::optional<bool> claimed_after(const std::string& err) {
    if (err.find(" was not made") != std::string::npos) {
        return false;
    }
    if (err.find(" is left to be finished") != std::string::npos ||
        err.find(" is done") != std::string::npos) {
        return true;
    }
    return std::nullopt;
}

// Creating a file and writing its first line are two steps, and a kill
// between them leaves the file empty. Every reader takes an empty file as
// it takes a missing one, so that counts as the file as before.
data_files with_empty_as_missing(data_files files, const data_files& before) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!before[i] && files[i] && files[i]->empty()) {
            files[i].reset();
        }
    }
    return files;
}

// A failure that the program may pass over in silence: the close of a
// descriptor that was only read from, or of the folder's.
bool harmless(const std::vector<traced_call>& calls, std::size_t index) {
    const traced_call& call = calls[index];
    if (call.kind != "close") {
        return false;
    }
    if (call.files.front() == ".") {
        return true;
    }
    for (std::size_t i = index; i-- > 0;) {
        const traced_call& c = calls[i];
        if (c.files.front() != call.files.front()) {
            continue;
        }
        if (c.kind == "open") {
            return true;
        }
        if (c.kind != "read" && c.kind != "pread" && c.kind != "fstat" && c.kind != "stat" &&
            c.kind != "lseek") {
            return false;
        }
    }
    return true;
}

// The rules for a run in which one call failed for good: an exit status of
// the program's own, only error lines on standard error, and one of them for
// the failure unless it was harmless.
void check_failed_run(const run_view& r, const traced_call& call, bool silent_ok, int error,
                      bool stale, const std::vector<std::string>& temporaries,
                      std::vector<std::string>& problems) {
    if (!r.end.exited) {
        problems.push_back(r.end.describe());
        return;
    }
    if (r.end.exit_code != 0 &&
        !(r.end.exit_code == 1 && r.end.out.find("File not found") != std::string::npos)) {
        problems.push_back(r.end.describe());
    }
    std::istringstream lines(r.end.err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("hotel: error: ")) {
            problems.push_back("stray line on standard error: " + line);
        }
    }
    if ((!silent_ok || r.got != r.after) && !reported(r.end.err, call, error)) {
        problems.push_back("no error line names the file and \"" +
                           std::string(std::strerror(error)) + "\"; standard error: \"" +
                           r.end.err + "\"");
    }
    // A temporary may outlive a failed run only when removing it failed, or
    // when it was left from before and the run never came to it.
    if (!stale && call.kind != "unlink" && !temporaries.empty()) {
        problems.push_back("temporary left behind: " + temporaries.front());
    }
}

// Whether the temporary renamed by calls[rename] was synced after it was
// last opened or written.
bool synced_before(const std::vector<traced_call>& calls, std::size_t rename) {
    const std::string& temp = calls[rename].files.front();
    for (std::size_t i = rename; i-- > 0;) {
        const traced_call& c = calls[i];
        if (!c.on(temp)) {
            continue;
        }
        if (c.sync()) {
            return true;
        }
        if (one_of(c.kind, std::array{"open", "write", "pwrite", "ftruncate", "truncate"})) {
            return false;
        }
    }
    return false;
}

// What is out of order in a clean trace. A temporary is synced before it is
// renamed; every rename onto a data file and every creation of one is
// followed by a sync of the folder, and that before the success text when
// the text announces the file. `success` is the output that completes the
// success text, calls.size() when there is none.
std::vector<std::string> order_problems(const std::vector<traced_call>& calls, const operation& op,
                                        std::size_t success) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const traced_call& c = calls[i];
        if (c.kind == "rename" && one_of(c.files.front(), support::temporary_names) &&
            !synced_before(calls, i)) {
            problems.push_back(c.label() + " comes before " + c.files.front() + " is synced");
        }
        const bool new_entry = (c.kind == "rename" || c.kind == "create") && !c.files.empty() &&
                               one_of(c.files.back(), data_file_names);
        if (!new_entry) {
            continue;
        }
        std::size_t folder_sync = i + 1;
        while (folder_sync < calls.size() &&
               !(calls[folder_sync].sync() && calls[folder_sync].on("."))) {
            ++folder_sync;
        }
        const bool announced =
            success < calls.size() && std::ranges::any_of(op.announced, [&](data_file f) {
                return c.files.back() == data_file_names[f];
            });
        if (folder_sync == calls.size()) {
            problems.push_back(c.label() + " is never followed by a sync of the folder");
        } else if (announced && folder_sync > success) {
            problems.push_back(c.label() + " is not followed by a sync of the folder before " +
                               calls[success].label() + ", which completes the success text");
        }
    }
    return problems;
}

// How the working folder is laid out before each run: the fixture; the
// fixture with junk in every temporary; the fixture without the free-room
// and booking-request files, which the appends then create; the fixture
// with a UTF-8 mark and CRLF line ends in every file.
enum class layout { fixture, stale_temporaries, missing_files, marks_and_crlf };

const char* layout_name(layout l) {
    switch (l) {
        case layout::fixture:
            return "";
        case layout::stale_temporaries:
            return "stale temporaries";
        case layout::missing_files:
            return "missing files";
        case layout::marks_and_crlf:
            return "marks and CRLF";
    }
    return "?";
}

// How GoogleTest shows the layout in a test's parameters.
void PrintTo(layout l, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << (l == layout::fixture ? "fixture" : layout_name(l));
}

data_files laid_out(layout l) {
    data_files files =
        l == layout::marks_and_crlf ? support::fixture_with_marks_and_crlf() : support::fixture();
    if (l == layout::missing_files) {
        files[support::rooms].reset();
        files[support::bookings].reset();
    }
    return files;
}

std::string case_name(const operation& op, layout l) {
    const std::string how = layout_name(l);
    return how.empty() ? std::string(op.name) : std::string(op.name) + " (" + how + ")";
}

class fault_matrix : public ::testing::TestWithParam<std::tuple<std::size_t, layout>> {
  protected:
    fault_matrix()
        : op_(support::writing_operations().at(std::get<0>(GetParam()))),
          stale_(std::get<1>(GetParam()) == layout::stale_temporaries),
          case_name_(case_name(op_, std::get<1>(GetParam()))),
          work_(folder_.path() / "work"),
          before_(laid_out(std::get<1>(GetParam()))),
          after_(op_.apply(before_)) {}

    // A fresh working folder as the case lays it out.
    void lay_out() const {
        std::filesystem::remove_all(work_);
        std::filesystem::create_directory(work_);
        support::write_data_files(work_, before_);
        if (stale_) {
            for (const char* temp : support::temporary_names) {
                std::ofstream(work_ / temp, std::ios::binary) << support::stale_junk();
            }
        }
    }

    [[nodiscard]] program_end run(const std::vector<std::pair<std::string, std::string>>& env,
                                  bool injected = true) const {
        return run_with(support::console_input(op_.answers), env, injected);
    }

    [[nodiscard]] program_end run_with(const std::string& input,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       bool injected) const {
        return run_dialogue(work_, input, env, injected);
    }

    // Runs the operation clean under the injector and keeps how it ended in
    // clean_ and the calls it made in calls_, which must be the calls of the
    // file layer; and a start with no answers on the fixture in start_.
    void trace() {
        const std::filesystem::path log = folder_.path() / "trace.log";
        std::filesystem::remove(log);
        lay_out();
        clean_ = run({{"HOTEL_FAULT_LOG", log.string()}});
        ASSERT_TRUE(clean_.exited && clean_.exit_code == 0 && clean_.err.empty())
            << case_name_ << ", clean run: " << clean_.describe() << "\n"
            << clean_.err;
        ASSERT_EQ(support::read_data_files(work_), after_.files) << case_name_ << ", clean run";
        ASSERT_NE(clean_.out.find(after_.text), std::string::npos) << clean_.out;

        lay_out();
        start_ = run_with("", {}, false);
        ASSERT_TRUE(start_.exited && start_.exit_code == 0 && start_.err.empty())
            << start_.describe();

        calls_ = read_trace(log);
        int writes = 0;
        int syncs = 0;
        std::size_t output = 0;
        for (const traced_call& c : calls_) {
            writes += c.kind == "write" || c.kind == "pwrite" ? 1 : 0;
            syncs += c.sync() ? 1 : 0;
            output = c.kind == "output" ? c.output : output;
        }
        ASSERT_TRUE(writes > 0 && syncs > 0)
            << "the injector saw " << calls_.size() << " calls of " << op_.name
            << " but no write or sync: the program's file calls no longer go through the "
               "functions it interposes";
        ASSERT_EQ(output, clean_.out.size())
            << "the injector saw " << output << " bytes of output of " << op_.name
            << ": the program's output no longer goes through the functions it interposes";
    }

    // One more start of the program, with no answers, on whatever a run left:
    // it may say what it finished, and nothing else; then all the data files
    // are as before or all as after (as after when the run printed its
    // success text or said so), and no temporary and no journal is left.
    void check_next_start(bool printed_success, std::optional<bool> claimed,
                          std::vector<std::string>& problems) const {
        const program_end end = run_with("", {}, false);
        const data_files got = with_empty_as_missing(support::read_data_files(work_), before_);
        const auto problem = [&](const std::string& what) {
            problems.push_back("the next start: " + what);
        };
        if (!end.exited || end.exit_code != 0 || end.out != start_.out) {
            problem(end.describe() + ", standard output \"" + end.out + "\"");
        }
        std::istringstream lines(end.err);
        int notes = 0;
        for (std::string line; std::getline(lines, line); ++notes) {
            if (!line.starts_with("hotel: finished ") && !line.starts_with("hotel: removed ")) {
                problem("a line on standard error that is no note: " + line);
            }
        }
        if (notes > 1) {
            problem("more than one note: " + end.err);
        }
        const bool before = got == before_;
        const bool after = got == after_.files;
        if (!before && !after) {
            std::string which;
            for (std::size_t f = 0; f < got.size(); ++f) {
                which += std::string(" ") + data_file_names[f] +
                         (got[f] == before_[f]        ? " as before"
                          : got[f] == after_.files[f] ? " as after"
                                                      : " neither");
            }
            problem("the files are neither all as before nor all as after:" + which);
        } else if (!after && printed_success) {
            problem("the success text was printed, but the files are as before");
        } else if (claimed && *claimed != after) {
            problem(std::string("the error line said the operation ") +
                    (*claimed ? "is made or will be finished" : "was not made") +
                    ", but the files are all as " + (after ? "after" : "before"));
        }
        if (const std::vector<std::string> left = support::leftovers_in(work_); !left.empty()) {
            problem("left over: " + left.front());
        }
    }

    // A clean run on whatever the folder holds now: the operation must do
    // exactly what it does from that state.
    void check_recovery(std::vector<std::string>& problems) const {
        const data_files left = support::read_data_files(work_);
        const support::outcome expected = op_.apply(left);
        const program_end end = run({}, false);
        const data_files got = support::read_data_files(work_);
        std::string what;
        if (!end.exited || end.exit_code != 0 || !end.err.empty()) {
            what = end.describe() + ", standard error \"" + end.err + "\"";
        } else if (got != expected.files) {
            for (std::size_t f = 0; f < got.size(); ++f) {
                if (got[f] != expected.files[f]) {
                    what += std::string(data_file_names[f]) + " is " + show(got[f]) + ", not " +
                            show(expected.files[f]) + "; ";
                }
            }
        } else if (end.out.find(expected.text) == std::string::npos) {
            what = "no \"" + expected.text + "\" in its output";
        }
        if (!what.empty()) {
            problems.push_back("the next run went wrong: " + what);
        }
    }

    const operation& op_;
    const bool stale_;
    const std::string case_name_;
    scratch_folder folder_;
    const std::filesystem::path work_;
    const data_files before_;
    const support::outcome after_;
    program_end clean_;  // the traced clean run
    std::vector<traced_call> calls_;
    program_end start_;  // a start with no answers on the fixture
};

TEST_P(fault_matrix, nothing_is_lost_whatever_call_fails_or_is_cut_off) {
    ASSERT_NO_FATAL_FAILURE(trace());
    const program_end& clean = clean_;
    std::vector<traced_call> calls;
    std::ranges::copy_if(calls_, std::back_inserter(calls), &traced_call::on_file);

    int failed = 0;
    int transient = 0;
    int killed = 0;
    int broken = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const traced_call& call = calls[index];
        for (const fault& f : faults_for(call.kind)) {
            lay_out();
            const program_end end = run({{"HOTEL_FAULT_CALL", call.kind},
                                         {"HOTEL_FAULT_AT", std::to_string(call.at)},
                                         {"HOTEL_FAULT_ACT", f.act},
                                         {"HOTEL_FAULT_ERRNO", std::to_string(f.error)}});
            data_files got = support::read_data_files(work_);
            if (f.kill()) {
                got = with_empty_as_missing(got, before_);
            }
            const run_view view{op_, before_, after_.files, end, got};
            const bool printed_success = end.out.find(op_.success_mark) != std::string::npos;
            std::vector<std::string> problems;
            if (end.timed_out) {
                problems.push_back(end.describe());
            }
            check_run(view, problems);
            if (f.transient()) {
                ++transient;
                if (!end.exited || end.exit_code != 0 || !end.err.empty() || got != after_.files ||
                    end.out != clean.out) {
                    problems.push_back("did not end as the clean run did: " + end.describe() +
                                       ", standard error \"" + end.err + "\"");
                }
            } else if (f.kill()) {
                ++killed;
                if (end.exited || end.signal != SIGKILL) {
                    problems.push_back("the kill point was not reached: " + end.describe());
                } else {
                    check_next_start(printed_success, std::nullopt, problems);
                    check_recovery(problems);
                }
            } else {
                ++failed;
                check_failed_run(view, call, harmless(calls, index), f.error, stale_,
                                 support::temporaries_in(work_), problems);
                check_next_start(printed_success, claimed_after(end.err), problems);
            }
            broken += report(case_name_ + ", " + call.label() + " " + f.label(), problems) ? 1 : 0;
        }
    }
    std::cout << case_name_ << ": " << calls.size() << " calls traced; " << failed
              << " runs with a failing call, each followed by a start; " << transient
              << " with a short or interrupted transfer; " << killed
              << " kill points, each followed by a start and a clean run; " << broken
              << " broken\n";
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("failed", failed);
    RecordProperty("transient", transient);
    RecordProperty("killed", killed);
    RecordProperty("broken", broken);
}

TEST_P(fault_matrix, a_power_cut_keeps_all_that_was_synced_or_announced) {
    ASSERT_NO_FATAL_FAILURE(trace());
    const std::filesystem::path shadow = folder_.path() / "shadow";
    int cuts = 0;
    int broken = 0;
    for (const traced_call& call : calls_) {
        if (call.kind == "create") {
            continue;  // a note, not a call
        }
        lay_out();
        std::filesystem::remove_all(shadow);
        std::filesystem::create_directory(shadow);
        const program_end end = run({{"HOTEL_FAULT_CALL", call.kind},
                                     {"HOTEL_FAULT_AT", std::to_string(call.at)},
                                     {"HOTEL_FAULT_ACT", "power-cut"},
                                     {"HOTEL_FAULT_SHADOW", shadow.string()}});
        ++cuts;
        std::vector<std::string> problems;
        if (end.exited || end.signal != SIGKILL || !std::filesystem::exists(shadow / "folder")) {
            problems.push_back("the cut was not reached: " + end.describe() +
                               ", standard error \"" + end.err + "\"");
        } else {
            // What the program wrote but did not sync is gone.
            std::filesystem::remove_all(work_);
            std::filesystem::rename(shadow / "folder", work_);
            const data_files got = support::read_data_files(work_);
            check_run({op_, before_, after_.files, end, got}, problems);
            check_next_start(end.out.find(op_.success_mark) != std::string::npos, std::nullopt,
                             problems);
            check_recovery(problems);
        }
        broken += report(case_name_ + ", power cut just after " + call.label(), problems) ? 1 : 0;
    }
    std::cout << case_name_ << ": " << cuts
              << " power cuts, each followed by a start and a clean run; " << broken << " broken\n";
    RecordProperty("power_cuts", cuts);
    RecordProperty("broken", broken);
}

TEST_P(fault_matrix, each_change_is_synced_before_it_is_relied_on) {
    ASSERT_NO_FATAL_FAILURE(trace());
    const std::vector<traced_call>& calls = calls_;
    std::size_t success = calls.size();
    if (const std::size_t mark = clean_.out.find(op_.success_mark); mark != std::string::npos) {
        const std::size_t mark_end = mark + std::strlen(op_.success_mark);
        success = static_cast<std::size_t>(std::ranges::find_if(calls,
                                                                [&](const traced_call& c) {
                                                                    return c.kind == "output" &&
                                                                           c.output >= mark_end;
                                                                }) -
                                           calls.begin());
    }
    report(case_name_ + ", the clean run", order_problems(calls, op_, success));
}

INSTANTIATE_TEST_SUITE_P(
    writing_operations, fault_matrix,
    ::testing::Combine(::testing::Range<std::size_t>(0, support::writing_operations().size()),
                       ::testing::Values(layout::fixture, layout::stale_temporaries,
                                         layout::missing_files, layout::marks_and_crlf)),
    [](const auto& info) {
        std::string name = support::writing_operations().at(std::get<0>(info.param)).name;
        if (const std::string l = layout_name(std::get<1>(info.param)); !l.empty()) {
            name += " " + l;
        }
        for (char& c : name) {
            c = (c == ' ' || c == '-') ? '_' : c;
        }
        return name;
    });

// Every open and read of a data file by a read-only operation, failed in
// turn. The password file is the login's, which the fault matrix covers.
class read_error : public ::testing::TestWithParam<std::size_t> {};

TEST_P(read_error, is_reported_once_and_changes_nothing) {
    const support::reading& op = support::reading_operations().at(GetParam());
    const scratch_folder folder;
    const std::filesystem::path work = folder.path() / "work";
    const data_files before = support::fixture();
    const auto run = [&](const std::vector<std::pair<std::string, std::string>>& env) {
        std::filesystem::remove_all(work);
        std::filesystem::create_directory(work);
        support::write_data_files(work, before);
        return run_dialogue(work, support::console_input(op.answers), env);
    };
    const std::filesystem::path log = folder.path() / "trace.log";
    const program_end clean = run({{"HOTEL_FAULT_LOG", log.string()}});
    ASSERT_TRUE(clean.exited && clean.exit_code == 0 && clean.err.empty())
        << op.name << ", clean run: " << clean.describe() << "\n"
        << clean.err;
    ASSERT_EQ(clean.out.find("not found!"), std::string::npos) << op.name << ": " << clean.out;

    int runs = 0;
    for (const traced_call& call : read_trace(log)) {
        if ((call.kind != "open" && call.kind != "read" && call.kind != "pread") ||
            !one_of(call.files.front(), data_file_names) || call.on("pass.txt")) {
            continue;
        }
        const int error = call.kind == "open" ? EACCES : EIO;
        const program_end end = run({{"HOTEL_FAULT_CALL", call.kind},
                                     {"HOTEL_FAULT_AT", std::to_string(call.at)},
                                     {"HOTEL_FAULT_ACT", "fail"},
                                     {"HOTEL_FAULT_ERRNO", std::to_string(error)}});
        ++runs;
        std::vector<std::string> problems;
        if (!end.exited || end.exit_code != 0) {
            problems.push_back(end.describe());
        }
        if (const std::string sanitizer = end.sanitizer_report(); !sanitizer.empty()) {
            problems.push_back("sanitizer report:\n" + sanitizer);
        }
        if (std::ranges::count(end.err, '\n') != 1 || !reported(end.err, call, error)) {
            problems.push_back("standard error is not one line naming the file and \"" +
                               std::string(std::strerror(error)) + "\": \"" + end.err + "\"");
        }
        if (end.out.find("not found!") != std::string::npos) {
            problems.push_back("says \"not found!\" after the read failed");
        }
        if (support::read_data_files(work) != before) {
            problems.push_back("a data file changed");
        }
        report(
            std::string(op.name) + ", " + call.label() + " failing with " + strerrorname_np(error),
            problems);
    }
    EXPECT_GT(runs, 0) << op.name << " read no data file under the injector";
    std::cout << op.name << ": " << runs << " runs with a failing open or read\n";
}

INSTANTIATE_TEST_SUITE_P(reading_operations, read_error,
                         ::testing::Range<std::size_t>(0, support::reading_operations().size()),
                         [](const auto& info) {
                             std::string name = support::reading_operations().at(info.param).name;
                             std::ranges::replace(name, ' ', '_');
                             return name;
                         });

}  // namespace
