#include "files/replacement.h"

#include <cerrno>

#include "files/path.h"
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

io_result check_writable(open_file& f) {
    if (f.missing()) {
        return std::nullopt;
    }
    const std::string& name = f.path();
    if (f.status().read_only) {
        return io_error{name, "", io_step::write, 0,
                        f.status().no_access ? refusal::no_access : refusal::read_only};
    }
    char head[4];
    std::size_t got = 0;
    if (const int err = read_head(f.file(), head, sizeof head, got)) {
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
    return std::nullopt;
}

io_result check_writable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        open_file f;
        if (io_result err = f.open(name, sys::open_mode::read, links::trusted)) {
            return err;
        }
        if (io_result err = check_writable(f)) {
            return err;
        }
    }
    return std::nullopt;
}

replacement::replacement(const open_file& target, const char* temp, bool owner_only)
    : target_(target.path()),
      folder_(target.folder()),
      name_(target.name()),
      status_(target.status()),
      replaces_(!target.missing()),
      temp_(std::string(temp).substr(folder_of(temp).size())) {
    if (!folder_) {
        error_ = io_error{target_, "", io_step::open, ENOENT};
        return;
    }
    if (replaces_ && status_.read_only) {
        // The rename would replace it all the same on POSIX systems.
        error_ = io_error{target_, "", io_step::write, 0,
                          status_.no_access ? refusal::no_access : refusal::read_only};
        return;
    }
    // A temporary left by an interrupted run, or anything else under its
    // name, is removed rather than opened: its content must never reach a
    // data file, and a link there must not lead the new content elsewhere.
    if (const int err = sys::remove_in(*folder_, temp_.c_str()); err != 0 && err != ENOENT) {
        fail(io_step::remove, err);
        return;
    }
    sys::file_status made;
    const std::uint32_t mode = replaces_ || owner_only ? 0600 : 0666;
    if (const int err =
            sys::open_in(*folder_, temp_.c_str(), sys::open_mode::create, mode, file_, made)) {
        fail(io_step::write, err);  // the write of the replacement could not begin
        error_->missing = true;
        return;
    }
    if (const int err = replaces_ && !owner_only ? sys::take_status(file_, status_) : 0) {
        fail(io_step::write, err);
        return;
    }
    buffer_.reserve(write_batch);
}

replacement::~replacement() {
    if (file_.is_open()) {
        (void)sys::close(file_);
    }
    if (!committed_ && folder_) {
        (void)sys::remove_in(*folder_, temp_.c_str());
    }
}

void replacement::fail(io_step step, int code) {
    error_ = io_error{target_, folder_->path + temp_, step, code};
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
        fail(io_step::close, err);
        return error_;
    }
    // The name must still stand for the file that was read, or for nothing
    // when there was none: a file put in its place since, or a link, is
    // left as it is.
    sys::file_status now;
    const int look = sys::status_in(*folder_, name_.c_str(), now);
    if (look != 0 && (replaces_ || look != ENOENT)) {
        fail(io_step::look, look);
        return error_;
    }
    if (replaces_ ? !now.same_file(status_) : look == 0) {
        error_ = io_error{target_, "", io_step::rename, 0, refusal::changed};
        return error_;
    }
    if (const int err = sys::rename_in(*folder_, temp_.c_str(), name_.c_str())) {
        fail(io_step::rename, err);
        return error_;
    }
    committed_ = true;
    return folder_synced(*folder_, target_);
}

io_result replace_private(const char* target, const char* temp, std::string_view lines) {
    open_file old;
    if (io_result err = old.open(target, sys::open_mode::read, links::trusted)) {
        return err;
    }
    replacement file(old, temp, true);
    old.close();  // Windows replaces no file that is open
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
