// The console: answers read from standard input, the dialogue written to
// standard output, and failures of the system reported on standard error.
//
// A word read skips whitespace, line breaks included, and takes the
// characters up to the next whitespace. A choice read skips whitespace and
// takes an optionally signed decimal number, leaving what follows it for the
// next read. Pending output is flushed before every read, so each prompt is
// visible before the program waits. Answers are bytes: UTF-8 where they
// are typed at a console.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/buffer.h"
#include "files/error.h"
#include "files/lanes.h"

namespace console {

// What became of an operation of a menu, for the dialogue, which goes on
// or ends the run.
enum class outcome {
    done,        // done, refused or failed with an error line: the menu goes on
    input_over,  // the input ended, or could not be read (input_failed()): the run ends
    fatal,       // the operation could not begin at all: the run ends with status 1
};

// While alive, the console is set up for the dialogue: a Windows console
// on standard output takes the escape codes, and its mode comes back when
// the session ends, also on Ctrl-C, Ctrl-Break and the console's closing.
// Elsewhere there is nothing to set up.
class session {
  public:
    session();
    // NOLINTNEXTLINE(performance-trivially-destructible): not on Windows
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;
};

// Sets the process up for the console's output before anything is written:
// on POSIX a closed pipe on standard output is a failed write, reported as
// any other, not a signal that ends the program. Windows has no such signal.
void prepare_output();

// Reads standard input afresh, as at the program's start. The first read
// looks at its first bytes: a UTF-8 byte-order mark there (as Notepad and
// PowerShell give it) is no part of the first answer, and UTF-16 text (a
// mark FF FE or FE FF, or a zero byte beside the first character) is
// refused with the error line "standard input is UTF-16 text; ...": every
// read then gives nothing and input_failed() is true, so that the run ends
// with status 1. Without the call the program's first read does the same.
void begin_input();

// Writes dialogue text, UTF-8, to standard output. A console shows the
// characters; a file or a pipe gets the bytes.
void say(std::string_view text);

// Moves the cursor to the top left corner and clears the screen. Anything
// but a Windows console that does not take escape codes gets the codes
// "\e[1;1H\e[2J" as bytes; such a console is cleared through its own calls.
void clear_screen();

// Ends the program's output, `what` (e.g. "the dialogue"): writes out the
// rest of it and returns `status`. When some of it could not be written,
// reports "cannot write <what>: <reason>" and returns 1 in place of a
// status 0.
[[nodiscard]] int end_output(int status, std::string_view what);

// A listing's output gathered in one buffer and written out in large
// pieces, so that a listing of a big file costs few writes. Its memory is
// the same whatever the size of the listing. What is gathered goes out at
// flush(), at the latest when the batch ends, as shown() gives it: what a
// batch lists comes from the files.
class output_batch {
  public:
    // A batch of the usual size.
    output_batch();
    // A batch of `bytes` bytes, as a lane of a listing needs one that holds
    // the output of a whole chunk.
    explicit output_batch(std::size_t bytes);
    ~output_batch() { flush(); }
    output_batch(const output_batch&) = delete;
    output_batch& operator=(const output_batch&) = delete;

    // Room for `n` more bytes, writing out what is gathered when it is short;
    // commit(n) then keeps them. Null when `n` is more than the whole
    // buffer holds.
    [[nodiscard]] char* reserve(std::size_t n) {
        return buffer_.size() - used_ >= n ? buffer_.data() + used_ : make_room(n);
    }
    void commit(std::size_t n) { used_ += n; }

    // For a caller that writes many small pieces itself (see batch_cursor):
    // the free part of the buffer, `n` bytes or more, writing out what is
    // gathered when it leaves less (at most the whole buffer); keep(end) then
    // keeps what was written before `end`.
    [[nodiscard]] std::span<char> free_space(std::size_t n);
    void keep(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    // Adds text of any length.
    void append(std::string_view text);

    void flush();

    // For the work on a chunk of a file read in lanes (files/lanes.h): what
    // is gathered from here to end_turn() is written out in the chunk's
    // turn, waiting for it, or dropped when the turn never comes.
    void begin_turn(files::turn& order) { turn_ = &order; }
    void end_turn() {
        flush();
        turn_ = nullptr;
    }

  private:
    // reserve() when what is gathered leaves too little room.
    char* make_room(std::size_t n);
    // Writes `text` out, in the turn if there is one.
    void write_out(std::string_view text);

    files::raw_buffer buffer_;
    std::size_t used_ = 0;
    files::turn* turn_ = nullptr;
};

// A place to write in a batch's buffer, for a loop that writes many small
// pieces: a value that the compiler can hold in registers, where the batch
// keeps its place in memory. keep() gives the batch what was written, and
// must come before the batch is used otherwise.
class batch_cursor {
  public:
    explicit batch_cursor(output_batch& out) : out_(&out) {}

