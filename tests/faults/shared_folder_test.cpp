// Two desks whose data files are links into one shared folder, working at
// the same time: the program writes through the links and takes its lock,
// and keeps its temporaries and journal, in the shared folder, so that the
// two take turns on one set of files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ledger.h"
#include "support/lines.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Both the fixture's data and the expected results are computed from this number, so it can change
// in one place. With 12, each desk checks in guests 0 to 11.
constexpr int guests_per_desk = 12;

// Names are the desk letter and the index, as in A0 or B11. A1 is therefore a prefix of A10 and
// A11, so a search for a guest needs a delimiter after the name.
std::string guest(char desk, int i) {
    return std::string(1, desk) + std::to_string(i);
}

// The two desks get disjoint ranges, 1000 to 1011 and 2000 to 2011, so they contend for the files
// and never for a room.
std::string room(char desk, int i) {
    return std::to_string(desk == 'A' ? 1000 + i : 2000 + i);
}

// Every line of `text` that `wanted` holds, in any order.
bool holds_lines(const std::string& text, const std::vector<std::string>& wanted) {
    // Whole lines are compared, so `wanted` must hold them in the form split_lines gives; the
    // caller below passes them with their newline. Extra or repeated lines in `text` go unnoticed,
    // which is why the caller also compares the line count.
    const std::vector<std::string_view> lines = split_lines(text);
    for (const std::string& line : wanted) {
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            return false;
        }
    }
    return true;
}

class shared_folder : public ::testing::Test {
  protected:
    shared_folder() : shared_(root_.path() / "shared") {
        fs::create_directory(shared_);
        // Large enough that a rewrite takes a while and the desks' work
        // overlaps.
        std::string rooms;
        std::string bookings;
        for (int i = 0; i < 20000; ++i) {
            // Filler such as "visitor7 97 1GB no". These rooms begin with 9 and so never coincide
            // with a guest's, and no session touches these requests, so all 20000 must survive.
            bookings += "visitor" + std::to_string(i) + " 9" + std::to_string(i) + " 1GB no\n";
        }
        for (const char desk : {'A', 'B'}) {
            for (int i = 0; i < guests_per_desk; ++i) {
                rooms += room(desk, i) + "\n";
                // A guest's request has the same room, 5GB and yes that check_ins later types. It
                // comes after the filler, so a newline always precedes it in the file.
                bookings += guest(desk, i) + " " + room(desk, i) + " 5GB yes\n";
            }
        }
        std::ofstream(shared_ / "rooms.txt") << rooms;
        std::ofstream(shared_ / "bookings.txt") << bookings;
        std::ofstream(shared_ / "hotelnew.txt") << "Alice 201 1GB yes\n";
        for (const char* desk : {"desk1", "desk2"}) {
            fs::create_directory(root_.path() / desk);
            for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
                // A relative target is resolved from the folder holding the link, so ../shared
                // seen from desk1 is the shared folder beside it.
                fs::create_symlink(fs::path("../shared") / name, root_.path() / desk / name);
            }
            std::ofstream(root_.path() / desk / "pass.txt") << "secret\n";
        }
    }

    // The check-ins of one desk's guests, one after another in one session.
    [[nodiscard]] support::program_call check_ins(const char* desk, char who) const {
        // The login is given once, then six answers per guest, the last being "y" to go on or "n"
        // after the final guest: 2 + 12 * 6 = 74 answers.
        std::vector<std::string> answers = {"1", "secret"};
        for (int i = 0; i < guests_per_desk; ++i) {
            for (const std::string& a :
                 {std::string("3"), guest(who, i), room(who, i), std::string("5GB"),
                  std::string("yes"), std::string(i + 1 < guests_per_desk ? "y" : "n")}) {
                answers.push_back(a);
            }
        }
        return {HOTEL_BINARY,
                root_.path() / desk,
                support::console_input(answers),
                {},
                std::chrono::milliseconds(60000)};
    }

    // Must stay declared before shared_, whose initialiser uses its path; members are initialised
    // in order of declaration.
    scratch_folder root_;
    const fs::path shared_;
};

