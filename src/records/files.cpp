// POSIX implementation of the file layer.

#include "records/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace records {
namespace {

io_error error_of(std::string_view file, io_step step) {
    return io_error{std::string(file), step, errno};
}

// Writes all of `text`, going on after short writes.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Syncs the working folder, so that a new or renamed entry in it lasts.
io_result sync_folder() {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return error_of(".", io_step::open);
    }
    io_result result;
    if (::fsync(fd) != 0) {
        result = error_of(".", io_step::sync);
    }
    ::close(fd);
    return result;
}

}  // namespace

int line_reader::open_file(const char* name) {
    return ::open(name, O_RDONLY | O_CLOEXEC);
}

void line_reader::close_file(int fd) {
    ::close(fd);
}

std::optional<std::size_t> line_reader::read_more() {
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            const std::size_t from = end_;
            end_ += static_cast<std::size_t>(n);
            return from;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error_ = error_of(name_, io_step::read);
        }
        return std::nullopt;
    }
}

io_result append_line(const char* name, std::string_view line) {
    bool created = false;
    int fd = ::open(name, O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = true;
    }
    if (fd < 0) {
        return error_of(name, io_step::open);
    }
    struct stat st {};
    // After a failure the file is as it was: a file this call created is
    // removed again, and one that was there is cut back to its old length,
    // taking back whatever part of the line reached it.
    const auto give_up = [&](io_step step, bool wrote) {
        io_error err = error_of(name, step);
        if (created) {
            ::unlink(name);
        } else if (wrote && ::ftruncate(fd, st.st_size) == 0) {
            ::fsync(fd);
        }
        ::close(fd);
        return err;
    };
    if (::fstat(fd, &st) != 0) {
        return give_up(io_step::read, false);
    }
    // A last line without its line break would merge with the new one.
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) {
        return give_up(io_step::read, false);
    }
    std::string text;
    if (last != '\n') {
        text += '\n';
    }
    text += line;

    if (!write_all(fd, text)) {
        return give_up(io_step::write, true);
    }
    if (::fsync(fd) != 0) {
        return give_up(io_step::sync, true);
    }
    if (::close(fd) != 0) {
        return error_of(name, io_step::close);
    }
    if (created) {
        return sync_folder();
    }
    return std::nullopt;
}

replacement::replacement(const char* target, const char* temp) : target_(target), temp_(temp) {
    // A temporary left by an interrupted run, or anything else under its
    // name, is removed rather than opened: its content must never reach a
    // data file, and a link there must not lead the new content elsewhere.
    if (::unlink(temp) != 0 && errno != ENOENT) {
        error_ = error_of(temp_, io_step::remove);
        return;
    }
    fd_ = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = error_of(temp_, io_step::open);
        return;
    }
    buffer_ = batch_buffer();
}

replacement::~replacement() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        ::unlink(temp_.c_str());
    }
}

void replacement::write(std::string_view text) {
    if (error_) {
        return;
    }
    if (buffer_.size() + text.size() > io_batch) {
        flush();
        if (text.size() >= io_batch) {
            if (!error_ && !write_all(fd_, text)) {
                error_ = error_of(temp_, io_step::write);
            }
            return;
        }
    }
    buffer_ += text;
}

void replacement::flush() {
    if (!error_ && !write_all(fd_, buffer_)) {
        error_ = error_of(temp_, io_step::write);
    }
    buffer_.clear();
}

io_result replacement::commit() {
    flush();
    if (error_) {
        return error_;
    }
    if (::fsync(fd_) != 0) {
        error_ = error_of(temp_, io_step::sync);
        return error_;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error_ = error_of(temp_, io_step::close);
        return error_;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = error_of(target_, io_step::rename);
        return error_;
    }
    committed_ = true;
    return sync_folder();
}

}  // namespace records
