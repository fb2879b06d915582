// A folder for the tests of the stays and their recovery: the robustness
// tests' fixture, a check-in of Carol to room 103 and a checkout of Alice,
// who has rooms 201 and 203, and what each leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/error.h"
#include "records/folder.h"
#include "records/journal.h"
#include "support/scratch_folder.h"

namespace stays_fixture {

// The three data files that change.
struct data_files {
    std::string rooms, bookings, guests;

    bool operator==(const data_files&) const = default;
};

inline const data_files before = {"101\n102\n103\n104\n",
                                  "Carol 103 1GB yes\nDave 104 5GB no\nCarol 102 5GB no\n",
                                  "Alice 201 1GB yes\nBob 202 5GB no\nAlice 203 5GB yes\n"};
inline const data_files checked_in = {"101\n102\n104\n", "Dave 104 5GB no\n",
                                      before.guests + "Carol 103 1GB yes\n"};
inline const data_files checked_out = {before.rooms + "201\n203\n", before.bookings,
                                       "Bob 202 5GB no\n"};

inline const records::check_in_intent carol{"Carol 103 1GB yes",
                                            static_cast<std::int64_t>(before.guests.size())};
inline const records::checkout_intent alice{
    "Alice", static_cast<std::int64_t>(before.rooms.size()), {"201", "203"}};

inline void lay_out(const data_files& f) {
    write_file("rooms.txt", f.rooms);
    write_file("bookings.txt", f.bookings);
    write_file("hotelnew.txt", f.guests);
}

inline data_files read_back() {
    return {read_file("rooms.txt"), read_file("bookings.txt"), read_file("hotelnew.txt")};
}

inline std::vector<std::string> notes;
inline void take_note(std::string_view note) {
    notes.emplace_back(note);
}
inline void never_wait() {}

inline records::data_folder here() {
    records::data_folder where;
    EXPECT_FALSE(records::find_data_folder(where));
    return where;
}

// The line of a failure, "" for none.
inline std::string said(const files::io_result& failure) {
    return failure ? failure->message() : "";
}

inline std::vector<std::string> left_over() {
    std::vector<std::string> found;
    for (const char* name : {"hotel.journal", "tmp.txt", "tmp1.txt", "tmp2.txt"}) {
        if (std::filesystem::exists(name)) {
            found.emplace_back(name);
        }
    }
    return found;
}

}  // namespace stays_fixture