TEST_F(shared_folder, two_desks_at_once_see_one_register_and_lose_nothing) {
    // Each thread writes its own element, and both are read only after the joins, so no mutex is
    // needed. An ASSERT before the joins could return with a thread still joinable, which ends the
    // process.
    support::program_end ends[2];
    std::thread first([&] { ends[0] = support::run_program(check_ins("desk1", 'A')); });
    std::thread second([&] { ends[1] = support::run_program(check_ins("desk2", 'B')); });
    first.join();
    second.join();
    for (const support::program_end& end : ends) {
        ASSERT_TRUE(end.exited && end.exit_code == 0) << end.describe() << "\n" << end.err;
        // Waiting for the other desk is the only thing it may say.
        for (const std::string_view line : split_lines(end.err)) {
            EXPECT_TRUE(line.starts_with("hotel: waiting for another copy")) << line;
        }
    }

    const support::data_files got = support::read_data_files(shared_);
    std::vector<std::string> register_lines = {"Alice 201 1GB yes\n"};
    for (const char desk : {'A', 'B'}) {
        for (int i = 0; i < guests_per_desk; ++i) {
            register_lines.push_back(guest(desk, i) + " " + room(desk, i) + " 5GB yes\n");
            // The newline in front and the space behind pin the whole name: "\nA1 " does not match
            // the request of A10.
            EXPECT_EQ(got[support::bookings]->find("\n" + guest(desk, i) + " "), std::string::npos)
                << guest(desk, i) << "'s request is still there";
        }
    }
    // Together with the next check this fixes the register exactly: 25 distinct lines wanted, each
    // found, and 25 in all. An update lost between the desks would leave fewer, a guest entered
    // twice would give more.
    EXPECT_EQ(split_lines(*got[support::guests]).size(), register_lines.size());
    EXPECT_TRUE(holds_lines(*got[support::guests], register_lines)) << *got[support::guests];
    EXPECT_EQ(*got[support::rooms], "") << "rooms that were checked in are still free";
    // The file began with 20024 requests, and the 24 check-ins each remove one.
    EXPECT_EQ(split_lines(*got[support::bookings]).size(), 20000U);
    EXPECT_EQ(support::form_problem(got), "");

    // Both desks list the one register; the links are still links, and only
    // the shared folder holds the lock, with nothing left over anywhere.
    for (const char* desk : {"desk1", "desk2"}) {
        const support::program_end listing =
            support::run_program({HOTEL_BINARY,
                                  root_.path() / desk,
                                  support::console_input({"1", "secret", "2", "n"}),
                                  {}});
        for (int i = 0; i < guests_per_desk; ++i) {
            EXPECT_NE(listing.out.find(guest('B', i) + " " + room('B', i)), std::string::npos);
            EXPECT_NE(listing.out.find(guest('A', i) + " " + room('A', i)), std::string::npos);
        }
        for (const char* name : {"rooms.txt", "bookings.txt", "hotelnew.txt"}) {
            // is_symlink looks at the link itself, so this fails if a rewrite renamed a new file
            // over the link instead of over its target.
            EXPECT_TRUE(fs::is_symlink(root_.path() / desk / name)) << desk << "/" << name;
        }
        // A lock in each desk's own folder would be two separate locks, and the desks would not
        // exclude each other.
        EXPECT_FALSE(fs::exists(root_.path() / desk / "hotel.lock")) << desk;
        EXPECT_EQ(support::leftovers_in(root_.path() / desk), std::vector<std::string>{}) << desk;
    }
    EXPECT_TRUE(fs::exists(shared_ / "hotel.lock"));
    EXPECT_EQ(support::leftovers_in(shared_), std::vector<std::string>{});
}

// The examples run in order on the same desk1, the second one replacing the dangling link left by
// the first. Removing a link leaves its target alone, so the shared bookings.txt stays as it was.
TEST_F(shared_folder, a_link_that_points_nowhere_or_a_split_folder_writes_nothing) {
    const fs::path desk = root_.path() / "desk1";
    struct example {
        const char* what;
        void (*prepare)(const fs::path& desk);
        std::string error;
    };
    const std::vector<example> examples = {
        {"a link that points nowhere",
         [](const fs::path& d) {
             fs::remove(d / "bookings.txt");
             fs::create_symlink("../elsewhere/bookings.txt", d / "bookings.txt");
         },
         "hotel: error: cannot follow the link bookings.txt to ../elsewhere/bookings.txt: No "
         "such file or directory\n"},
        {"a file of the desk's own beside links into the shared folder",
         [](const fs::path& d) {
             fs::remove(d / "bookings.txt");
             std::ofstream(d / "bookings.txt") << "Dave 104 5GB no\n";
         },
         "hotel: error: the data files are in different folders: rooms.txt in " +
             fs::canonical(shared_).string() + "/, bookings.txt in " +
             fs::canonical(desk).string() + "/, hotelnew.txt in " +
             fs::canonical(shared_).string() + "/; nothing is written until they are in one\n"},
    };
    for (const example& e : examples) {
        e.prepare(desk);
        // Taken after prepare, so that its own changes are not counted as the program's.
        const support::data_files shared_before = support::read_data_files(shared_);
        const support::data_files desk_before = support::read_data_files(desk);
        const support::program_end end = support::run_program(
            {HOTEL_BINARY,
             desk,
             support::console_input({"2", "2", "Erin", "104", "5GB", "no", "n"}),
             {}});
        // A refused request still ends the session normally with code 0; the refusal shows only in
        // the error text and the absent success message.
        EXPECT_TRUE(end.exited && end.exit_code == 0) << e.what << ": " << end.describe();
        EXPECT_EQ(end.err, e.error) << e.what;
        // The spelling must match the program's own message, or this check would pass whatever
        // happened.
        EXPECT_EQ(end.out.find("Succesfully"), std::string::npos) << e.what;
        EXPECT_EQ(support::read_data_files(shared_), shared_before) << e.what;
        EXPECT_EQ(support::read_data_files(desk), desk_before) << e.what;
        // Writing through the dangling link must not bring its target folder into being.
        EXPECT_FALSE(fs::exists(root_.path() / "elsewhere")) << e.what;
        // The scratch folder is new for this test, so a lock file here could only come from these
        // runs.
        EXPECT_FALSE(fs::exists(shared_ / "hotel.lock")) << e.what;
        EXPECT_FALSE(fs::exists(desk / "hotel.lock")) << e.what;
    }
}

}  // namespace
