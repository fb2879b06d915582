#include "files/append.h"

#include <algorithm>
#include <cerrno>

#include "files/steps.h"
#include "files/text.h"

namespace files {

using steps::failed_open;
using steps::folder_synced;
using steps::write_all;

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
    // A crash may leave the file's new size on the disk without its data:
    // NUL bytes where the text, or the rest of it, was to go.
    const std::string_view part =
        std::string_view(held).substr(0, std::min(held.find('\0'), held.size()));
    return got == held.size() && held.find_first_not_of('\0', part.size()) == std::string::npos &&
           (lf->starts_with(part) || crlf->starts_with(part));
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

io_result create_file(const char* name, std::string_view content) {
    sys::file f;
    if (const int err = sys::create_new(name, false, f)) {
        return io_error{name, "", io_step::open, err};
    }
    bool whole = false;
    // A file that could not be made whole goes again, and its folder is
    // synced, so that nothing of it stays, not even after a crash.
    const auto give_up = [&](io_step step, int code) {
        if (f.is_open()) {
            (void)sys::close(f);
        }
        const bool removed = sys::remove(name) == 0;
        if (removed) {
            (void)folder_synced(name);
        }
        io_error err{name, "", step, code};
        err.whole_left = whole && !removed;
        return err;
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
        err->whole_left = sys::remove(name) != 0;
        if (!err->whole_left) {
            (void)folder_synced(name);
        }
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

}  // namespace files
