#include "files/replacement.h"

#include <cerrno>

#include "files/steps.h"
#include "files/text.h"

namespace files {
namespace {

// How much text a replacement gathers before writing it out: a big file must
// not cost a system call per line.
constexpr std::size_t write_batch = std::size_t{64} * 1024;

}  // namespace

using steps::folder_synced;
using steps::read_head;
using steps::write_all;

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
            return io_error{name, "", io_step::write, 0,
                            status.no_access ? refusal::no_access : refusal::read_only};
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

replacement::replacement(const char* target, const char* temp, bool owner_only)
    : target_(target), temp_(temp) {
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
        error_ = io_error{target_, "", io_step::write, 0,
                          status.no_access ? refusal::no_access : refusal::read_only};
        return;
    }
    if (const int err = sys::create_new(temp, false, file_, replaces || owner_only)) {
        fail(io_step::write, err);
        error_->missing = true;
        return;
    }
    if (const int err = replaces && !owner_only ? sys::take_status(file_, status) : 0) {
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

io_result replace_private(const char* target, const char* temp, std::string_view lines) {
    replacement file(target, temp, true);
    std::size_t from = 0;
    for (std::size_t end = lines.find('\n'); end != std::string_view::npos;
         from = end + 1, end = lines.find('\n', from)) {
        file.write(lines.substr(from, end - from));
        file.write(sys::line_end);
    }
    file.write(lines.substr(from));
    return file.commit();
}

}  // namespace files
