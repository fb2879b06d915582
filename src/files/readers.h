// Streaming reads of text files: whole lines in chunks, or words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/buffer.h"
#include "files/error.h"
#include "files/lanes.h"
#include "files/open.h"
#include "files/system.h"
#include "files/text.h"

namespace files {

// The longest line a reader takes, and so the most memory it needs.
inline constexpr std::size_t line_limit = std::size_t{1} << 20;

// Streams a file from the start in chunks of whole lines. Every line of a
// chunk ends with its own line end except, in the last chunk, a final line
// that has none; a chunk never ends between the '\r' and the '\n' of a
// "\r\n". A UTF-8 mark at the start is left out (see mark()); a file that
// begins with a UTF-16 or UTF-32 mark, or with a NUL in either of its first
// two bytes (UTF-16 without a mark), is not read: it yields nothing and
// error() holds the refusal. A missing file reads as empty; any other
// failure ends the stream and is kept in error(), also a link that points
// nowhere. The file is opened as open_file opens it, following a link as
// `follow` says. Memory grows with the longest line, never with the file,
// and a line longer than line_limit ends the stream with a refusal; for a
// word_reader such a line is given in chunks cut after a whitespace
// instead, or, where it has none, in chunks of line_limit bytes (cut()).
class line_reader {
  public:
    // With `raw_start`, a file whose first bytes hold a NUL is read as it is
    // (a journal a crash left), not taken for UTF-16 without a mark.
    explicit line_reader(const char* name, links follow = links::trusted, bool words = false,
                         bool raw_start = false);
    ~line_reader();
    line_reader(const line_reader&) = delete;
    line_reader& operator=(const line_reader&) = delete;

    // The next chunk, or an empty view at the end of the file or on failure.
    std::string_view next_chunk();

    // How many lanes read_in_lanes() takes for this file: one for a small
    // file, and on a machine of one processor; more for a large one.
    [[nodiscard]] unsigned lanes();

    // In place of next_chunk(), from the start: streams the file in the
    // same lines, on lanes() threads at once (files/lanes.h), and ends the
    // stream; error() then tells what ended it, as after next_chunk().
    void read_in_lanes(unsigned lanes, const lane_work& work);

    // Ends the stream early and closes the file. A file must be closed before
    // it is replaced, since Windows cannot replace a file that is open.
    void close();

    // True when the file did not exist.
    [[nodiscard]] bool missing() const { return file_.missing(); }
    [[nodiscard]] const io_result& error() const { return error_; }
    // The mark the file begins with; known once next_chunk() was called.
    [[nodiscard]] text_mark mark() const { return mark_; }
    // True when the last chunk ended inside a word (see above).
    [[nodiscard]] bool cut() const { return cut_; }
    // The open file, for a replacement of it (files/replacement.h).
    [[nodiscard]] const open_file& source() const { return file_; }

  private:
    // Reads more of the file, up to `most` bytes, into the buffer after
    // end_; false at the end of the file or on a failure.
    bool read_more(std::size_t most = line_limit);
    // Reads the first bytes, at first at most `head` of them, and takes the
    // mark off them.
    void read_mark(std::size_t head = line_limit);
    // Where the complete lines in the buffer end, 0 when none is complete.
    [[nodiscard]] std::size_t complete_lines() const;
    // The end of a full buffer without a line end: a refusal, or for words
    // a chunk up to the last whitespace.
    std::string_view too_long();

    open_file file_;
    bool words_;
    bool raw_start_;
    bool cut_ = false;
    bool started_ = false;
    bool at_end_ = false;
    text_mark mark_ = text_mark::none;
    io_result error_;
    raw_buffer buffer_;
    std::size_t begin_ = 0;  // unread bytes are [begin_, end_)
    std::size_t end_ = 0;
};

// Reads the whitespace-separated words of a file one after another. A word
// longer than `longest` bytes ends the stream with a refusal that names
// its number.
class word_reader {
  public:
    explicit word_reader(const char* name, std::size_t longest = line_limit - 1)
        : lines_(name, links::trusted, true), longest_(longest) {}

    // The next word, or nothing at the end of the file or on failure.
    // The view stays valid until the next call.
    std::optional<std::string_view> next();

    // Ends the stream early and closes the file, as line_reader::close().
    void close() {
        chunk_ = {};
        lines_.close();
    }

    [[nodiscard]] bool missing() const { return lines_.missing(); }
    [[nodiscard]] const io_result& error() const { return error_ ? error_ : lines_.error(); }
    [[nodiscard]] text_mark mark() const { return lines_.mark(); }
    [[nodiscard]] const open_file& source() const { return lines_.source(); }

  private:
    line_reader lines_;
    std::size_t longest_;
    std::int64_t count_ = 0;
    io_result error_;
    std::string_view chunk_;
};

}  // namespace files
