// Windows implementation of the file layer.
//
// Data files are text files with CRLF line endings, as the other console
// programs at the desk write them. Reads turn each "\r\n" into "\n" (a file
// with bare "\n" endings reads the same) and writes turn each "\n" into
// "\r\n", so the rest of the system sees "\n" only. Files are opened in
// binary mode and translated here, not by the C runtime's text mode, so that
// chunk boundaries and cut-back lengths are byte-exact.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "records/files.h"

namespace records {
namespace {

// Large enough that a scan of a big file costs few system calls, small
// enough to stay in the cache.
constexpr std::size_t chunk_size = std::size_t{128} * 1024;

constexpr int read_flags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
constexpr int append_flags = _O_RDWR | _O_APPEND | _O_BINARY | _O_NOINHERIT;
constexpr int create_flags = _O_CREAT | _O_EXCL;
constexpr int new_file_mode = _S_IREAD | _S_IWRITE;

// The errno value closest to a Windows error code, so that every failure
// reads the same way in io_error::message().
int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

io_error error_of(std::string_view file, io_step step) {
    return io_error{std::string(file), step, errno};
}

io_error windows_error_of(std::string_view file, io_step step) {
    return io_error{std::string(file), step, errno_of(::GetLastError())};
}

// The Windows handle under a C runtime descriptor, which the runtime gives
// as an integer.
HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

// The C runtime reads and writes at most INT_MAX bytes a call.
unsigned int io_size(std::size_t n) {
    return static_cast<unsigned int>(n < INT_MAX ? n : INT_MAX);
}

// Writes all of `text`, going on after short writes.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const int n = ::_write(fd, text.data(), io_size(text.size()));
        if (n < 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends `text` to `out` with each "\n" written as "\r\n".
void append_crlf(std::string_view text, std::string& out) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            out += text;
            return;
        }
        out += text.substr(0, nl);
        out += "\r\n";
        text.remove_prefix(nl + 1);
    }
}

// Turns each "\r\n" among the bytes [from, to) of `buf` into "\n", moving
// the bytes after it forward, and returns the new end. A '\r' just before
// `from` ended the previous read and was left as it stood, since the byte
// after it was not known yet; it joins a '\n' at `from`.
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

}  // namespace

int line_reader::open_file(const char* name) {
    return ::_open(name, read_flags);
}

void line_reader::close_file(int fd) {
    ::_close(fd);
}

std::optional<std::size_t> line_reader::read_more() {
    const int n = ::_read(fd_, buffer_.data() + end_, io_size(buffer_.size() - end_));
    if (n <= 0) {
        if (n < 0) {
            error_ = error_of(name_, io_step::read);
        }
        return std::nullopt;
    }
    // A '\r' that ended the previous read may turn into this read's first
    // line break, so the search starts there.
    const std::size_t from = end_ > 0 && buffer_[end_ - 1] == '\r' ? end_ - 1 : end_;
    end_ = crlf_to_lf(buffer_, end_, end_ + static_cast<std::size_t>(n));
    return from;
}

io_result append_line(const char* name, std::string_view line) {
    bool created = false;
    int fd = ::_open(name, append_flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::_open(name, append_flags | create_flags, new_file_mode);
        created = true;
    }
    if (fd < 0) {
        return error_of(name, io_step::open);
    }
    const __int64 size = ::_lseeki64(fd, 0, SEEK_END);
    // A last line without its line break would merge with the new one.
    char last = '\n';
    if (size < 0 ||
        (size > 0 && (::_lseeki64(fd, size - 1, SEEK_SET) < 0 || ::_read(fd, &last, 1) != 1))) {
        const io_error err = error_of(name, io_step::read);
        ::_close(fd);
        if (created) {
            ::_unlink(name);
        }
        return err;
    }
    std::string text;
    if (last != '\n') {
        text += "\r\n";
    }
    append_crlf(line, text);

    const bool written = write_all(fd, text);
    const HANDLE file = handle_of(fd);
    if (!written || ::FlushFileBuffers(file) == 0) {
        const io_error err =
            written ? windows_error_of(name, io_step::sync) : error_of(name, io_step::write);
        // Take back whatever part of the line reached the file; a file
        // this call created is removed again (once closed: Windows cannot
        // remove an open file).
        LARGE_INTEGER old_end;
        old_end.QuadPart = size;
        if (!created && ::SetFilePointerEx(file, old_end, nullptr, FILE_BEGIN) != 0 &&
            ::SetEndOfFile(file) != 0) {
            ::FlushFileBuffers(file);
        }
        ::_close(fd);
        if (created) {
            ::_unlink(name);
        }
        return err;
    }
    if (::_close(fd) != 0) {
        return error_of(name, io_step::close);
    }
    // The new entry of a created file needs no folder sync here: the file
    // system records it with the file's own flush.
    return std::nullopt;
}

replacement::replacement(const char* target, const char* temp) : target_(target), temp_(temp) {
    // A temporary left by an interrupted run, or anything else under its
    // name, is removed rather than opened: its content must never reach a
    // data file.
    if (::_unlink(temp) != 0 && errno != ENOENT) {
        error_ = error_of(temp_, io_step::remove);
        return;
    }
    fd_ = ::_open(temp, _O_WRONLY | _O_BINARY | _O_NOINHERIT | create_flags, new_file_mode);
    if (fd_ < 0) {
        error_ = error_of(temp_, io_step::open);
        return;
    }
    buffer_.reserve(chunk_size + chunk_size / 4);
}

replacement::~replacement() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
    if (!committed_) {
        ::_unlink(temp_.c_str());
    }
}

void replacement::write(std::string_view text) {
    if (error_) {
        return;
    }
    // Line by line, so that the buffer is written out whenever it fills and
    // never holds more than a chunk and one line.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
        append_crlf(text.substr(0, n), buffer_);
        text.remove_prefix(n);
        if (buffer_.size() >= chunk_size) {
            flush();
            if (error_) {
                return;
            }
        }
    }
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
    if (::FlushFileBuffers(handle_of(fd_)) == 0) {
        error_ = windows_error_of(temp_, io_step::sync);
        return error_;
    }
    // A file that is still open can be neither removed nor replaced here:
    // the temporary is closed first, and the caller has closed the target.
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) {
        error_ = error_of(temp_, io_step::close);
        return error_;
    }
    const std::wstring from(temp_.begin(), temp_.end());
    const std::wstring to(target_.begin(), target_.end());
    // The write-through flag returns only once the new name is on the disk,
    // which takes the place of the folder sync of other systems.
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error_ = windows_error_of(target_, io_step::rename);
        return error_;
    }
    committed_ = true;
    return std::nullopt;
}

}  // namespace records
