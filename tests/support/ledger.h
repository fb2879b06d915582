// What the robustness tests know about the data files: their form, a small
// fixture, and what each writing operation is meant to do to them.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

enum data_file : std::size_t { rooms, bookings, guests, password };
inline constexpr std::array<const char*, 4> data_file_names = {"rooms.txt", "bookings.txt",
                                                               "hotelnew.txt", "pass.txt"};
inline constexpr std::array<const char*, 3> temporary_names = {"tmp.txt", "tmp1.txt", "tmp2.txt"};
// The record of a check-in or checkout under way.
inline constexpr const char* journal_name = "hotel.journal";

// The content of each data file, nothing for a missing one.
using data_files = std::array<std::optional<std::string>, 4>;

data_files read_data_files(const std::filesystem::path& folder);
void write_data_files(const std::filesystem::path& folder, const data_files& files);

// The temporaries present in a folder.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder);
// The temporaries and the journal present in a folder.
std::vector<std::string> leftovers_in(const std::filesystem::path& folder);

// The first rule that a data file breaks, empty when it breaks none: the
// free-room file holds one word a line, the two record files four words a
// line joined by single spaces, every line ends in a line break ('\n' or
// "\r\n"), and no word is longer than a field holds. A UTF-8 mark may stand
// at the start.
std::string form_problem(data_file file, std::string_view content);
// The same over all the files present; the problem names its file.
std::string form_problem(const data_files& files);

// A few lines in each file; the password is "secret".
data_files fixture();
// The same as an editor on Windows may leave it: every file begins with a
// UTF-8 mark and ends its lines in "\r\n".
data_files fixture_with_marks_and_crlf();

// Junk for a temporary left by an interrupted run: record lines and rooms
// that the operations would drop, a word of its own, bytes that are no
// text, and a last line without its line break.
std::string stale_junk();

// What an operation leaves when it succeeds from a given state, and the
// text by which it says so.
struct outcome {
    data_files files;
    std::string text;
};

struct operation {
    const char* name;
    // The whole console dialogue, from the role to the closing "n": the
    // operation is done once all answers but the last have been read.
    std::vector<std::string> answers;
    outcome (*apply)(const data_files& before);
    // The text that announces success, and the files whose change it
    // announces: the text may only appear once they hold the change.
    const char* success_mark;
    std::vector<data_file> announced;
    // The file that changes first: no other file may change before it.
    std::optional<data_file> first;
};

// The answers one to a line.
std::string console_input(const std::vector<std::string>& answers);

// The three writing operations: booking request, check-in, checkout.
const std::vector<operation>& writing_operations();

// A dialogue that only reads the data files: the two listings, the two
// lookups (of a key the fixture holds) and the free-room list.
struct reading {
    const char* name;
    std::vector<std::string> answers;
};
const std::vector<reading>& reading_operations();

}  // namespace support
