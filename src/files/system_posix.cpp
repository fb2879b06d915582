// The file primitives on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "files/system.h"

namespace files::sys {
namespace {

int fd_of(file f) {
    return static_cast<int>(f.id);
}

int opened(int fd, file& f) {
    if (fd < 0) {
        return errno;
    }
    f.id = fd;
    return 0;
}

int result_of(int status) {
    return status == 0 ? 0 : errno;
}

}  // namespace

int open_read(const char* name, file& f) {
    return opened(::open(name, O_RDONLY | O_CLOEXEC), f);
}

int open_append(const char* name, file& f) {
    return opened(::open(name, O_RDWR | O_APPEND | O_CLOEXEC), f);
}

int create_new(const char* name, bool append, file& f, bool owner_only) {
    const int flags = (append ? O_RDWR | O_APPEND : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW;
    return opened(::open(name, flags | O_CLOEXEC, owner_only ? 0600 : 0666), f);
}

int read(file f, char* to, std::size_t size, std::size_t& got) {
    while (true) {
        const ssize_t n = ::read(fd_of(f), to, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int read_at(file f, std::int64_t offset, char* to, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_of(f), to + got, size - got, static_cast<off_t>(offset));
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        got += static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

int write(file f, std::string_view text, std::size_t& wrote) {
    while (true) {
        const ssize_t n = ::write(fd_of(f), text.data(), text.size());
        if (n > 0) {
            wrote = static_cast<std::size_t>(n);
            return 0;
        }
        if (n == 0) {
            return EIO;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int size(file f, std::int64_t& bytes) {
    struct stat st {};
    if (::fstat(fd_of(f), &st) != 0) {
        return errno;
    }
    bytes = st.st_size;
    return 0;
}

int truncate(file f, std::int64_t bytes) {
    return result_of(::ftruncate(fd_of(f), static_cast<off_t>(bytes)));
}

int sync(file f) {
    return result_of(::fsync(fd_of(f)));
}

int close(file& f) {
    const int fd = fd_of(f);
    f.id = -1;
    // The descriptor is freed even when close reports an error, so it is
    // never closed twice.
    return result_of(::close(fd));
}

int status_of(const char* name, file_status& status) {
    struct stat st {};
    if (::stat(name, &st) != 0) {
        return errno;
    }
    status.regular = S_ISREG(st.st_mode);
    status.folder = S_ISDIR(st.st_mode);
    // Without a write bit the file is read-only also for root, who could
    // write it all the same: editors treat it so, and so does the system.
    status.read_only = (st.st_mode & 0222) == 0;
    status.no_access = (st.st_mode & 0666) == 0;
    status.mode = st.st_mode & 07777;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    return 0;
}

int take_status(file f, const file_status& status) {
    // Owner and group first: a change of either clears the set-user and
    // set-group bits, which the mode then puts back.
    if (status.owner >= 0 && status.group >= 0) {
        const auto owner = static_cast<uid_t>(status.owner);
        const auto group = static_cast<gid_t>(status.group);
        // Only a privileged process gives a file away; any process may give
        // it a group it belongs to.
        const auto refused = [] { return errno == EPERM || errno == EINVAL; };
        if (::fchown(fd_of(f), owner, group) != 0) {
            if (!refused()) {
                return errno;
            }
            if (::fchown(fd_of(f), static_cast<uid_t>(-1), group) != 0 && !refused()) {
                return errno;
            }
        }
    }
    return result_of(::fchmod(fd_of(f), static_cast<mode_t>(status.mode & 07777)));
}

int open_lock(const char* name, file& f) {
    return opened(::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666), f);
}

int lock(file f, bool wait) {
    // A lock of the open file description where the system has it: it
    // belongs to this opening of the file, not to the whole process, and is
    // never given back by a close of another descriptor of the same file.
    // Either kind is kept by the server on NFS.
#if defined(F_OFD_SETLK)
    const int set = wait ? F_OFD_SETLKW : F_OFD_SETLK;
#else
    const int set = wait ? F_SETLKW : F_SETLK;
#endif
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(fd_of(f), set, &whole) != 0) {
        if (errno == EINTR) {
            continue;
        }
        return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
    }
    return 0;
}

int rename(const char* from, const char* to) {
    return result_of(::rename(from, to));
}

int remove(const char* name) {
    return result_of(::unlink(name));
}

int exists(const char* name) {
    struct stat st {};
    return result_of(::lstat(name, &st));
}

int read_link(const char* name, std::string& target) {
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t n = ::readlink(name, buffer.data(), buffer.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            target = std::move(buffer);
            return 0;
        }
        buffer.resize(buffer.size() * 2);  // the target may have been cut off
    }
}

int real_path(const char* name, std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> found(::realpath(name, nullptr), &std::free);
    if (!found) {
        return errno;
    }
    path = found.get();
    return 0;
}

int sync_folder(const char* folder) {
    file entries;
    const char* const name = *folder == '\0' ? "." : folder;
    if (const int err = opened(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC), entries)) {
        return err;
    }
    const int err = sync(entries);
    (void)close(entries);  // only read from: nothing to lose
    return err;
}

int open_to_look(const char* name, file& f) {
    return opened(::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), f);
}

int hold_for_writing(const char* /*name*/, file& /*f*/) {
    return 0;
}

int identify(file f, file_kind& kind, file_id& id) {
    struct stat st {};
    if (::fstat(fd_of(f), &st) != 0) {
        return errno;
    }
    kind = S_ISREG(st.st_mode)                          ? file_kind::regular
           : S_ISDIR(st.st_mode)                        ? file_kind::folder
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? file_kind::device
           : S_ISFIFO(st.st_mode)                       ? file_kind::pipe
                                                        : file_kind::other;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

int may_write(file f, const char* name) {
    // Asked of the open file itself where the system can; by name where it
    // cannot (a kernel before 5.8).
    if (::faccessat(fd_of(f), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) {
        return errno;
    }
    return result_of(::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS));
}

}  // namespace files::sys
