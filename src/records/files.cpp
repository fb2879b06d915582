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
        case io_step::follow:
            return "follow the link";
        case io_step::look:
            return "look for";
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

// Syncs the folder that holds the file `path`.
io_result folder_synced(std::string_view path) {
    const std::string folder = folder_of(path);
    if (const int err = sys::sync_folder(folder.c_str())) {
        return io_error{folder.empty() ? "." : folder, "", io_step::sync, err};
    }
    return std::nullopt;
}

// The failure of an open of `name`: nothing, with `missing` set, when there
// is no such file; a link there that points nowhere is a failure, never a
// missing file.
io_result failed_open(const std::string& name, int err, bool& missing) {
    std::string target;
    if (err != ENOENT) {
        return io_error{name, "", io_step::open, err};
    }
    if (sys::read_link(name.c_str(), target) == 0) {
        return io_error{name, target, io_step::follow, ENOENT};
    }
    missing = true;
    return std::nullopt;
}

}  // namespace

std::string io_error::message() const {
    std::string text = "cannot ";
    text += step_verb(step);
    text += ' ';
    if (file == ".") {
        text += "the working folder";
    } else if (!file.empty() && sys::path_separators.find(file.back()) != std::string::npos) {
        text += "the folder " + file;
    } else {
        text += file;
    }
    if (step == io_step::follow) {
        text += " to " + through;
    } else if (!through.empty()) {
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
        error_ = failed_open(name_, err, missing_);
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

// --- line_append --------------------------------------------------------

line_append::line_append(const char* name, std::optional<std::int64_t> old_size)
    : name_(name), redo_(old_size.has_value()), old_size_(old_size.value_or(0)) {
    if (const int err = sys::open_append(name, file_)) {
        error_ = failed_open(name_, err, missing_);
        return;
    }
    if (const int err = redo_ ? 0 : sys::size(file_, old_size_)) {
        error_ = io_error{name_, "", io_step::read, err};
    }
}

line_append::~line_append() {
    if (file_.is_open()) {
        (void)sys::close(file_);
    }
}

std::optional<std::string> line_append::text_of(std::string_view line, std::string_view line_end) {
    // A last line without its line break would merge with the new one.
    char last = '\n';
    if (old_size_ > 0) {
        std::size_t got = 0;
        const int err = sys::read_at(file_, old_size_ - 1, &last, 1, got);
        if (err != 0 || got != 1) {
            error_ = io_error{name_, "", io_step::read, err != 0 ? err : EIO};
            return std::nullopt;
        }
    }
    std::string text;
    if (last != '\n') {
        text += line_end;
    }
    append_with_line_ends(line, line_end, text);
    return text;
}

bool line_append::fits(std::string_view line) {
    if (error_ || missing_) {
        return !error_ && old_size_ == 0;
    }
    std::int64_t size = 0;
    if (const int err = sys::size(file_, size)) {
        error_ = io_error{name_, "", io_step::read, err};
        return false;
    }
    if (size < old_size_) {
        return false;
    }
    const std::optional<std::string> lf = text_of(line, "\n");
    const std::optional<std::string> crlf = text_of(line, "\r\n");
    const auto tail = static_cast<std::size_t>(size - old_size_);
    if (!lf || !crlf || tail > crlf->size()) {
        return false;
    }
    std::string held(tail, '\0');
    std::size_t got = 0;
    if (const int err = sys::read_at(file_, old_size_, held.data(), held.size(), got)) {
        error_ = io_error{name_, "", io_step::read, err};
        return false;
    }
    return got == held.size() && (lf->starts_with(held) || crlf->starts_with(held));
}

io_error line_append::give_up(io_step step, int code) {
    // The file goes back to what it was: one this append created is removed
    // again (once closed: Windows cannot remove an open file), and one that
    // was there is cut back to its old size, taking back whatever part of
    // the line reached it.
    if (created_) {
        (void)sys::close(file_);
        as_before_ = sys::remove(name_.c_str()) == 0;
    } else {
        as_before_ = sys::truncate(file_, old_size_) == 0 && sys::sync(file_) == 0;
        (void)sys::close(file_);
    }
    return io_error{name_, "", step, code};
}

io_result line_append::write(std::string_view line) {
    if (error_) {
        return error_;
    }
    if (missing_) {
        if (old_size_ != 0) {
            return io_error{name_, "", io_step::open, ENOENT};
        }
        if (const int err = sys::create_new(name_.c_str(), true, file_)) {
            return io_error{name_, "", io_step::open, err};
        }
        missing_ = false;
        created_ = true;
    }
    const std::optional<std::string> text = text_of(line, sys::line_end);
    if (!text) {
        return give_up(io_step::read, error_->code);
    }
    // A second try finds what the first left after the old size.
    std::int64_t size = old_size_;
    if (const int err = redo_ ? sys::size(file_, size) : 0) {
        return give_up(io_step::read, err);
    }
    if (const int err = size > old_size_ ? sys::truncate(file_, old_size_) : 0) {
        return give_up(io_step::write, err);
    }
    if (const int err = write_all(file_, *text)) {
        return give_up(io_step::write, err);
    }
    if (const int err = sys::sync(file_)) {
        return give_up(io_step::sync, err);
    }
    // From here on the file holds the whole line.
    as_before_ = false;
    if (const int err = sys::close(file_)) {
        return io_error{name_, "", io_step::close, err};
    }
    return created_ ? folder_synced(name_) : std::nullopt;
}

io_result append_line(const char* name, std::string_view line) {
    line_append append(name);
    if (append.error()) {
        return append.error();
    }
    return append.write(line);
}

// --- whole files ---------------------------------------------------------

io_result create_file(const char* name, std::string_view content, bool& whole_left) {
    whole_left = false;
    sys::file f;
    if (const int err = sys::create_new(name, false, f)) {
        return io_error{name, "", io_step::open, err};
    }
    bool whole = false;
    const auto give_up = [&](io_step step, int code) {
        if (f.is_open()) {
            (void)sys::close(f);
        }
        whole_left = whole && sys::remove(name) != 0;
        return io_error{name, "", step, code};
    };
    if (const int err = write_all(f, content)) {
        return give_up(io_step::write, err);
    }
    whole = true;
    if (const int err = sys::sync(f)) {
        return give_up(io_step::sync, err);
    }
    if (const int err = sys::close(f)) {
        return give_up(io_step::close, err);
    }
    if (io_result err = folder_synced(name)) {
        whole_left = sys::remove(name) != 0;
        return err;
    }
    return std::nullopt;
}

io_result remove_file(const char* name) {
    if (const int err = sys::remove(name); err != 0 && err != ENOENT) {
        return io_error{name, "", io_step::remove, err};
    }
    return folder_synced(name);
}

std::string folder_of(std::string_view path) {
    const std::size_t last = path.find_last_of(sys::path_separators);
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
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
    return folder_synced(target_);
}

}  // namespace records