    // Room for `n` bytes or more at the place.
    [[nodiscard]] char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - to_) < n) {
            keep();
            const std::span<char> space = out_->free_space(n);
            to_ = space.data();
            end_ = space.data() + space.size();
        }
        return to_;
    }
    // Moves the place to `to`, after what was written at it.
    void move_to(char* to) { to_ = to; }

    void keep() {
        if (to_ != nullptr) {
            out_->keep(to_);
            to_ = end_ = nullptr;
        }
    }

  private:
    output_batch* out_;
    char* to_ = nullptr;
    char* end_ = nullptr;
};

// The most a typed word or line is kept of: a longer one keeps its first
// typed_limit + 1 bytes, so that it is still longer than any answer or
// password may be, while the rest is read and dropped. Memory stays
// bounded whatever is typed.
inline constexpr std::size_t typed_limit = 4096;

// Text read from a file as the terminal is to show it: each control byte
// other than whitespace (0x00 to 0x08, 0x0E to 0x1F and 0x7F) in caret
// notation, ESC as "^[", DEL as "^?", NUL as "^@", so that nothing in a
// file can move the cursor, clear a line or retitle the window. Whitespace
// and every other byte stay as they are; the files keep what was typed.
std::string shown(std::string_view text);

// Reads one word (see typed_limit). Nothing once the input is over: at its end, or when
// standard input cannot be read, after the error line "cannot read the
// console: <reason>" (input_failed() then tells). So do the other reads.
[[nodiscard]] std::optional<std::string> read_word();

// True once a read of standard input failed or the input was refused: the
// run ends with status 1, where the end of the input ends it with 0.
[[nodiscard]] bool input_failed();

// Reads one word without echoing it when standard input is a terminal. The
// echo comes back after the word, and also when the program is interrupted
// or stopped; it goes off again when a stopped program resumes. What was
// typed at the terminal before the echo went off is discarded, so that a
// password typed ahead, which the terminal showed, is not taken; `prompt`
// is shown after that, so that what is typed once it shows is kept. The
// word leaves no copy of itself in the program's memory; the caller wipes
// it (password::wipe) once it is used.
[[nodiscard]] std::optional<std::string> read_secret_word(std::string_view prompt = {});

// True when standard input is a terminal (on Windows, a console).
bool input_is_terminal();

// Reads the rest of the current line without its line end ("\n" or "\r\n"),
// without echoing it when standard input is a terminal; the echo comes back
// as for read_secret_word(), and so is what was typed ahead. Nothing at the
// end of input before any byte, and nothing when the read fails, as for
// read_word(). `question` is asked on standard error (say_aside) once the
// echo is off, as read_secret_word() shows its prompt.
[[nodiscard]] std::optional<std::string> read_secret_line(std::string_view question = {});

// A role or menu answer: its number, or nothing for an answer that is not
// a number in the int range.
struct choice {
    std::optional<int> number;
};

// Reads a role or menu choice. An answer that does not begin with a decimal
// integer is consumed as one word. Nothing once the input is over.
[[nodiscard]] std::optional<choice> read_choice();

// The four questions that fill a record, in the order they are asked.
struct record_prompts {
    std::string_view name;
    std::string_view room;
    std::string_view wifi;
    std::string_view breakfast;
};

// What became of the four answers of a record.
enum class record_answers {
    stored,      // every answer is in h
    too_long,    // an answer does not fit its field: nothing was saved
    input_over,  // the input was over before the last answer
};

// Asks the four questions and reads each answer into the scratch record h.
// `stored` when every answer fits a field (records::field_limit bytes: a
// letter outside ASCII takes two or more); otherwise says that nothing was
// saved. All four answers are read in either case, unless the input is
// over first.
[[nodiscard]] record_answers ask_record(const record_prompts& prompts);

// Writes "hotel: error: <what>" as one line on standard error, after the
// pending dialogue. Where the dialogue and the errors share one screen, the
// line starts with a line break when the dialogue's last line is open, so
// that the two never stand on one line; the same holds for tell().
void report(std::string_view what);
// The same with the line of a failure below the console, and after it
// `then` (what was not done, e.g. "nothing was printed") when it is given.
void report(const files::io_error& failure, std::string_view then = {});

// Writes text for the person at the terminal (a question, the usage) on
// standard error, after the pending output, so that standard output carries
// only the result of the program's work.
void say_aside(std::string_view text);

// Writes "hotel: <what>" as one line on standard error: news about the
// program's own work that is no failure.
void tell(std::string_view what);

// Tells that this copy waits for another copy of the program to finish its
// work on the folder.
void tell_waiting();

}  // namespace console
