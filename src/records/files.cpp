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

// Makes the entry of the file `path` in its folder durable.
io_result folder_synced(std::string_view path) {
    const std::string folder = folder_of(path);
    if (const int err = sys::sync_folder(folder.c_str())) {
        return io_error{std::string(path), folder.empty() ? "." : folder, io_step::sync, err};
    }
    return std::nullopt;
}

// Reads up to `size` bytes from the start of an open file into `to`, fewer
// only at its end; 0 or the error.
int read_head(sys::file f, char* to, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        std::size_t n = 0;
        if (const int err = sys::read(f, to + got, size - got, n)) {
            return err;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return 0;
}

// A folder as a line names it.
std::string folder_name(const std::string& folder) {
    return folder == "." ? "the working folder" : "the folder " + folder;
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
    switch (refused) {
        case refusal::utf16:
        case refusal::utf32:
            return file + " is saved as " + (refused == refusal::utf16 ? "UTF-16" : "UTF-32") +
                   "; save it as UTF-8 or ANSI text";
        case refusal::read_only:
            return file + " is read-only; nothing was changed";
        case refusal::none:
            break;
    }
    const auto is_folder = [](const std::string& name) {
        return name == "." ||
               (!name.empty() && sys::path_separators.find(name.back()) != std::string::npos);
    };
    std::string text = "cannot ";
    if (step == io_step::sync && is_folder(through)) {
        // The sync of the folder entry of a file just created or replaced.
        text += "sync " + folder_name(through) + " for " + file;
    } else if (missing && through.empty()) {
        text += "create " + file;
    } else {
        text += step_verb(step);
        text += ' ';
        if (step == io_step::lock) {
            text += "the data files";
        } else if (is_folder(file)) {
            text += folder_name(file);
        } else {
            text += file;
        }
        if (step == io_step::follow) {
            text += " to " + through;
        } else if (!through.empty()) {
            text += (missing ? " (cannot create " : " (through ") + through + ")";
        }
    }
    text += ": ";
    text += std::strerror(code);
    return text;
}

text_mark mark_of(std::string_view head) {
    const auto starts = [&](std::string_view mark) { return head.starts_with(mark); };
    using std::string_view_literals::operator""sv;
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) {
        return text_mark::utf32;
    }
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) {
        return text_mark::utf16;
    }
    return starts(utf8_mark) ? text_mark::utf8 : text_mark::none;
}

io_result check_writable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        sys::file_status status;
        if (const int err = sys::status_of(name, status)) {
            if (err == ENOENT) {
                continue;
            }
            return io_error{name, "", io_step::read, err};
        }
        if (!status.regular) {
            continue;
        }
        if (status.read_only) {
            return io_error{name, "", io_step::write, 0, refusal::read_only};
        }
        sys::file f;
        if (const int err = sys::open_read(name, f)) {
            return io_error{name, "", io_step::open, err};
        }
        char head[4];
        std::size_t got = 0;
        const int err = read_head(f, head, sizeof head, got);
        (void)sys::close(f);  // only read from: nothing to lose
        if (err != 0) {
            return io_error{name, "", io_step::read, err};
        }
        switch (mark_of(std::string_view(head, got))) {
            case text_mark::utf16:
                return io_error{name, "", io_step::write, 0, refusal::utf16};
            case text_mark::utf32:
                return io_error{name, "", io_step::write, 0, refusal::utf32};
            case text_mark::none:
            case text_mark::utf8:
                break;
        }
    }
    return std::nullopt;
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

bool line_reader::read_more() {
    std::size_t got = 0;
    if (const int err = sys::read(file_, buffer_.data() + end_, buffer_.size() - end_, got)) {
        error_ = io_error{name_, "", io_step::read, err};
        return false;
    }
    end_ += got;
    return got != 0;
}

void line_reader::read_mark() {
    // The longest mark has four bytes, which a short read may not bring in
    // one go.
    while (end_ < 4 && !at_end_) {
        at_end_ = !read_more();
    }
    if (error_) {
        return;
    }
    mark_ = mark_of(std::string_view(buffer_.data(), end_));
    if (mark_ == text_mark::utf8) {
        begin_ = utf8_mark.size();
    } else if (mark_ == text_mark::utf16 || mark_ == text_mark::utf32) {
        error_ = io_error{name_, "", io_step::read, 0,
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
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (true) {
        if (const std::size_t lines = complete_lines(); lines != 0) {
            begin_ = lines;
            return {buffer_.data(), begin_};
        }
        if (at_end_) {
            break;
        }
        if (end_ == buffer_.size()) {
            buffer_.resize(buffer_.size() * 2);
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
    // A last line without its line end would merge with the new one; a file
    // that holds only a UTF-8 mark has no line yet.
    const auto mark_size = static_cast<std::int64_t>(utf8_mark.size());
    const std::int64_t from = old_size_ == mark_size ? 0 : old_size_ - 1;
    std::string tail(old_size_ > 0 ? static_cast<std::size_t>(old_size_ - from) : 0, '\0');
    if (!tail.empty()) {
        std::size_t got = 0;
        const int err = sys::read_at(file_, from, tail.data(), tail.size(), got);
        if (err != 0 || got != tail.size()) {
            error_ = io_error{name_, "", io_step::read, err != 0 ? err : EIO};
            return std::nullopt;
        }
    }
    std::string text;
    if (!tail.empty() && !is_line_end(tail.back()) && tail != utf8_mark) {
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
    // A file this append created is not there any more.
    return io_error{name_, "", step, code, refusal::none, created_ && as_before_};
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
            return io_error{name_, "", io_step::open, err, refusal::none, true};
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
    sys::file_status status;
    const int unknown = sys::status_of(target, status);
    if (unknown != 0 && unknown != ENOENT) {
        error_ = io_error{target_, "", io_step::read, unknown};
        return;
    }
    const bool replaces = unknown == 0;
    if (replaces && status.read_only) {
        // The rename would replace it all the same on POSIX systems.
        error_ = io_error{target_, "", io_step::write, 0, refusal::read_only};
        return;
    }
    if (const int err = sys::create_new(temp, false, file_, replaces)) {
        fail(io_step::write, err);
        error_->missing = true;
        return;
    }
    if (const int err = replaces ? sys::take_status(file_, status) : 0) {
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
