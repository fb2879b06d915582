// Several desks on one folder, as they really work: copies of the real
// program take guests through booking request, check-in and checkout on one
// working folder at the same time, while other copies list the files. Each
// guest's name and room belong to one stay only, so whatever order the
// copies took turns in, the end state is known exactly.
//
// Environment: another build of the program as tests/support/program.h says
// (HOTEL_TEST_BINARY, HOTEL_TEST_WRAPPER, HOTEL_TEST_CRLF=1), and
//   HOTEL_TEST_STAYS   stays per writing desk (default 150)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "support/ledger.h"
#include "support/lines.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using support::data_files;
using support::program_end;
using clock_type = std::chrono::steady_clock;

// Whether a check-in or checkout cut off by a kill is finished or undone at
// the next start, so that every stay is whole. The folder's journal makes
// it so. Without it, a killed operation may leave one file changed and
// another not; the killed variant would then demand only what holds
// without it: every file whole and well formed, each file of the stay as
// before or as after the killed step, no line doubled, and no booking
// request that was reported done gone unless its guest reached the
// register.
constexpr bool whole_stays_after_kill = true;

struct record {
    std::string name, room, wifi, breakfast;

    [[nodiscard]] std::string bare() const {
        return name + " " + room + " " + wifi + " " + breakfast;
    }
    [[nodiscard]] std::string line() const { return bare() + "\n"; }
    // How the listings show it: the last word after two spaces, then a line
    // holding one space.
    [[nodiscard]] std::string listed() const {
        return name + " " + room + " " + wifi + "  " + breakfast + "\n \n";
    }
};

// The road of one guest. Steps: 0 booking request, 1 check-in, 2 checkout.
struct stay {
    record guest;
    int steps = 0;        // the step it ends at
    int done = 0;         // steps done: where it stands
    bool killed = false;  // step `done` was killed
};

// How often the stay's lines stand in the files after `done` steps.
struct presence {
    int request, registered, room;
    bool operator==(const presence&) const = default;
};
constexpr presence after_steps[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {0, 0, 1}};

struct setting {
    fs::path binary = support::program_under_test().binary;
    std::vector<std::string> wrapper = support::program_under_test().wrapper;
    bool crlf = support::crlf_mode();
    int writers = 4;
    int listers = 2;
    int stays = std::stoi(support::env_or("HOTEL_TEST_STAYS", "150"));
    // Guests in the register and booking requests from the start.
    int background = 1000;
    bool kills = false;
};

// Problems seen by one copy: the first few in full, and how many in all.
struct problems {
    std::vector<std::string> first;
    int count = 0;

    void add(std::string what) {
        if (++count <= 5) {
            first.push_back(std::move(what));
        }
    }
};

// The text between the end of a menu and the continue prompt, for each
// operation of a session, in order.
std::vector<std::string_view> operation_outputs(std::string_view out) {
    constexpr std::string_view prompt = "Would you like to continue? (y/n)\n";
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t at = out.find(prompt); at != std::string_view::npos;
         at = out.find(prompt, from)) {
        const std::size_t menu_end = out.rfind(">> ", at);
        parts.push_back(menu_end == std::string_view::npos || menu_end < from
                            ? std::string_view()
                            : out.substr(menu_end + 3, at - menu_end - 3));
        from = at + prompt.size();
    }
    return parts;
}

class folder_of_desks {
  public:
    explicit folder_of_desks(setting s) : setting_(std::move(s)) {
        // A hotel in use: guests in the register and booking requests that
        // no desk touches, each with a room of its own.
        for (int j = 0; j < setting_.background; ++j) {
            const std::string n = std::to_string(j);
            background_.push_back(
                {{"resident" + n, std::to_string(200000 + j), "1GB", "yes"}, 2, 2});
            background_.push_back({{"visitor" + n, std::to_string(300000 + j), "5GB", "no"}, 1, 1});
        }
        for (int d = 0; d < setting_.writers; ++d) {
            desks_.emplace_back();
            for (int i = 0; i < setting_.stays; ++i) {
                // One stay in five ends at its request, one stays in.
                desks_.back().stays.push_back(
                    {{"desk" + std::to_string(d) + "guest" + std::to_string(i),
                      std::to_string(100000 + d * 10000 + i), i % 2 != 0 ? "1GB" : "5GB",
                      i % 3 != 0 ? "yes" : "no"},
                     i % 5 == 0   ? 1
                     : i % 5 == 1 ? 2
                                  : 3});
            }
        }
        data_files files{"", "", "", "secret\n"};
        for_each_stay([&](const stay& s) {
            const presence p = after_steps[s.done];
            *files[support::bookings] += p.request == 1 ? s.guest.line() : "";
            *files[support::guests] += p.registered == 1 ? s.guest.line() : "";
            *files[support::rooms] += p.room == 1 ? s.guest.room + "\n" : "";
            listed_.insert(s.guest.listed());
            rooms_.insert(s.guest.room);
        });
        fs::create_directory(work_);
        support::write_data_files(work_, files);
    }

