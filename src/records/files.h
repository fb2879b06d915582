// The file layer: the few file operations the system needs, each reporting
// its failure as a value. Everything that touches a data file goes through
// here. The algorithms are the same on every system; each system supplies
// only the primitives of records/system.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "records/system.h"
#include "records/text.h"

namespace records {

// Which step of a file operation failed. `follow` is the way through a link
// to the file it points to; `look` the look for a name in its folder.
enum class io_step { open, read, write, sync, close, rename, remove, lock, follow, look };

// Why a file is left alone although the system would let it be changed.
enum class refusal { none, utf16, utf32, read_only };

// A failed file operation: the file, the temporary or other helper file it
// was being worked through (if any; for `follow`, where the link points; for
// the sync of a folder, the folder), the step and the system's error number;
// or a refusal, with no error number. A folder is named by its path, which
// ends in a separator, or "." for the working folder.
struct io_error {
    std::string file;
    std::string through;
    io_step step;
    int code;
    refusal refused = refusal::none;
    // Set when the file could not be made and is not there: `through`, or
    // the file itself when there is no `through`. The line names it as a
    // file that could not be created, never as one that is there.
    bool missing = false;

    // One line for the person at the desk, e.g.
    // "cannot write bookings.txt (through tmp1.txt): No space left on device",
    // "cannot follow the link rooms.txt to ../desk/rooms.txt: No such file
    // or directory" or "rooms.txt is read-only; nothing was changed". A lock
    // failure names the data files it guards; a folder sync the folder and
    // the file whose entry it makes durable.
    [[nodiscard]] std::string message() const;
};

// Empty on success.
using io_result = std::optional<io_error>;

// The byte-order mark a text file begins with, if any.
enum class text_mark { none, utf8, utf16, utf32 };

// The UTF-8 mark, which a reader leaves out and a rewrite writes back.
inline constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The mark at the start of `head`: the first four bytes of a file, or all of
// them when it has fewer.
text_mark mark_of(std::string_view head);

// Streams a file from the start in chunks of whole lines. Every line of a
// chunk ends with its own line end except, in the last chunk, a final line
// that has none; a chunk never ends between the '\r' and the '\n' of a
// "\r\n". A UTF-8 mark at the start is left out (see mark()); a file that
// begins with a UTF-16 or UTF-32 mark is not read: it yields nothing and
// error() holds the refusal. A missing file reads as empty; any other
// failure ends the stream and is kept in error(), also a link that points
// nowhere. Memory grows with the longest line, never with the file.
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
    // The mark the file begins with; known once next_chunk() was called.
    [[nodiscard]] text_mark mark() const { return mark_; }

  private:
    // Reads more of the file into the buffer after end_; false at the end
    // of the file or on a failure.
    bool read_more();
    // Reads the first bytes and takes the mark off them.
    void read_mark();
    // Where the complete lines in the buffer end, 0 when none is complete.
    [[nodiscard]] std::size_t complete_lines() const;

    std::string name_;
    sys::file file_;
    bool missing_ = false;
    bool started_ = false;
    bool at_end_ = false;
    text_mark mark_ = text_mark::none;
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
    [[nodiscard]] text_mark mark() const { return lines_.mark(); }

  private:
    line_reader lines_;
    std::string_view chunk_;
};

// An append of one line that can be done again after a crash. The append
// goes after the file's first `old_size()` bytes; a second try, told that
// size, finds after it nothing, a part of the text or all of it, and comes
// to the same end.
class line_append {
  public:
    // Opens the file `name` for the append. Without `old_size` the append
    // goes after all the file holds now; with it, after that many bytes. A
    // missing file is created only by write(), so until then nothing changes.
    explicit line_append(const char* name, std::optional<std::int64_t> old_size = std::nullopt);
    ~line_append();
    line_append(const line_append&) = delete;
    line_append& operator=(const line_append&) = delete;

    // The failure of the open, or of the read of fits().
    [[nodiscard]] const io_result& error() const { return error_; }
    [[nodiscard]] std::int64_t old_size() const { return old_size_; }

    // True when the file holds, after its old size, nothing or the start or
    // the whole of what write(line) writes there, with either line end (the
    // first try may have run on another system); false when it holds
    // anything else, is shorter than its old size, or cannot be read (then
    // error() says why).
    [[nodiscard]] bool fits(std::string_view line);

    // Writes `line` (whose lines end in '\n', each written with the system's
    // line end) after the old size, cutting off first whatever the file
    // holds after it, and syncs the file (and the folder, for a new file).
    // If the old content's last line lacks its line end, one is written
    // first so that the two never merge; a file that holds only a UTF-8
    // mark has no line yet. On failure
    // the file is cut back to its old size, or removed again if this call
    // created it; as_before() then tells whether that worked.
    [[nodiscard]] io_result write(std::string_view line);
    [[nodiscard]] bool as_before() const { return as_before_; }

  private:
    // What write(line) puts after the old size with the line end
    // `line_end`, or nothing on a failed read.
    std::optional<std::string> text_of(std::string_view line, std::string_view line_end);
    io_error give_up(io_step step, int code);

    std::string name_;
    sys::file file_;
    bool redo_;  // the old size was given
    bool missing_ = false;
    bool created_ = false;
    bool as_before_ = true;
    std::int64_t old_size_ = 0;
    io_result error_;
};

// Appends `line` (which ends in '\n') to the file `name`, creating the file
// when it is absent, and syncs it (and the folder, for a new file) before
// returning: a line_append after all the file holds. On failure the file
// holds either the whole new line or none of it.
[[nodiscard]] io_result append_line(const char* name, std::string_view line);

// Creates the file `name`, which must not exist yet, holding `content`, and
// syncs it and its folder, so that both outlast a crash. On failure the file
// is removed again; when that fails too, `whole_left` tells whether what
// stays under the name holds all of `content`.
[[nodiscard]] io_result create_file(const char* name, std::string_view content, bool& whole_left);

// Removes the file `name`, if there is one, and syncs its folder, so that
// the name does not come back after a crash.
[[nodiscard]] io_result remove_file(const char* name);

// The folder part of a path: up to and including its last separator, empty
// for a bare name in the working folder.
std::string folder_of(std::string_view path);

// Replaces the file `target` with new content written, byte for byte, to
// the temporary `temp`. Nothing reaches `target` until commit(), which syncs
// the temporary and renames it over the target in one step; until then, and
// after any failure, the target is exactly as it was. A stale temporary is
// discarded first, and the destructor removes the temporary unless commit()
// succeeded. The temporary gets the target's permissions (and its owner and
// group where the system allows) before anything is written to it, so that
// the content is never open to more people than the target was. A
// read-only target is refused, and no temporary is made.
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
    // True once commit() has renamed the temporary over the target.
    [[nodiscard]] bool committed() const { return committed_; }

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

// Refuses to let an operation write any of the files `names` that must be
// left as they are: one that begins with a UTF-16 or UTF-32 mark, or a
// read-only one. A writing operation calls it once, under its lock, before
// its first change. A missing file passes, and so does one that is not a
// plain file (the operation's own open meets what is wrong with it). The
// first refusal, or the first failure to look at a file; nothing when every
// file may be written.
[[nodiscard]] io_result check_writable(std::initializer_list<const char*> names);

// Appends `text` to `out` with each '\n' written as `line_end`; here so that
// every system's tests can reach it.
void append_with_line_ends(std::string_view text, std::string_view line_end, std::string& out);

}  // namespace records
