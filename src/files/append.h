// Appends that outlast a crash, and whole small files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/error.h"
#include "files/open.h"
#include "files/system.h"

namespace files {

// An append of one line that can be done again after a crash. The append
// goes after the file's first `old_size()` bytes; a second try, told that
// size, finds after it nothing, a part of the text or all of it, and comes
// to the same end.
class line_append {
  public:
    // Opens the file `name` for the append, as open_file opens a data file.
    // Without `old_size` the append goes after all the file holds now, but
    // for NUL bytes after its last line end, which a crash leaves where the
    // data of an append that never finished did not reach the disk (they
    // hold no line, and the append takes their place); with `old_size`,
    // after that many bytes. A missing file is created only by write(), so
    // until then nothing changes.
    explicit line_append(const char* name, std::optional<std::int64_t> old_size = std::nullopt);
    ~line_append();
    line_append(const line_append&) = delete;
    line_append& operator=(const line_append&) = delete;

    // The failure of the open, or of the read of fits().
    [[nodiscard]] const io_result& error() const { return error_; }
    [[nodiscard]] std::int64_t old_size() const { return old_size_; }

    // True when the file holds, after its old size, nothing or the start or
    // the whole of what write(line) writes there, with either line end (the
    // first try may have run on another system), or the start of it and then
    // NUL bytes (a crash that kept the new size but not all the data); false
    // when it holds anything else, is shorter than its old size, or cannot
    // be read (then error() says why).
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
    // Moves the old size back over NUL bytes that follow the last line end.
    void leave_out_nul_tail();

    open_file file_;
    bool redo_;  // the old size was given
    bool missing_ = false;
    bool created_ = false;
    bool as_before_ = true;
    std::int64_t old_size_ = 0;
    std::int64_t size_ = 0;  // what the file held when it was opened
    io_result error_;
};

// Appends `line` (which ends in '\n') to the file `name`, creating the file
// when it is absent, and syncs it (and the folder, for a new file) before
// returning: a line_append after all the file holds. On failure the file
// holds either the whole new line or none of it.
[[nodiscard]] io_result append_line(const char* name, std::string_view line);

// Creates the file `name`, which must not exist yet, holding `content`, and
// syncs it and its folder, so that both outlast a crash. On failure the file
// is removed again and its folder synced, so that only a crash can leave a
// part of it; when the removal fails too, the failure's `whole_left` tells
// whether what stays under the name holds all of `content`.
[[nodiscard]] io_result create_file(const char* name, std::string_view content);

// Removes the file `name`, if there is one, and syncs its folder, so that
// the name does not come back after a crash.
[[nodiscard]] io_result remove_file(const char* name);

// Removes the file `name`, if there is one, without the sync of its folder:
// for what is left over, whose return after a crash changes nothing.
[[nodiscard]] io_result discard_file(const char* name);

}  // namespace files