    // Runs every copy at once until the writing desks are through.
    void run() {
        std::vector<std::thread> copies;
        for (std::size_t d = 0; d < desks_.size(); ++d) {
            copies.emplace_back([this, d] { work_desk(d); });
        }
        std::vector<std::thread> listers;
        lister_problems_.resize(static_cast<std::size_t>(setting_.listers));
        for (int k = 0; k < setting_.listers; ++k) {
            listers.emplace_back([this, k] { list(static_cast<std::size_t>(k)); });
        }
        for (std::thread& t : copies) {
            t.join();
        }
        writers_done_ = true;
        for (std::thread& t : listers) {
            t.join();
        }
    }

    // What went wrong in the runs, empty when nothing did.
    [[nodiscard]] std::string run_problems() const {
        std::string text;
        const auto add = [&text](const std::string& who, const problems& p) {
            if (p.count > 0) {
                text += who + ": " + std::to_string(p.count) + " problems, first:\n";
                for (const std::string& one : p.first) {
                    text += "  " + one + "\n";
                }
            }
        };
        for (std::size_t d = 0; d < desks_.size(); ++d) {
            add("desk " + std::to_string(d), desks_[d].trouble);
        }
        for (std::size_t k = 0; k < lister_problems_.size(); ++k) {
            add("listing copy " + std::to_string(k), lister_problems_[k]);
        }
        return text;
    }

    // The files against what the stays did: empty when every line is where
    // it must be, else a summary of what was lost or left and the first
    // stays concerned.
    [[nodiscard]] std::string end_state_problems() {
        data_files files = support::read_data_files(work_);
        for (std::optional<std::string>& f : files) {
            if (f && setting_.crlf) {
                f = support::without_cr(*f);
            }
        }
        if (std::string form = support::form_problem(files); !form.empty()) {
            return "malformed " + form;
        }
        std::array<std::map<std::string, int, std::less<>>, 3> count;
        for (const support::data_file f : {support::rooms, support::bookings, support::guests}) {
            if (!files[f]) {
                return std::string(support::data_file_names[f]) + " is missing";
            }
            for (const std::string_view line : split_lines(*files[f])) {
                ++count[f][std::string(line.substr(0, line.size() - 1))];
            }
        }
        // Takes a line out of the count and tells how often it stood there.
        const auto take = [&count](support::data_file f, const std::string& line) {
            const auto at = count[f].find(line);
            if (at == count[f].end()) {
                return 0;
            }
            const int n = at->second;
            count[f].erase(at);
            return n;
        };
        std::map<std::string, int> tally;
        std::string examples;
        int stays_wrong = 0;
        const auto compare = [&](const std::string& what, int have, int want,
                                 const std::string& who) {
            if (have != want) {
                ++tally[what + (have < want ? " lost" : " extra")];
                if (examples.size() < 600) {
                    examples += "  " + who + ": " + what + " " + std::to_string(have) +
                                " times, not " + std::to_string(want) + "\n";
                }
            }
        };
        for_each_stay([&](const stay& s) {
            const std::string line = s.guest.bare();
            const presence have{take(support::bookings, line), take(support::guests, line),
                                take(support::rooms, s.guest.room)};
            if (s.killed) {
                judge_killed(s, have, tally, examples);
                return;
            }
            const presence want = after_steps[s.done];
            stays_wrong += have == want ? 0 : 1;
            compare("request", have.request, want.request, s.guest.name);
            compare("register line", have.registered, want.registered, s.guest.name);
            compare("room", have.room, want.room, s.guest.name);
        });
        for (const support::data_file f : {support::rooms, support::bookings, support::guests}) {
            for (const auto& [line, n] : count[f]) {
                compare(std::string("line of ") + support::data_file_names[f] + " of no stay", n, 0,
                        "\"" + line + "\"");
            }
        }
        if (tally.empty()) {
            return {};
        }
        std::string text = std::to_string(stays_wrong) + " stays not as they must be";
        for (const auto& [what, n] : tally) {
            text += ", " + std::to_string(n) + " " + what;
        }
        return text + "\n" + examples;
    }

