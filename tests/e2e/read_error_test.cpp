// Standard input that cannot be read: the real program ends with one error
// line and status 1, and the operation it cuts short writes nothing.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/program.h"
#include "support/scratch_folder.h"

namespace {

using support::program_end;

// Runs the program in the current folder with `input` as its standard input.
program_end run_with_input(int input) {
    support::program_call call{.binary = support::built_program(),
                               .folder = std::filesystem::current_path()};
    call.input_descriptor = input;
    return support::run_program(call);
}

TEST(read_error, a_folder_as_standard_input_ends_the_run_with_one_error_line) {
    const scratch_folder folder;
    const int input = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(input, 0);
    const program_end end = run_with_input(input);
    close(input);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(end.err, "hotel: error: cannot read the console: Is a directory\n");
    EXPECT_TRUE(end.out.ends_with("For USER access enter --> 2 \t\t\t<<<<<<<<<<<<\n>> "))
        << end.out;
}

TEST(read_error, an_operation_cut_short_by_a_failed_read_writes_nothing) {
    struct row {
        const char* what;
        std::string_view answers;  // the last answer is never read
        std::string_view last_prompt;
    };
    for (const row r : {row{"booking request", "2 2 Zed 101 ", "Enter WiFI plan (1GB/5GB): "},
                        row{"check-in", "1 secret 3 Zed 101 1GB ", "Enter if breakfast"}}) {
        SCOPED_TRACE(r.what);
        const scratch_folder folder;
        const std::string rooms = "101\n102\n";
        const std::string bookings = "Zed 101 1GB yes\n";
        write_file("pass.txt", "secret\n");
        write_file("rooms.txt", rooms);
        write_file("bookings.txt", bookings);

        // A socket closed by its peer with data it never read: once the
        // answers are read, the next read fails with ECONNRESET.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(write(pair[1], "x", 1), 1);
        ASSERT_EQ(write(pair[0], r.answers.data(), r.answers.size()),
                  static_cast<ssize_t>(r.answers.size()));
        close(pair[0]);
        const program_end end = run_with_input(pair[1]);
        close(pair[1]);

        EXPECT_EQ(end.exit_code, 1);
        EXPECT_EQ(end.err, "hotel: error: cannot read the console: Connection reset by peer\n");
        EXPECT_NE(end.out.find(r.last_prompt), std::string::npos) << end.out;
        EXPECT_EQ(read_file("rooms.txt"), rooms);
        EXPECT_EQ(read_file("bookings.txt"), bookings);
        EXPECT_FALSE(std::filesystem::exists("hotelnew.txt"));
    }
}

}  // namespace
