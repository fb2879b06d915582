// The parts of the file layer that are the same on every platform.

#include <cstring>

#include "records/files.h"
#include "records/record.h"

namespace records {
namespace {

const char* step_verb(io_step step) {
    switch (step) {
        case io_step::open:
            return "open";
        case io_step::read:
            return "read";
        case io_step::write:
            return "write";
        case io_step::sync:
            return "sync";
        case io_step::close:
            return "close";
        case io_step::rename:
            return "rename";
        case io_step::remove:
            return "remove";
    }
    return "use";
}

}  // namespace

std::string io_error::message() const {
    std::string text = "cannot ";
    text += step_verb(step);
    text += ' ';
    text += file == "." ? "the working folder" : file;
    text += ": ";
    text += std::strerror(code);
    return text;
}

std::optional<std::string_view> word_reader::next() {
    while (true) {
        while (!chunk_.empty() && is_space(chunk_.front())) {
            chunk_.remove_prefix(1);
        }
        if (chunk_.empty()) {
            chunk_ = lines_.next_chunk();
            if (chunk_.empty()) {
                return std::nullopt;
            }
            continue;
        }
        // A chunk ends with a whole line, so a word never spans two chunks.
        std::size_t n = 0;
        while (n < chunk_.size() && !is_space(chunk_[n])) {
            ++n;
        }
        const std::string_view word = chunk_.substr(0, n);
        chunk_.remove_prefix(n);
        return word;
    }
}

}  // namespace records
