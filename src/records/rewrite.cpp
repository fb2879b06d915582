#include "records/rewrite.h"

#include "records/record.h"

namespace records {
namespace {

constexpr const char* rooms_temp = "tmp2.txt";

}  // namespace

drop_records::drop_records(const char* file, const char* temp) : reader_(file) {
    if (!reader_.missing() && !reader_.error()) {
        temp_.emplace(file, temp);
    }
}

std::optional<std::string> drop_records::copy(std::string_view name) {
    std::optional<std::string> room;
    if (!temp_) {
        return room;
    }
    std::string kept;
    for (std::string_view chunk = reader_.next_chunk(); !chunk.empty();
         chunk = reader_.next_chunk()) {
        kept.clear();
        for_each_line(chunk, [&](std::string_view line) {
            if (first_word(line) != name) {
                append_rewritten(line, kept);
                return;
            }
            // display_read cannot fail here: the line has a first word.
            room = std::string(display_read(line)->room);
        });
        temp_->write(kept);
    }
    return room;
}

io_result drop_records::error() const {
    if (reader_.error() || !temp_) {
        return reader_.error();
    }
    return temp_->error();
}

io_result drop_records::replace() {
    if (io_result err = error(); err || !temp_) {
        return err;
    }
    reader_.close();
    return temp_->commit();
}

io_result drop_room(std::string_view room) {
    word_reader rooms(rooms_file);
    if (rooms.missing()) {
        return std::nullopt;
    }
    replacement temp(rooms_file, rooms_temp);
    std::string kept;
    while (const std::optional<std::string_view> word = rooms.next()) {
        if (*word != room) {
            kept += *word;
            kept += '\n';
            if (kept.size() >= io_batch) {
                temp.write(kept);
                kept.clear();
            }
        }
    }
    temp.write(kept);
    if (rooms.error()) {
        return rooms.error();
    }
    rooms.close();
    return temp.commit();
}

}  // namespace records
