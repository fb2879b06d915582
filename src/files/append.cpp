#include "files/append.h"

#include <algorithm>
#include <cerrno>

#include "files/path.h"
#include "files/steps.h"
#include "files/text.h"

namespace files {

using steps::folder_synced;
using steps::write_all;

line_append::line_append(const char* name, std::optional<std::int64_t> old_size)
    : redo_(old_size.has_value()), old_size_(old_size.value_or(0)) {
    error_ = file_.open(name, sys::open_mode::append, links::trusted);
    missing_ = file_.missing();
    if (const int err = redo_ || !file_.is_open() ? 0 : sys::size(file_.file(), old_size_)) {
        error_ = io_error{file_.path(), "", io_step::read, err};
    }
    size_ = old_size_;
    if (!redo_ && file_.is_open() && !error_) {
        leave_out_nul_tail();
    }
}

void line_append::leave_out_nul_tail() {
    // Such a tail is at most the few blocks an append covers.
    constexpr std::int64_t looked_at = std::int64_t{64} * 1024;
    const std::int64_t from = std::max<std::int64_t>(0, old_size_ - looked_at);
    std::string tail(static_cast<std::size_t>(old_size_ - from), '\0');
    if (tail.empty()) {
        return;
    }
    std::size_t got = 0;
    const int err = sys::read_at(file_.file(), from, tail.data(), tail.size(), got);
    if (err != 0 || got != tail.size()) {
        error_ = io_error{file_.path(), "", io_step::read, err != 0 ? err : EIO};
        return;
    }
    const std::size_t last = tail.find_last_not_of('\0');
    if (last == std::string::npos) {
        if (from == 0) {
            old_size_ = 0;  // nothing but NUL bytes: no line at all
        }
    } else if (last + 1 < tail.size() && is_line_end(tail[last])) {
        old_size_ = from + static_cast<std::int64_t>(last) + 1;
    }
}

line_append::~line_append() = default;

std::optional<std::string> line_append::text_of(std::string_view line, std::string_view line_end) {
    // A last line without its line end would merge with the new one; a file
    // that holds only a UTF-8 mark has no line yet.
    const auto mark_size = static_cast<std::int64_t>(utf8_mark.size());
    const std::int64_t from = old_size_ == mark_size ? 0 : old_size_ - 1;
    std::string tail(old_size_ > 0 ? static_cast<std::size_t>(old_size_ - from) : 0, '\0');
    if (!tail.empty()) {
        std::size_t got = 0;
        const int err = sys::read_at(file_.file(), from, tail.data(), tail.size(), got);
        if (err != 0 || got != tail.size()) {
            error_ = io_error{file_.path(), "", io_step::read, err != 0 ? err : EIO};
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
    if (const int err = sys::size(file_.file(), size)) {
        error_ = io_error{file_.path(), "", io_step::read, err};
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
    if (const int err = sys::read_at(file_.file(), old_size_, held.data(), held.size(), got)) {
        error_ = io_error{file_.path(), "", io_step::read, err};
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
        file_.close();
        as_before_ = sys::remove_in(*file_.folder(), file_.name().c_str()) == 0;
    } else {
        as_before_ = sys::truncate(file_.file(), old_size_) == 0 && sys::sync(file_.file()) == 0;
        file_.close();
    }
    // A file this append created is not there any more.
    return io_error{file_.path(), "", step, code, refusal::none, created_ && as_before_};
}

io_result line_append::write(std::string_view line) {
    if (error_) {
        return error_;
    }
    if (missing_) {
        if (old_size_ != 0) {
            return io_error{file_.path(), "", io_step::open, ENOENT};
        }
        const std::string path = file_.path();
        if (io_result err = file_.open(path, sys::open_mode::create_append, links::never)) {
            err->missing = err->refused == refusal::none;
            return err;
        }
        missing_ = false;
        created_ = true;
    }
    const std::optional<std::string> text = text_of(line, sys::line_end);
    if (!text) {
        return give_up(io_step::read, error_->code);
    }
    // A second try finds what the first left after the old size.
    std::int64_t size = size_;
    sys::file& f = file_.file();
    if (const int err = redo_ ? sys::size(f, size) : 0) {
        return give_up(io_step::read, err);
    }
    if (const int err = size > old_size_ ? sys::truncate(f, old_size_) : 0) {
        return give_up(io_step::write, err);
    }
    if (const int err = write_all(f, *text)) {
        return give_up(io_step::write, err);
    }
    if (const int err = sys::sync(f)) {
        return give_up(io_step::sync, err);
    }
    // From here on the file holds the whole line.
    as_before_ = false;
    if (const int err = sys::close(f)) {
        return io_error{file_.path(), "", io_step::close, err};
    }
    return created_ ? folder_synced(*file_.folder(), file_.path()) : std::nullopt;
}

io_result append_line(const char* name, std::string_view line) {
    line_append append(name);
    if (append.error()) {
        return append.error();
    }
    return append.write(line);
}

io_result create_file(const char* name, std::string_view content) {
    open_file made;
    if (io_result err = made.open(name, sys::open_mode::create, links::never)) {
        return err;
    }
    sys::file& f = made.file();
    bool whole = false;
    // A file that could not be made whole goes again, and its folder is
    // synced, so that nothing of it stays, not even after a crash.
    const auto removed = [&] {
        made.close();
        if (sys::remove_in(*made.folder(), made.name().c_str()) != 0) {
            return false;
        }
        (void)folder_synced(*made.folder(), name);
        return true;
    };
    const auto give_up = [&](io_step step, int code) {
        const bool gone = removed();
        io_error err{name, "", step, code};
        err.whole_left = whole && !gone;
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
    if (io_result err = folder_synced(*made.folder(), name)) {
        err->whole_left = !removed();
        return err;
    }
    return std::nullopt;
}

namespace {

// Removes the name `name`, if it is there; the folder it was in is `dir`.
io_result removed(const char* name, shared_folder& dir) {
    const std::string folder = folder_of(name);
    if (io_result err = open_folder(folder, dir)) {
        return err;
    }
    const std::string base = std::string(name).substr(folder.size());
    if (const int err = sys::remove_in(*dir, base.c_str()); err != 0 && err != ENOENT) {
        return io_error{name, "", io_step::remove, err};
    }
    return std::nullopt;
}

}  // namespace

io_result remove_file(const char* name) {
    shared_folder dir;
    if (io_result err = removed(name, dir)) {
        return err;
    }
    return folder_synced(*dir, name);
}

io_result discard_file(const char* name) {
    shared_folder dir;
    return removed(name, dir);
}

}  // namespace files
