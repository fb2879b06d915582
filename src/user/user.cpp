#include "user/user.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/append.h"
#include "files/error.h"
#include "files/readers.h"
#include "records/file_names.h"
#include "records/record.h"
#include "records/recovery.h"
#include "records/scan.h"
#include "records/stays.h"
#include "records/writing_folder.h"

namespace user {

namespace {

// The least room a spaced copy is given: enough for a copy of many bytes
// at a time.
constexpr std::size_t spacing_room = 64;

// Prints each word of a line as "word \n".
void print_words(std::string_view line, console::output_batch& out) {
    for (std::string_view word = records::first_word(line); !word.empty();
         word = records::first_word(line)) {
        out.append(word);
        out.append(" \n");
        line.remove_prefix(static_cast<std::size_t>(word.data() + word.size() - line.data()));
    }
}

// Prints a usual word line (see records::for_each_line) as print_words()
// does, with one copy of line_span bytes that reaches past the word.
struct usual_word_printer {
    console::batch_cursor to;

    void operator()(const char* line, records::line_shape shape) {
        char* const at = to.room(records::line_span);
        std::memcpy(at, line, records::line_span);
        at[shape.text] = ' ';
        at[shape.text + 1] = '\n';
        to.move_to(at + shape.text + 2);
    }
};

// Prints whole one-word lines (see records::one_word_lines) as
// print_words() does, many bytes at a time.
void print_one_word_lines(std::string_view lines, console::output_batch& out) {
    while (!lines.empty()) {
        const std::span<char> space = out.free_space(spacing_room);
        const records::spaced_copy copied = records::copy_spacing_line_ends(lines, space);
        out.keep(space.data() + copied.written);
        lines.remove_prefix(copied.read);
    }
}

}  // namespace

console::outcome view_rooms() {
    // What an operation cut short left is carried through first, so that
    // the list shows the finished state; a failure is reported, and the
    // file listed as it stands.
    std::optional<files::line_reader> opened;
    if (const files::io_result problem = records::open_finished(
            opened, records::rooms_file, console::tell_waiting, console::tell)) {
        console::report(*problem);
    }
    files::line_reader& rooms = *opened;
    console::output_batch out;
    out.append("Available rooms are:\n");
    usual_word_printer usual{console::batch_cursor(out)};
    for (std::string_view chunk = rooms.next_chunk(); !chunk.empty(); chunk = rooms.next_chunk()) {
        // Most free-room files are one room a line: those lines go out in
        // one copy, and the rest of the chunk, from the first other line
        // on, through the line scan.
        const std::size_t run = records::one_word_lines(chunk);
        print_one_word_lines(chunk.substr(0, run), out);
        records::for_each_line(records::line_kind::word, chunk.substr(run), usual,
                               [&](std::string_view line) {
                                   usual.to.keep();
                                   print_words(line, out);
                               });
        usual.to.keep();
    }
    out.flush();
    if (rooms.error()) {
        console::report(*rooms.error());
    }
    return console::outcome::done;
}

console::outcome request_booking() {
    // Fixed texts the end-to-end cases pin, "WiFI" and "bf" included.
    const console::record_answers answers = console::ask_record({
        .name = "Enter your name: ",
        .room = "Enter room to book: ",
        .wifi = "Enter WiFI plan (1GB/5GB): ",
        .breakfast = "Enter if bf (yes/no): ",
    });
    if (answers == console::record_answers::input_over) {
        return console::outcome::input_over;
    }
    if (answers == console::record_answers::too_long) {
        return console::outcome::done;
    }
    records::writing_folder folder;
    if (const files::io_result problem =
            folder.open({&records::data_folder::bookings}, console::tell_waiting, console::tell)) {
        console::report(*problem);
        return console::outcome::done;
    }
    if (const files::io_result err =
            files::append_line(folder.where().bookings.c_str(), records::h.line())) {
        console::report(*err);
        return console::outcome::done;
    }
    console::say("Succesfully requested booking\n");  // "Succesfully": pinned
    return console::outcome::done;
}

}  // namespace user
