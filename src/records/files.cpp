// The file layer's algorithms, the same on every system.

#include "records/files.h"

#include <cerrno>
#include <cstring>

#include "records/text.h"

namespace records {
namespace {

// How much text a replacement gathers before writing it out: a big file must
// not cost a system call per line.
constexpr std::size_t write_batch = std::size_t{64} * 1024;

// The first size of a reader's buffer: large enough that a scan of a big
// file costs few system calls, small enough to stay in the cache.
constexpr std::size_t read_chunk = std::size_t{128} * 1024;

// Whether this system's files end their lines in "\r\n", which the layer
// turns into "\n" and back.
constexpr bool crlf = sys::line_end.size() == 2;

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
            return "replace";
        case io_step::remove:
            return "remove";
        case io_step::lock:
            return "lock";
    }
    return "use";
}

// Writes all of `text`, going on after short writes; 0 or the error.
int write_all(sys::file f, std::string_view text) {
    while (!text.empty()) {
        std::size_t wrote = 0;
        if (const int err = sys::write(f, text, wrote)) {
            return err;
        }
        text.remove_prefix(wrote);
    }
    return 0;
}

io_result folder_synced() {
    if (const int err = sys::sync_folder()) {
        return io_error{".", "", io_step::sync, err};
    }
    return std::nullopt;
}

}  // namespace

std::string io_error::message() const {
    std::string text = "cannot ";
    text += step_verb(step);
    text += ' ';
    text += file == "." ? "the working folder" : file;
    if (!through.empty()) {
        text += " (through " + through + ")";
    }
    text += ": ";
    text += std::strerror(code);
    return text;
}

std::size_t crlf_to_lf(std::string& buf, std::size_t from, std::size_t to) {
    std::size_t in = from;
    if (from > 0 && buf[from - 1] == '\r' && in < to && buf[in] == '\n') {
        buf[from - 1] = '\n';
        ++in;
    }
    std::size_t out = from;
    for (; in < to; ++in) {
        if (buf[in] == '\r' && in + 1 < to && buf[in + 1] == '\n') {
            continue;
        }
        buf[out++] = buf[in];
    }
    return out;
}

void append_with_line_ends(std::string_view text, std::string_view line_end, std::string& out) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            out += text;
            return;
        }
        out += text.substr(0, nl);
        out += line_end;
        text.remove_prefix(nl + 1);
    }
}

// --- line_reader --------------------------------------------------------

line_reader::line_reader(const char* name) : name_(name) {
    if (const int err = sys::open_read(name, file_)) {
        at_end_ = true;
        if (err == ENOENT) {
            missing_ = true;
        } else {
            error_ = io_error{name_, "", io_step::open, err};
        }
        return;
    }
    buffer_.resize(read_chunk);
}

line_reader::~line_reader() {
    close();
}

void line_reader::close() {
    if (file_.is_open()) {
        (void)sys::close(file_);  // only read from: nothing to lose
    }
    at_end_ = true;
    begin_ = 0;
    end_ = 0;
}

