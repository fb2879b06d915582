// What a copy of the program meets in a folder that other copies, other
// programs and other accounts share: the work a copy killed elsewhere left,
// seen by a copy that was already running.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/ledger.h"
#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using support::data_files;

TEST(folder_states, a_running_copy_lists_the_finished_state_of_a_check_in_killed_elsewhere) {
    const scratch_folder scratch;
    const fs::path work = scratch.path() / "desk";
    fs::create_directory(work);
    const data_files before = support::fixture();
    support::write_data_files(work, before);

    // A copy that keeps running while the test works on its folder.
    support::running_program lister(
        {.binary = HOTEL_BINARY, .folder = work, .streams = scratch.path() / "lister"});
    lister.answer("1\n" + *before[support::password]);
    ASSERT_TRUE(lister.wait_for("To CHECKOUT")) << lister.out() << lister.err();

    // Another desk's check-in of Carol is killed once the register holds her
    // line: the journal stays, her requests and her room are still there.
    const support::operation& check_in = support::writing_operations()[1];
    support::program_call killed{HOTEL_BINARY, work, support::console_input(check_in.answers)};
    killed.streams = scratch.path() / "killed";
    killed.env = {{"LD_PRELOAD", HOTEL_FAULT_LIBRARY},
                  {"HOTEL_FAULT_CALL", "write"},
                  {"HOTEL_FAULT_AT", "2"},
                  {"HOTEL_FAULT_ACT", "kill-after"}};
    const support::program_end end = support::run_program(killed);
    ASSERT_EQ(end.signal, SIGKILL) << end.describe() << end.err;
    ASSERT_TRUE(fs::exists(work / support::journal_name));
    const data_files after = check_in.apply(before).files;

    lister.answer("1\ny\n5\n103\nn\n");
    EXPECT_EQ(lister.finish(), 0) << lister.err();
    EXPECT_EQ(lister.err(),
              "hotel: finished the check-in of Carol (room 103) that was cut short\n");
    const std::string out = lister.out();
    EXPECT_NE(out.find(">> Dave 104 5GB  no\n \nWould you like to continue?"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Room found!\n Name  is Carol"), std::string::npos) << out;
    EXPECT_EQ(support::read_data_files(work), after);
    EXPECT_TRUE(support::leftovers_in(work).empty());
}

}  // namespace