    [[nodiscard]] const fs::path& folder() const { return work_; }

    [[nodiscard]] int killed() const {
        int n = 0;
        for_each_stay([&n](const stay& s) { n += s.killed ? 1 : 0; });
        return n;
    }

    // Figures of the run, for the reader of the test's output.
    [[nodiscard]] std::string figures() const {
        int runs = listing_runs_;
        int stays = 0;
        int waits = 0;
        for (const desk& d : desks_) {
            runs += d.runs;
            waits += d.waits;
            for (const stay& s : d.stays) {
                stays += s.done > 0 || s.killed ? 1 : 0;
            }
        }
        return std::to_string(runs) + " runs of the program (" + std::to_string(listing_runs_) +
               " listing), " + std::to_string(stays) + " stays, " + std::to_string(killed()) +
               " killed (" + std::to_string(kill_outcomes_[0]) + " as before the step, " +
               std::to_string(kill_outcomes_[1]) + " as after, " +
               std::to_string(kill_outcomes_[2]) + " part done), " + std::to_string(waits) +
               " waits told";
    }

  private:
    template <class F>
    void for_each_stay(F f) const {
        for (const stay& s : background_) {
            f(s);
        }
        for (const desk& d : desks_) {
            for (const stay& s : d.stays) {
                f(s);
            }
        }
    }

    struct desk {
        std::vector<stay> stays;
        std::atomic<int> started{0};  // stays begun, for the lookups of the listing copies
        problems trouble;
        int runs = 0;
        int waits = 0;
        std::chrono::microseconds usual[3] = {std::chrono::milliseconds(30),
                                              std::chrono::milliseconds(30),
                                              std::chrono::milliseconds(30)};
    };

    // A killed step leaves the stay as before or as after it; until the
    // journal is in, each file on its own.
    void judge_killed(const stay& s, const presence& have, std::map<std::string, int>& tally,
                      std::string& examples) {
        const presence before = after_steps[s.done];
        const presence after = after_steps[s.done + 1];
        std::string wrong;
        if (have == before) {
            ++kill_outcomes_[0];
        } else if (have == after) {
            ++kill_outcomes_[1];
        } else if (whole_stays_after_kill) {
            wrong = "not whole";
        } else {
            ++kill_outcomes_[2];
            const auto either = [](int n, int a, int b) { return n == a || n == b; };
            if (!either(have.request, before.request, after.request) ||
                !either(have.registered, before.registered, after.registered) ||
                !either(have.room, before.room, after.room)) {
                wrong = "a file neither as before nor as after";
            } else if (have.request == 0 && have.registered == 0 && s.done == 1) {
                wrong = "its request gone, and the guest not in the register";
            }
        }
        if (!wrong.empty()) {
            ++tally["killed stays " + wrong];
            examples += "  " + s.guest.name + " killed at step " + std::to_string(s.done) +
                        ": request " + std::to_string(have.request) + ", register " +
                        std::to_string(have.registered) + ", room " + std::to_string(have.room) +
                        "\n";
        }
    }

    program_end run_copy(const std::string& input, const std::string& who,
                         std::chrono::microseconds timeout) {
        const support::program_call call{.binary = setting_.binary,
                                         .folder = work_,
                                         .input = input,
                                         .timeout = timeout,
                                         .wrapper = setting_.wrapper,
                                         .streams = folder_.path() / who};
        program_end end = support::run_program(call);
        if (setting_.crlf) {
            end.out = support::without_cr(end.out);
            end.err = support::without_cr(end.err);
        }
        return end;
    }

