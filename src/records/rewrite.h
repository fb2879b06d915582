// Deletion by filtered rewrite: a file is copied into a temporary without
// the lines that match a key, and the temporary then takes the file's place
// in one atomic rename. The file is never edited in place and never deleted
// first, so after any failure it is exactly as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/error.h"
#include "files/readers.h"
#include "files/replacement.h"

namespace records {

// What a copy left out.
struct dropped_records {
    std::size_t count = 0;
    // The rooms of the records left out, each once, in the file's order.
    std::vector<std::string> rooms;
};

// Removes every record of one guest from a record file, in three phases that
// a caller runs in order: the constructor opens, copy() writes the kept
// lines to the temporary, replace() puts the temporary in the file's place.
// Kept lines keep their order. If replace() is never reached, or anything
// fails, the temporary is removed and the file left untouched.
class drop_records {
  public:
    drop_records(const char* file, const char* temp);

    // True when the file could be opened for reading. A missing file, or
    // one that cannot be opened, is left alone by the other two phases.
    [[nodiscard]] bool file_opened() const { return temp_.has_value(); }
    // True when the file does not exist.
    [[nodiscard]] bool file_missing() const { return reader_.missing(); }

    // Copies every line whose first word is not `name` and tells what was
    // left out. REQUIRES: `name` is not empty.
    dropped_records copy(std::string_view name);

    // The first failure of the open or copy phase, or of replace().
    [[nodiscard]] files::io_result error() const;

    [[nodiscard]] files::io_result replace();
    // True once replace() has put the new file in place, even when it then
    // failed to make the new name durable.
    [[nodiscard]] bool replaced() const { return temp_ && temp_->committed(); }

  private:
    // Leaves out the record on `line`, whose first word is the name.
    static void drop(std::string_view line, dropped_records& out);
    // copy() for a chunk whose lines are all plain (see is_plain).
    void copy_plain(std::string_view chunk, std::string_view name, dropped_records& out);

    files::line_reader reader_;
    // Made only once the file is open: a file that is missing or cannot be
    // read is never replaced.
    std::optional<files::replacement> temp_;
};

// Removes every occurrence of `room` from the free-room file `file` through
// the temporary `temp`; the file comes out with one room a line. A missing
// free-room file stays missing.
[[nodiscard]] files::io_result drop_room(const char* file, const char* temp, std::string_view room);

}  // namespace records
