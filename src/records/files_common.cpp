// The parts of the file layer that are the same on every platform.

#include <cerrno>
#include <cstring>

#include "records/files.h"
#include "records/record.h"

namespace records {
namespace {

// The first size of a reader's buffer: large enough that a scan of a big
// file costs few system calls, small enough to stay in the cache.
constexpr std::size_t read_chunk = std::size_t{128} * 1024;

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

std::string batch_buffer() {
    std::string buffer(io_batch, '\0');
    buffer.clear();  // keeps the room
    return buffer;
}

std::string io_error::message() const {
    std::string text = "cannot ";
    text += step_verb(step);
    text += ' ';
    text += file == "." ? "the working folder" : file;
    text += ": ";
    text += std::strerror(code);
    return text;
}

line_reader::line_reader(const char* name) : name_(name) {
    fd_ = open_file(name);
    if (fd_ < 0) {
        at_end_ = true;
        if (errno == ENOENT) {
            missing_ = true;
        } else {
            error_ = io_error{name_, io_step::open, errno};
        }
        return;
    }
    buffer_.resize(read_chunk);
}

line_reader::~line_reader() {
    if (fd_ >= 0) {
        close_file(fd_);
    }
}

void line_reader::close() {
    if (fd_ >= 0) {
        close_file(fd_);
        fd_ = -1;
    }
    at_end_ = true;
    begin_ = 0;
    end_ = 0;
}

std::string_view line_reader::next_chunk() {
    // The bytes after the last line break of the previous chunk begin an
    // unfinished line: move them to the front and read on until at least one
    // line is complete, growing the buffer for a line longer than it.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (!at_end_) {
        if (end_ == buffer_.size()) {
            buffer_.resize(buffer_.size() * 2);
        }
        const std::optional<std::size_t> from = read_more();
        if (!from) {
            at_end_ = true;
            if (error_) {
                end_ = 0;
                return {};
            }
            break;
        }
        const std::size_t last_nl = std::string_view(buffer_.data(), end_).rfind('\n');
        if (last_nl != std::string_view::npos && last_nl >= *from) {
            begin_ = last_nl + 1;
            return {buffer_.data(), begin_};
        }
    }
    // End of file: whatever is left is the final line, without a line break.
    const std::string_view rest(buffer_.data(), end_);
    begin_ = end_;
    return rest;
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
