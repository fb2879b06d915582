#include "files/readers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "files/steps.h"

namespace files {
namespace {

// The first size of a reader's buffer: large enough that a scan of a big
// file costs few system calls, small enough to stay in the cache.
constexpr std::size_t read_chunk = std::size_t{128} * 1024;

// What read_in_lanes() reads first, for the mark.
constexpr std::size_t lane_head = 4096;

// The most lanes a file is read in (files/lanes.h), and how many stretches
// of it make a lane worth its thread: a megabyte. On the machine of
// docs/performance.md the register listing and the lookups of 27 MB were
// fastest with six lanes, and more made the listing slower, since its
// lanes wait for each other's turns; but each lane is some 80 KiB more at
// the peak, and five keep a listing of a large file within a tenth of the
// memory of a small one.
constexpr unsigned most_lanes = 5;
constexpr std::int64_t stretches_a_lane = 32;

}  // namespace

line_reader::line_reader(const char* name, links follow, bool words, bool raw_start)
    : words_(words), raw_start_(raw_start) {
    error_ = file_.open(name, sys::open_mode::read, follow);
    if (error_ || file_.missing()) {
        at_end_ = true;
        return;
    }
    buffer_ = raw_buffer(read_chunk);
}

line_reader::~line_reader() {
    close();
}

void line_reader::close() {
    file_.close();  // only read from: nothing to lose
    at_end_ = true;
    begin_ = 0;
    end_ = 0;
}

bool line_reader::read_more(std::size_t most) {
    std::size_t got = 0;
    const std::size_t room = std::min(most, buffer_.size() - end_);
    if (const int err = sys::read(file_.file(), buffer_.data() + end_, room, got)) {
        error_ = io_error{file_.path(), "", io_step::read, err};
        return false;
    }
    end_ += got;
    return got != 0;
}

void line_reader::read_mark(std::size_t head) {
    // The longest mark has four bytes, which a short read may not bring in
    // one go. Whether the first bytes are all NUL is told from what a whole
    // first read brings: a shorter head of them reads on that far.
    while (end_ < 4 && !at_end_) {
        at_end_ = !read_more(head);
    }
    while (!at_end_ && !error_ && end_ < read_chunk &&
           std::string_view(buffer_.data(), end_).find_first_not_of('\0') ==
               std::string_view::npos) {
        at_end_ = !read_more(read_chunk - end_);
    }
    if (error_) {
        return;
    }
    mark_ = mark_of(std::string_view(buffer_.data(), end_), !raw_start_);
    if (mark_ == text_mark::utf8) {
        begin_ = utf8_mark.size();
    } else if (mark_ == text_mark::utf16 || mark_ == text_mark::utf32) {
        error_ = io_error{file_.path(), "", io_step::read, 0,
                          mark_ == text_mark::utf16 ? refusal::utf16 : refusal::utf32};
    }
}

std::size_t line_reader::complete_lines() const {
    // The last line end in the buffer, looked for from the back: the usual
    // chunk has one within its last line. A '\r' in the last byte may be the
    // first half of a "\r\n" whose '\n' comes with the next read.
    std::size_t i = end_;
    if (i > begin_ && buffer_[i - 1] == '\r' && !at_end_) {
        --i;
    }
    while (i > begin_ && !is_line_end(buffer_[i - 1])) {
        --i;
    }
    return i > begin_ ? i : 0;
}

std::string_view line_reader::next_chunk() {
    cut_ = false;
    if (!started_ && file_.is_open()) {
        started_ = true;
        read_mark();
        if (error_) {
            at_end_ = true;
            begin_ = end_ = 0;
            return {};
        }
    }
    // The bytes after the last line end of the previous chunk begin an
    // unfinished line: move them to the front and read on until at least one
    // line is complete, growing the buffer for a line longer than it.
    if (begin_ != 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (true) {
        if (const std::size_t lines = complete_lines(); lines != 0) {
            begin_ = lines;
            return {buffer_.data(), begin_};
        }
        if (at_end_) {
            break;
        }
        if (end_ == buffer_.size() && buffer_.size() >= line_limit) {
            return too_long();
        }
        if (end_ == buffer_.size()) {
            buffer_.resize(std::min(buffer_.size() * 2, line_limit));
        }
        if (!read_more()) {
            at_end_ = true;
            if (error_) {
                end_ = 0;
                return {};
            }
        }
    }
    // End of file: whatever is left is the final line, without a line end
    // (or ending in a lone '\r').
    const std::string_view rest(buffer_.data(), end_);
    begin_ = end_;
    if (rest.find_first_not_of('\0') == std::string_view::npos) {
        // NUL bytes after the last line end hold no line: a crash leaves
        // them where the data of an append never reached the disk, and the
        // next append takes their place.
        return {};
    }
    return rest;
}

std::string_view line_reader::too_long() {
    if (!words_) {
        error_ = io_error{file_.path(), "", io_step::read, static_cast<int>(line_limit),
                          refusal::line_too_long};
        at_end_ = true;
        begin_ = end_ = 0;
        return {};
    }
    // For words: up to the last whitespace, or all of it, a part of one word.
    std::size_t i = end_;
    while (i > 0 && !is_space(buffer_[i - 1])) {
        --i;
    }
    begin_ = i > 0 ? i : end_;
    cut_ = i == 0;
    return {buffer_.data(), begin_};
}

unsigned line_reader::lanes() {
    std::int64_t bytes = 0;
    if (!file_.is_open() || sys::size(file_.file(), bytes) != 0) {
        return 1;
    }
    const auto by_size = bytes / (static_cast<std::int64_t>(lane_stretch) * stretches_a_lane);
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<std::int64_t>(by_size, 1, std::min(most_lanes, processors)));
}

void line_reader::read_in_lanes(unsigned lanes, const lane_work& work) {
    if (lanes <= 1) {
        // The calling thread alone, through the same turns as the lanes.
        for (std::string_view chunk = next_chunk(); !chunk.empty(); chunk = next_chunk()) {
            turn alone;
            work(0, chunk, alone);
        }
        return;
    }
    if (!started_ && file_.is_open()) {
        started_ = true;
        // No more of the file than a mark's decision takes: the lanes read
        // it, and the rest of this buffer is never touched.
        read_mark(lane_head);
    }
    std::int64_t bytes = 0;
    if (!error_ && file_.is_open()) {
        if (const int err = sys::size(file_.file(), bytes)) {
            error_ = io_error{file_.path(), "", io_step::read, err};
        } else {
            error_ =
                files::read_in_lanes(file_.file(), file_.path(), static_cast<std::int64_t>(begin_),
                                     bytes, lanes, work, line_limit, lane_stretch);
        }
    }
    at_end_ = true;
    begin_ = end_ = 0;
}

std::optional<std::string_view> word_reader::next() {
    if (error_) {
        return std::nullopt;
    }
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
        // A chunk ends with a whole line or after a whitespace, so a word
        // never spans two chunks, but for one longer than any chunk.
        std::size_t n = 0;
        while (n < chunk_.size() && !is_space(chunk_[n])) {
            ++n;
        }
        const std::string_view word = chunk_.substr(0, n);
        ++count_;
        if (word.size() > longest_ || (n == chunk_.size() && lines_.cut())) {
            error_ = io_error{lines_.source().path(), "", io_step::read, static_cast<int>(longest_),
                              refusal::word_too_long};
            error_->item = count_;
            close();
            return std::nullopt;
        }
        chunk_.remove_prefix(n);
        return word;
    }
}

}  // namespace files
