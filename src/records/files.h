// The file layer: the few file operations the system needs, each reporting
// its failure as a value. Everything that touches a data file goes through
// here. The algorithms are the same on every system; each system supplies
// only the primitives of records/system.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/system.h"

namespace records {

// Which step of a file operation failed.
enum class io_step { open, read, write, sync, close, rename, remove, lock };

// A failed file operation: the file, the temporary it was being written
// through (if any), the step and the system's error number.
struct io_error {
    std::string file;
    std::string through;
    io_step step;
    int code;

    // One line for the person at the desk, e.g.
    // "cannot write bookings.txt (through tmp1.txt): No space left on device".
    [[nodiscard]] std::string message() const;
};

// Empty on success.
using io_result = std::optional<io_error>;

// Streams a file from the start in chunks of whole lines. Every line of a
// chunk ends with '\n' except, in the last chunk, a final line that has none.
// Where the system writes "\r\n", each "\r\n" reads as "\n". A missing file
// reads as empty; any other failure ends the stream and is kept in error().
// Memory grows with the longest line, never with the file.
class line_reader {
  public:
    explicit line_reader(const char* name);
    ~line_reader();
    line_reader(const line_reader&) = delete;
    line_reader& operator=(const line_reader&) = delete;

    // The next chunk, or an empty view at the end of the file or on failure.
    std::string_view next_chunk();

    // Ends the stream early and closes the file. A file must be closed before
    // it is replaced, since Windows cannot replace a file that is open.
    void close();

    // True when the file did not exist.
    [[nodiscard]] bool missing() const { return missing_; }
    [[nodiscard]] const io_result& error() const { return error_; }

  private:
    // Reads more of the file into the buffer after end_, and returns where
    // the first new line break may stand; nothing at the end of the file or
    // on a failure.
    std::optional<std::size_t> read_more();

    std::string name_;
    sys::file file_;
    bool missing_ = false;
    bool at_end_ = false;
    io_result error_;
    std::string buffer_;
    std::size_t begin_ = 0;  // unread bytes are [begin_, end_)
    std::size_t end_ = 0;
};

// Reads the whitespace-separated words of a file one after another.
class word_reader {
  public:
    explicit word_reader(const char* name) : lines_(name) {}

    // The next word, or nothing at the end of the file or on failure.
    // The view stays valid until the next call.
    std::optional<std::string_view> next();

    // Ends the stream early and closes the file, as line_reader::close().
    void close() {
        chunk_ = {};
        lines_.close();
    }

    [[nodiscard]] bool missing() const { return lines_.missing(); }
    [[nodiscard]] const io_result& error() const { return lines_.error(); }

  private:
    line_reader lines_;
    std::string_view chunk_;
};

// Appends `line` (which ends in '\n') to the file `name`, creating the file
// when it is absent, and syncs it (and the folder, for a new file) before
// returning. If the file's last line lacks its line break, one is written
// first so that the two never merge. On failure the file is cut back to its
// old length, or removed again if this call created it: it holds either the
// whole new line or none of it.
[[nodiscard]] io_result append_line(const char* name, std::string_view line);

// Replaces the file `target` with new content written to the temporary
// `temp`. Nothing reaches `target` until commit(), which syncs the temporary
// and renames it over the target in one step; until then, and after any
// failure, the target is exactly as it was. A stale temporary is discarded
// first, and the destructor removes the temporary unless commit() succeeded.
class replacement {
  public:
    replacement(const char* target, const char* temp);
    ~replacement();
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;

    // Adds text to the new content. After the first failure writes are
    // ignored and commit() reports that failure.
    void write(std::string_view text);

    // Syncs the temporary, renames it over the target and syncs the folder.
    // When the folder sync fails the target is already replaced, but the
    // failure is reported all the same: the change may not survive a crash.
    [[nodiscard]] io_result commit();

    [[nodiscard]] const io_result& error() const { return error_; }

  private:
    void flush();
    void fail(io_step step, int code);

    std::string target_;
    std::string temp_;
    sys::file file_;
    bool committed_ = false;
    io_result error_;
    std::string buffer_;
};

// The line-end translation of systems that write "\r\n", here so that every
// system's tests can reach it.

// Turns each "\r\n" among the bytes [from, to) of `buf` into "\n", moving
// the bytes after it forward, and returns the new end. A '\r' just before
// `from` (the last byte of the previous read, whose successor was not known
// yet) joins a '\n' at `from`.
std::size_t crlf_to_lf(std::string& buf, std::size_t from, std::size_t to);

// Appends `text` to `out` with each '\n' written as `line_end`.
void append_with_line_ends(std::string_view text, std::string_view line_end, std::string& out);

}  // namespace records
