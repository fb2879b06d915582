/*
 * Filters guest records and free rooms out of their files by copying what stays into a temporary.
 * A record file goes through chunk by chunk: plain chunks are cut around the matching lines and
 * written straight from the chunk, while the rest are taken line by line and gathered in a buffer.
 * Both ways decide by the line's first word and report what they leave out through the same tally.
 * Read errors are looked at before a commit, so a partial copy does not take the file's place.
 */
#include "records/rewrite.h"

#include <algorithm>
#include <cassert>

#include "files/error.h"
#include "files/readers.h"
#include "files/replacement.h"
#include "files/system.h"
#include "files/text.h"
#include "records/record.h"
#include "records/scan.h"

namespace records {

drop_records::drop_records(const char* file, const char* temp) : reader_(file) {
    if (!reader_.missing() && !reader_.error()) {
        temp_.emplace(reader_.source(), temp);
    }
}

void drop_records::drop(std::string_view line, dropped_records& out) {
    ++out.count;
    // The record is counted before it is read, so one that cannot be read, or has no room, still
    // adds to the count but gives no room.
    const std::optional<record_view> r = display_read(line);
    if (!r || r->room.empty()) {
        return;
    }
    if (std::find(out.rooms.begin(), out.rooms.end(), r->room) == out.rooms.end()) {
        out.rooms.emplace_back(r->room);
    }
}

dropped_records drop_records::copy(std::string_view name) {
    assert(!name.empty() && "the name to drop is never empty");
    dropped_records out;
    if (!temp_ || name.empty()) {
        return out;
    }
    std::string kept;
    std::string_view chunk = reader_.next_chunk();
    // The mark has to stand ahead of the first kept line, so it goes out before the loop.
    if (reader_.mark() == files::text_mark::utf8) {
        temp_->write(files::utf8_mark);
    }
    for (; !chunk.empty(); chunk = reader_.next_chunk()) {
        if (is_plain(chunk)) {
            copy_plain(chunk, name, out);
            continue;
        }
        kept.clear();
        files::for_each_line(chunk, [&](std::string_view line) {
            if (first_word(line) != name) {
                append_rewritten(line, kept);
            } else {
                drop(line, out);
            }
        });
        temp_->write(kept);
    }
    return out;
}

void drop_records::copy_plain(std::string_view chunk, std::string_view name, dropped_records& out) {
    // Every line of a plain chunk is carried over as it stands, so only the
    // lines that begin with the name need looking at, and the stretches
    // between them go out straight from the chunk.
    std::size_t kept_from = 0;
    // Bytes before `kept_from` are already written or dropped. With the name "Ann" and the chunk
    // "Anna 12\nAnn 7\n", the hit at 0 is refused because an 'a' follows it; the hit at 8 writes
    // bytes 0 to 7, drops 8 to 13 and moves both positions to 14.
    std::size_t at = 0;
    while ((at = find_key(chunk, name, at)) != std::string_view::npos) {
        const std::size_t after = at + name.size();
        const bool starts_line = at == 0 || chunk[at - 1] == '\n';
        // A plain chunk has no '\r' but in "\r\n", so every line begins
        // after a '\n' and ends with one.
        const bool whole_word =
            after == chunk.size() || chunk[after] == ' ' || files::is_line_end(chunk[after]);
        if (!starts_line || !whole_word) {
            ++at;
            continue;
        }
        const std::size_t line_break = chunk.find('\n', after);
        const std::size_t line_end =
            line_break == std::string_view::npos ? chunk.size() : line_break + 1;
        temp_->write(chunk.substr(kept_from, at - kept_from));
        drop(chunk.substr(at, line_end - at), out);
        kept_from = line_end;
        at = line_end;
    }
    temp_->write(chunk.substr(kept_from));
}

files::io_result drop_records::error() const {
    // A missing file has neither a temporary nor a read error, so it counts as success.
    if (reader_.error() || !temp_) {
        return reader_.error();
    }
    return temp_->error();
}

files::io_result drop_records::replace() {
    if (files::io_result err = error(); err || !temp_) {
        return err;
    }
    // Closed before the commit, since some systems, Windows among them, can refuse to replace a
    // file that is still open.
    reader_.close();
    return temp_->commit();
}

files::io_result drop_room(const char* file, const char* temp, std::string_view room) {
    files::word_reader rooms(file);
    if (rooms.missing()) {
        return std::nullopt;
    }
    if (rooms.error()) {
        return rooms.error();
    }
    files::replacement kept(rooms.source(), temp);
    // The temporary gathers what it is given into batches of its own.
    std::optional<std::string_view> word = rooms.next();
    if (rooms.mark() == files::text_mark::utf8) {
        kept.write(files::utf8_mark);
    }
    for (; word; word = rooms.next()) {
        // Whole words are compared, so dropping room 12 keeps 112.
        if (*word != room) {
            kept.write(*word);
            kept.write(files::sys::line_end);
        }
    }
    // The loop may also have ended on a failed read; committing then would lose the rooms not yet
    // read.
    if (rooms.error()) {
        return rooms.error();
    }
    rooms.close();
    return kept.commit();
}

}  // namespace records