    // What is wrong with how a run ended, empty if nothing; counts the
    // waits it told of. Where copies are killed, any run may also say that
    // it finished an operation a kill cut short, or removed its journal torn
    // before the operation began.
    [[nodiscard]] std::string ending_problem(const program_end& end, int& waits) const {
        if (!end.exited || end.exit_code != 0) {
            return end.describe() + ", standard error \"" + end.err + "\"";
        }
        if (const std::string report = end.sanitizer_report(); !report.empty()) {
            return "sanitizer report:\n" + report;
        }
        constexpr std::string_view waiting =
            "hotel: waiting for another copy of the program to finish its work on this folder\n";
        const auto recovery_note = [](std::string_view line) {
            return ((line.starts_with("hotel: finished the check-in of ") ||
                     line.starts_with("hotel: finished the checkout of ")) &&
                    line.ends_with(" that was cut short\n")) ||
                   line ==
                       "hotel: removed hotel.journal, which was cut short before its operation "
                       "began\n";
        };
        for (const std::string_view line : split_lines(end.err)) {
            if (line == waiting) {
                ++waits;
            } else if (!setting_.kills || !recovery_note(line)) {
                return "standard error \"" + end.err + "\"";
            }
        }
        return {};
    }

    void work_desk(std::size_t d) {
        desk& me = desks_[d];
        std::mt19937 random(static_cast<unsigned>(d) * 7919U + 17U);  // NOLINT(cert-msc51-cpp)
        std::bernoulli_distribution kill_this(0.25);
        const std::string who = "desk" + std::to_string(d);
        for (stay& s : me.stays) {
            ++me.started;
            const record& g = s.guest;
            for (; s.done < s.steps; ++s.done) {
                const std::vector<std::string> answers =
                    s.done == 0   ? std::vector<std::string>{"2",    "2",         g.name, g.room,
                                                             g.wifi, g.breakfast, "n"}
                    : s.done == 1 ? std::vector<std::string>{"1",    "secret", "3",         g.name,
                                                             g.room, g.wifi,   g.breakfast, "n"}
                                  : std::vector<std::string>{"1", "secret", "6", g.name, "n"};
                const std::string mark =
                    s.done == 0   ? "Succesfully requested booking\n"
                    : s.done == 1 ? "\nDone\n"
                                  : "Room checked out! add is " + g.room + "Would you like";
                // A kill comes at a moment spread over the usual length of
                // such a run, so that it falls before, in and after the file
                // work.
                std::chrono::microseconds limit = std::chrono::seconds(60);
                const bool kill = setting_.kills && kill_this(random);
                if (kill) {
                    limit = std::chrono::microseconds(std::uniform_int_distribution<long>(
                        0, me.usual[s.done].count() * 5 / 4)(random));
                }
                const auto start = clock_type::now();
                const program_end end = run_copy(support::console_input(answers), who, limit);
                ++me.runs;
                if (kill && end.timed_out) {
                    s.killed = true;
                    fresh_start(me, who);
                    break;
                }
                const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                    clock_type::now() - start);
                me.usual[s.done] = (me.usual[s.done] * 3 + took) / 4;
                std::string wrong = ending_problem(end, me.waits);
                if (wrong.empty() && end.out.find(mark) == std::string::npos) {
                    wrong = "no \"" + mark + "\" in the output";
                }
                if (!wrong.empty()) {
                    me.trouble.add(g.name + " step " + std::to_string(s.done) + ": " + wrong);
                }
            }
        }
    }

    // The program started afresh on the folder after a kill, as the next
    // person at the desk does.
    void fresh_start(desk& me, const std::string& who) {
        const program_end end = run_copy("2\n1\nn\n", who, std::chrono::seconds(60));
        ++me.runs;
        if (const std::string wrong = ending_problem(end, me.waits); !wrong.empty()) {
            me.trouble.add("the start after a kill: " + wrong);
        }
    }

    void list(std::size_t k) {
        std::mt19937 random(static_cast<unsigned>(k) + 101U);  // NOLINT(cert-msc51-cpp)
        const std::string who = "lister" + std::to_string(k);
        problems& trouble = lister_problems_[k];
        int waits = 0;
        // Each kind of session at least once, however quick the desks are.
        for (int round = 0; !writers_done_ || round < 2; ++round) {
            // A guest of one of the stays begun, to look up by name.
            desk& d =
                desks_[std::uniform_int_distribution<std::size_t>(0, desks_.size() - 1)(random)];
            const int begun = std::max(1, d.started.load());
            const record& guest = d.stays[std::uniform_int_distribution<std::size_t>(
                                              0, static_cast<std::size_t>(begun) - 1)(random)]
                                      .guest;
            const bool admin = round % 2 == 0;
            const program_end end =
                run_copy(admin ? "1\nsecret\n1\ny\n2\ny\n4\n" + guest.name + "\nn\n" : "2\n1\nn\n",
                         who, std::chrono::seconds(60));
            ++listing_runs_;
            std::string wrong = ending_problem(end, waits);
            const std::vector<std::string_view> parts = operation_outputs(end.out);
            if (wrong.empty() && parts.size() != (admin ? 3U : 1U)) {
                wrong = "the session did not go through its operations";
            }
            if (wrong.empty() && admin) {
                wrong = listing_problem("booking requests", parts[0]);
                if (wrong.empty()) {
                    wrong = listing_problem("register", parts[1]);
                }
                if (wrong.empty()) {
                    wrong = lookup_problem(parts[2], guest);
                }
            } else if (wrong.empty()) {
                wrong = rooms_problem(parts[0]);
            }
            if (!wrong.empty()) {
                trouble.add(wrong);
            }
        }
    }

    // Every listed record must be one some stay wrote, whole, and once.
    [[nodiscard]] std::string listing_problem(const std::string& what,
                                              std::string_view text) const {
        const std::vector<std::string_view> lines = split_lines(text);
        std::unordered_set<std::string> seen;
        for (std::size_t i = 0; i < lines.size(); i += 2) {
            std::string shown(lines[i]);
            if (i + 1 < lines.size()) {
                shown += lines[i + 1];
            }
            if (listed_.count(shown) == 0) {
                return what + " listing shows \"" + shown + "\"";
            }
            if (!seen.insert(shown).second) {
                return what + " listing shows twice \"" + shown + "\"";
            }
        }
        return {};
    }

    std::string rooms_problem(std::string_view text) const {
        constexpr std::string_view head = "Available rooms are:\n";
        if (!text.starts_with(head)) {
            return "free-room listing begins \"" + std::string(text.substr(0, 40)) + "\"";
        }
        std::unordered_set<std::string_view> seen;
        for (const std::string_view line : split_lines(text.substr(head.size()))) {
            const std::string_view room = line.substr(0, line.size() - 2);
            if (!line.ends_with(" \n") || rooms_.count(std::string(room)) == 0) {
                return "free-room listing shows \"" + std::string(line) + "\"";
            }
            if (!seen.insert(room).second) {
                return "free-room listing shows twice \"" + std::string(line) + "\"";
            }
        }
        return {};
    }

    // The lookup finds the guest once with the stay's own record, or not.
    static std::string lookup_problem(std::string_view text, const record& guest) {
        const std::string asked = "\nEnter guest name to find -->";
        const std::string found = asked + "\n Guest found!\n Name  is " + guest.name +
                                  "\n Room number is " + guest.room + "\n WiFi plan is " +
                                  guest.wifi + "\n Breakfast included  " + guest.breakfast + "\n";
        const std::string missing = asked + "\nGuest " + guest.name + " not found!\n";
        if (text != found && text != missing) {
            return "lookup of " + guest.name + " shows \"" + std::string(text) + "\"";
        }
        return {};
    }

    setting setting_;
    scratch_folder folder_;
    fs::path work_ = folder_.path() / "hotel";
    std::deque<desk> desks_;  // never moved: the copies' threads hold them
    std::vector<problems> lister_problems_;
    std::atomic<bool> writers_done_{false};
    std::atomic<int> listing_runs_{0};
    std::vector<stay> background_;            // stays that take no step
    std::unordered_set<std::string> listed_;  // every record as the listings show it
    std::unordered_set<std::string> rooms_;   // every room
    std::array<int, 3> kill_outcomes_{};
};

void run_desks(const setting& s) {
    folder_of_desks desks(s);
    const auto start = clock_type::now();
    desks.run();
    const auto took = std::chrono::duration<double>(clock_type::now() - start).count();
    EXPECT_EQ(desks.run_problems(), "");
    EXPECT_EQ(desks.end_state_problems(), "");
    std::cout << desks.figures() << ", " << took << " s\n";
    if (s.kills) {
        EXPECT_GT(desks.killed(), 0) << "no kill came before its run's end";
    } else {
        EXPECT_EQ(support::temporaries_in(desks.folder()), std::vector<std::string>{});
    }
}

TEST(desks, copies_take_guests_through_their_stays_while_others_list) {
    run_desks(setting());
}

TEST(desks, copies_killed_at_random_moments_leave_every_file_whole) {
    setting s;
    s.kills = true;
    s.stays = s.stays / 3;
    run_desks(s);
}

}  // namespace
