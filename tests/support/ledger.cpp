/*
 * Models in memory what a booking request, a check-in and a checkout must leave in the data files
 * and print, and supplies the files and console answers to try them with. Each model copies the
 * files it is given, changes the copy with the word and line helpers and returns it with the
 * expected text, touching no disk. Separate functions move the files between memory and a folder,
 * list what is left over there and check the form of each line. Throughout, a missing file is an
 * empty optional, distinct from a file with no content.
 */
#include "support/ledger.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/lines.h"

namespace support {
namespace {

// The longest word form_problem accepts: 19 characters pass, 20 are reported.
constexpr std::size_t field_limit = 19;

// The range from '\t' to '\r' also takes in line feed, vertical tab and form feed. As '\r' counts
// as space, a line gives the same words with either line end.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A blank line gives an empty view that still points into `line`, which the pointer arithmetic in
// second_word relies on.
std::string_view first_word(std::string_view line) {
    std::size_t b = 0;
    while (b < line.size() && is_space(line[b])) {
        ++b;
    }
    std::size_t e = b;
    while (e < line.size() && !is_space(line[e])) {
        ++e;
    }
    return line.substr(b, e - b);
}

// Cuts off everything up to the end of the first word, leading spaces included, then takes the
// first word of the rest: "Carol 103 1GB yes" loses 5 characters and gives "103". With fewer than
// two words the result is empty.
std::string_view second_word(std::string_view line) {
    const std::string_view first = first_word(line);
    line.remove_prefix(static_cast<std::size_t>(first.data() - line.data()) + first.size());
    return first_word(line);
}

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The UTF-8 mark at the start of `text`, if any, which a rewrite keeps;
// `text` keeps what follows it.
std::string take_mark(std::string_view& text) {
    if (!text.starts_with(utf8_mark)) {
        return {};
    }
    text.remove_prefix(utf8_mark.size());
    return std::string(utf8_mark);
}

// The record lines whose first word is not `name`, each with its own line
// end, and the rooms of the lines left out, each once, in their order.
std::string without_records(std::string_view text, std::string_view name,
                            std::vector<std::string>* rooms = nullptr) {
    // The mark must come off before the split, or it would stick to the first word of the first
    // line and that name would never match.
    std::string kept = take_mark(text);
    for (const std::string_view line : split_lines(text)) {
        if (first_word(line) != name) {
            kept += line;
        } else if (rooms != nullptr) {
            const std::string room(second_word(line));
            if (std::find(rooms->begin(), rooms->end(), room) == rooms->end()) {
                rooms->push_back(room);
            }
        }
    }
    return kept;
}

// The free rooms but `room`, one a line, each ended as the program ends
// the lines it writes.
std::string without_room(std::string_view text, std::string_view room) {
    std::string kept = take_mark(text);
    for (const std::string_view line : split_lines(text)) {
        // Unlike without_records, this rebuilds each line from its first word: "102\r\n" becomes
        // "102\n", and blank lines disappear.
        if (const std::string_view word = first_word(line); !word.empty() && word != room) {
            kept.append(word).append("\n");
        }
    }
    return kept;
}

// Both written by fixture() and typed in the operation tables below, so the two must agree.
constexpr const char* password_word = "secret";
constexpr const char* new_request = "Erin 104 5GB no\n";
constexpr const char* new_guest = "Carol 103 1GB yes\n";

// A missing bookings file counts as empty, so the request creates it.
outcome request_booking(const data_files& before) {
    outcome o{before, "Succesfully requested booking\n"};
    o.files[bookings] = before[bookings].value_or("") + new_request;
    return o;
}

// The register is created if missing, but missing bookings or rooms stay missing. On the fixture
// both of Carol's bookings go, for 103 and for 102, while only room 103 leaves the free rooms.
outcome check_in(const data_files& before) {
    outcome o{before, "\nDone\n"};
    o.files[guests] = before[guests].value_or("") + new_guest;
    if (before[bookings]) {
        o.files[bookings] = without_records(*before[bookings], "Carol");
    }
    if (before[rooms]) {
        o.files[rooms] = without_room(*before[rooms], "103");
    }
    return o;
}

// Starts from the not-found outcome and replaces it only if a record of Alice was left out. On the
// fixture she frees 201 and 203, which go after 104, and the text ends in "add is 201 203".
outcome check_out(const data_files& before) {
    outcome o{before, "\nGuest Alice not found!\n"};
    std::vector<std::string> freed;
    const std::string kept = without_records(before[guests].value_or(""), "Alice", &freed);
    if (!freed.empty()) {
        o.files[guests] = kept;
        // Gives a missing rooms file a value, without which the appends in the loop would
        // dereference an empty optional.
        o.files[rooms] = before[rooms].value_or("");
        o.text = "Room checked out! add is ";
        for (std::size_t i = 0; i < freed.size(); ++i) {
            *o.files[rooms] += freed[i] + "\n";
            o.text += (i == 0 ? "" : " ") + freed[i];
        }
    }
    return o;
}

}  // namespace

// A file that cannot be opened stays an empty optional. Binary mode keeps "\r\n" as it is on every
// system.
data_files read_data_files(const std::filesystem::path& folder) {
    data_files files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(folder / data_file_names[i], std::ios::binary);
        if (in) {
            files[i] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// A file without a value is removed, so nothing from an earlier state survives in the folder.
void write_data_files(const std::filesystem::path& folder, const data_files& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path path = folder / data_file_names[i];
        if (files[i]) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << *files[i];
        } else {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
}

std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const char* name : temporary_names) {
        std::error_code ignored;
        if (std::filesystem::exists(folder / name, ignored)) {
            found.emplace_back(name);
        }
    }
    return found;
}

std::vector<std::string> leftovers_in(const std::filesystem::path& folder) {
    std::vector<std::string> found = temporaries_in(folder);
    std::error_code ignored;
    if (std::filesystem::exists(folder / journal_name, ignored)) {
        found.emplace_back(journal_name);
    }
    return found;
}

// Returns the first problem found, or an empty string if there is none. Calling back() needs every
// line from split_lines to hold at least one character.
std::string form_problem(data_file file, std::string_view content) {
    const std::size_t words_wanted = file == rooms ? 1 : 4;
    std::size_t number = 0;
    // Called only to move `content` past the mark; the returned mark is not needed.
    take_mark(content);
    for (const std::string_view line : split_lines(content)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + " ";
        if (line.back() != '\n') {
            return where + "has no line break";
        }
        std::string_view rest = line.substr(0, line.size() - (line.ends_with("\r\n") ? 2 : 1));
        std::size_t words = 0;
        while (!rest.empty()) {
            const std::size_t gap = rest.find(' ');
            const std::string_view word = rest.substr(0, gap);
            // Two spaces in a row, or one at the start, put the next gap at position 0 and so give
            // an empty word.
            if (word.empty()) {
                return where + "has a word missing or a run of spaces";
            }
            for (const char c : word) {
                if (is_space(c)) {
                    return where + "has whitespace other than single spaces";
                }
            }
            if (word.size() > field_limit) {
                return where + "has a word of " + std::to_string(word.size()) + " characters";
            }
            ++words;
            rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
            // Without this check "101 " would pass: the loop would end with one word counted and
            // the space unnoticed.
            if (gap != std::string_view::npos && rest.empty()) {
                return where + "ends in a space";
            }
        }
        // An empty line skips the loop and is caught here with 0 words.
        if (words != words_wanted) {
            return where + "has " + std::to_string(words) + " words, not " +
                   std::to_string(words_wanted);
        }
    }
    return {};
}

// Missing files are no problem, and the password file is not checked.
std::string form_problem(const data_files& files) {
    for (const data_file f : {rooms, bookings, guests}) {
        if (files[f]) {
            if (std::string problem = form_problem(f, *files[f]); !problem.empty()) {
                return std::string(data_file_names[f]) + ": " + problem;
            }
        }
    }
    return {};
}

data_files fixture() {
    return {
        "101\n102\n103\n104\n",
        "Carol 103 1GB yes\nDave 104 5GB no\nCarol 102 5GB no\n",
        "Alice 201 1GB yes\nBob 202 5GB no\nAlice 203 5GB yes\n",
        std::string(password_word) + "\n",
    };
}

// Dereferences every entry, so fixture() must give all files a value.
data_files fixture_with_marks_and_crlf() {
    data_files files = fixture();
    for (std::optional<std::string>& content : files) {
        std::string text(utf8_mark);
        for (const char c : *content) {
            text += c == '\n' ? "\r\n" : std::string(1, c);
        }
        content = text;
    }
    return files;
}

std::string stale_junk() {
    std::string junk = "Carol 103 1GB yes\nAlice 203 5GB yes\nJunk 999 1GB yes\n103\n999\n";
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal; as a plain C string it would end at the
    // leading zero byte.
    junk += "\0\xff\xfe\x01 binary\n"s;
    junk += "a last line without its line break";
    return junk;
}

std::string console_input(const std::vector<std::string>& answers) {
    std::string input;
    for (const std::string& a : answers) {
        input += a;
        input += '\n';
    }
    return input;
}

// The answers for the booking and the check-in must spell the same words as new_request and
// new_guest, or the models would expect other lines than the ones typed in.
const std::vector<operation>& writing_operations() {
    static const std::vector<operation> operations = {
        {"booking request",
         {"2", "2", "Erin", "104", "5GB", "no", "n"},
         request_booking,
         "Succesfully requested booking",
         {bookings},
         std::nullopt},
        {"check-in",
         {"1", password_word, "3", "Carol", "103", "1GB", "yes", "n"},
         check_in,
         "\nDone\n",
         {guests},
         guests},
        {"checkout",
         {"1", password_word, "6", "Alice", "n"},
         check_out,
         "Room checked out!",
         {guests, rooms},
         guests},
    };
    return operations;
}

const std::vector<reading>& reading_operations() {
    static const std::vector<reading> readings = {
        {"bookings listing", {"1", password_word, "1", "n"}},
        {"register listing", {"1", password_word, "2", "n"}},
        {"find by name", {"1", password_word, "4", "Alice", "n"}},
        {"find by room", {"1", password_word, "5", "201", "n"}},
        {"free rooms", {"2", "1", "n"}},
    };
    return readings;
}

}  // namespace support