std::optional<std::size_t> line_reader::read_more() {
    std::size_t got = 0;
    if (const int err = sys::read(file_, buffer_.data() + end_, buffer_.size() - end_, got)) {
        error_ = io_error{name_, "", io_step::read, err};
        return std::nullopt;
    }
    if (got == 0) {
        return std::nullopt;
    }
    if constexpr (crlf) {
        // A '\r' that ended the previous read may turn into this read's
        // first line break, so the search starts there.
        const std::size_t from = end_ > 0 && buffer_[end_ - 1] == '\r' ? end_ - 1 : end_;
        end_ = crlf_to_lf(buffer_, end_, end_ + got);
        return from;
    }
    const std::size_t from = end_;
    end_ += got;
    return from;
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

// --- append_line --------------------------------------------------------

io_result append_line(const char* name, std::string_view line) {
    bool created = false;
    sys::file f;
    int err = sys::open_append(name, f);
    if (err == ENOENT) {
        err = sys::create_new(name, true, f);
        created = true;
    }
    if (err != 0) {
        return io_error{name, "", io_step::open, err};
    }
    std::int64_t old_size = 0;
    // After a failure the file is as it was: a file this call created is
    // removed again (once closed: Windows cannot remove an open file), and
    // one that was there is cut back to its old length, taking back whatever
    // part of the line reached it.
    const auto give_up = [&](io_step step, int code, bool wrote) {
        if (!created && wrote && sys::truncate(f, old_size) == 0) {
            (void)sys::sync(f);
        }
        (void)sys::close(f);
        if (created) {
            (void)sys::remove(name);
        }
        return io_error{name, "", step, code};
    };
    if ((err = sys::size(f, old_size)) != 0) {
        return give_up(io_step::read, err, false);
    }
    // A last line without its line break would merge with the new one.
    char last = '\n';
    if (old_size > 0 && (err = sys::read_byte_at(f, old_size - 1, last)) != 0) {
        return give_up(io_step::read, err, false);
    }
    std::string text;
    if (last != '\n') {
        text += sys::line_end;
    }
    append_with_line_ends(line, sys::line_end, text);

    if ((err = write_all(f, text)) != 0) {
        return give_up(io_step::write, err, true);
    }
    if ((err = sys::sync(f)) != 0) {
        return give_up(io_step::sync, err, true);
    }
    if ((err = sys::close(f)) != 0) {
        return io_error{name, "", io_step::close, err};
    }
    return created ? folder_synced() : std::nullopt;
}

// --- replacement --------------------------------------------------------

replacement::replacement(const char* target, const char* temp) : target_(target), temp_(temp) {
    // A temporary left by an interrupted run, or anything else under its
    // name, is removed rather than opened: its content must never reach a
    // data file, and a link there must not lead the new content elsewhere.
    if (const int err = sys::remove(temp); err != 0 && err != ENOENT) {
        fail(io_step::write, err);
        return;
    }
    if (const int err = sys::create_new(temp, false, file_)) {
        fail(io_step::write, err);
        return;
    }
    buffer_.reserve(write_batch);
}

replacement::~replacement() {
    if (file_.is_open()) {
        (void)sys::close(file_);
    }
    if (!committed_) {
        (void)sys::remove(temp_.c_str());
    }
}

void replacement::fail(io_step step, int code) {
    error_ = io_error{target_, temp_, step, code};
}

void replacement::write(std::string_view text) {
    if (error_) {
        return;
    }
    if constexpr (!crlf) {
        if (buffer_.size() + text.size() > write_batch) {
            flush();
            if (text.size() >= write_batch) {
                // A large stretch goes out as it stands, without a copy.
                if (const int err = error_ ? 0 : write_all(file_, text)) {
                    fail(io_step::write, err);
                }
                return;
            }
        }
        buffer_ += text;
        return;
    }
    // Piece by piece, so that the translated text never overfills the batch.
    while (!text.empty() && !error_) {
        if (buffer_.size() + sys::line_end.size() > write_batch) {
            flush();
        }
        const std::size_t room = (write_batch - buffer_.size()) / sys::line_end.size();
        const std::string_view piece = text.substr(0, room);
        append_with_line_ends(piece, sys::line_end, buffer_);
        text.remove_prefix(piece.size());
    }
}

void replacement::flush() {
    if (!error_) {
        if (const int err = write_all(file_, buffer_)) {
            fail(io_step::write, err);
        }
    }
    buffer_.clear();
}

io_result replacement::commit() {
    flush();
    if (error_) {
        return error_;
    }
    if (const int err = sys::sync(file_)) {
        fail(io_step::sync, err);
        return error_;
    }
    // A file that is still open can be neither removed nor replaced on
    // Windows: the temporary is closed first, and the caller has closed the
    // target.
    if (const int err = sys::close(file_)) {
        fail(io_step::write, err);
        return error_;
    }
    if (const int err = sys::rename(temp_.c_str(), target_.c_str())) {
        fail(io_step::rename, err);
        return error_;
    }
    committed_ = true;
    return folder_synced();
}

}  // namespace records
