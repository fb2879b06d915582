// The one line a failed file operation is told in: the data file, the file
// it was worked through, the step and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "files/error.h"

namespace {

// The rows build io_error by position: data file, the file it was worked through, step, errno
// value, refusal, and a last flag that says the named file could not be made. The flag changes the
// wording, not the names: for bookings.txt with tmp1.txt it turns "(through tmp1.txt)" into
// "(cannot create tmp1.txt)".
TEST(io_error, names_the_data_file_and_no_file_that_is_not_there) {
    using files::io_error;
    using files::io_step;
    // Special cases are an empty second name with the flag set, where the data file itself is told
    // as not created; "." as the second name, told as the working folder; and an empty first name
    // in a lock step, told as the data files. The read-only row has code 0, and its text gives no
    // system reason. Fields left out take their defaults, so a change in the order of io_error's
    // members changes what these rows mean.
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

// The kind chooses the main sentence, and the fate adds what became of the operation, using the
// name given to with_fate. For ENOSPC with not_made and "the check-in", the text ends "No space
// left on device; the check-in was not made".
TEST(io_error, tells_each_kind_and_what_became_of_the_operation_in_one_line) {
    using files::fate;
    using files::io_error;
    using files::io_kind;
    using files::io_step;
    // It is const and four rows start from it, so with_fate must hand back a new error and leave
    // this one as it was.
    const io_error no_space{"bookings.txt", "tmp1.txt", io_step::write, ENOSPC};
    const std::string full =
        "cannot write bookings.txt (through tmp1.txt): No space left on device";
    // Which fields count depends on the kind: misfit takes the file that does not match from
    // through, scattered lists places, and malformed takes the word number from item. The crypto
    // wording turns on the step: check names pass.txt and the word, make names neither. The UTF-16
    // text already holds a semicolon, and its fate follows after a comma.
    const std::vector<std::pair<io_error, std::string>> rows = {
        {no_space.with_fate(fate::not_made, "the check-in"), full + "; the check-in was not made"},
        {no_space.with_fate(fate::left, "the checkout"),
         full + "; the checkout is left to be finished at the next start"},
        {no_space.with_fate(fate::done, "the checkout"), full + "; the checkout is done"},
        {no_space.with_fate(fate::unfinished, "the check-in of Maria (room 203)"),
         full + "; the check-in of Maria (room 203) that was cut short is not finished yet, and "
                "nothing is written until it is"},
        {io_error{"hotel.journal", "", io_step::read, EIO}.with_fate(fate::unread, ""),
         "cannot read hotel.journal: Input/output error; nothing is written until it can be read"},
        {io_error{.file = "hotel.journal", .kind = io_kind::garbled, .detail = "line 2 is \"x\""}
             .with_fate(fate::left_alone, ""),
         "hotel.journal makes no sense: line 2 is \"x\"; it and the data files are left as they "
         "are, and nothing is written until it is removed"},
        {io_error{.file = "hotel.journal", .through = "rooms.txt", .kind = io_kind::misfit}
             .with_fate(fate::left_alone, "the checkout of Alice (rooms 201)"),
         "hotel.journal holds the checkout of Alice (rooms 201), which does not fit rooms.txt; it "
         "and the data files are left as they are, and nothing is written until it is removed"},
        {io_error{.kind = io_kind::scattered,
                  .places = {{"rooms.txt", "/a/"}, {"guests.txt", "/b/"}}},
         "the data files are in different folders: rooms.txt in /a/, guests.txt in /b/; nothing "
         "is written until they are in one"},
        {io_error{.file = "pass.txt", .kind = io_kind::no_word, .became = fate::no_password},
         "pass.txt is missing or empty; no password can be accepted"},
        {io_error{"pass.txt", "", io_step::read, 0, files::refusal::utf16}.with_fate(
             fate::no_password, ""),
         "pass.txt is saved as UTF-16; save it as UTF-8 (in Notepad: Save as, Encoding \"UTF-8\"), "
         "no password can be accepted"},
        {io_error{.file = "rooms.txt", .through = "../desk", .kind = io_kind::folder_link},
         "rooms.txt is a link to the folder ../desk, not to a file; nothing is written until it "
         "leads to a file"},
        {io_error{.file = "pass.txt",
                  .kind = io_kind::malformed,
                  .detail = "the salt is bad",
                  .item = 2},
         "pass.txt, word 2: a malformed hashed password (the salt is bad); it accepts no attempt"},
        {io_error{.file = "pass.txt",
                  .step = io_step::check,
                  .kind = io_kind::crypto,
                  .detail = "PKCS5_PBKDF2_HMAC failed: x",
                  .item = 1},
         "pass.txt, word 1: cannot check an attempt against this hashed password: "
         "PKCS5_PBKDF2_HMAC failed: x"},
        {io_error{.step = io_step::make, .kind = io_kind::crypto, .detail = "RAND_bytes failed: x"},
         "cannot make a hashed password: RAND_bytes failed: x"},
    };
    for (const auto& [err, text] : rows) {
        EXPECT_EQ(err.message(), text);
    }
}

}  // namespace
