// The one line a failed file operation is told in: the data file, the file
// it was worked through, the step and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "files/error.h"

namespace {

TEST(io_error, names_the_data_file_and_no_file_that_is_not_there) {
    using files::io_error;
    using files::io_step;
    const std::vector<std::pair<io_error, std::string>> rows = {
        {{"bookings.txt", "tmp1.txt", io_step::write, ENOSPC},
         "cannot write bookings.txt (through tmp1.txt): No space left on device"},
        {{"bookings.txt", "tmp1.txt", io_step::write, EACCES, files::refusal::none, true},
         "cannot write bookings.txt (cannot create tmp1.txt): Permission denied"},
        {{"bookings.txt", "", io_step::write, ENOSPC, files::refusal::none, true},
         "cannot create bookings.txt: No space left on device"},
        {{"bookings.txt", ".", io_step::sync, EIO},
         "cannot sync the working folder for bookings.txt: Input/output error"},
        {{"", "hotel.lock", io_step::lock, EROFS, files::refusal::none, true},
         "cannot lock the data files (cannot create hotel.lock): Read-only file system"},
        {{"", "hotel.lock", io_step::lock, ENOLCK},
         "cannot lock the data files (through hotel.lock): No locks available"},
        {{"rooms.txt", "", io_step::write, 0, files::refusal::read_only},
         "rooms.txt is read-only; nothing was changed"},
    };
    for (const auto& [err, text] : rows) {
        EXPECT_EQ(err.message(), text);
    }
}

}  // namespace
