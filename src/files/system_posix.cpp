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

#include "files/inspect.h"
#include "files/system.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace files::sys {
namespace {

int fd_of(file f) {
    return static_cast<int>(f.id);
}

int result_of(int status) {
    return status == 0 ? 0 : errno;
}

int dir_of(const folder& dir) {
    return static_cast<int>(dir.id);
}

void take(const struct stat& st, file_status& status) {
    status.regular = S_ISREG(st.st_mode);
    status.folder = S_ISDIR(st.st_mode);
    status.pipe = S_ISFIFO(st.st_mode);
    status.device_node = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    // Without a write bit the file is read-only also for root, who could
    // write it all the same: editors treat it so, and so does the system.
    status.read_only = (st.st_mode & 0222) == 0;
    status.no_access = (st.st_mode & 0666) == 0;
    status.mode = st.st_mode & 07777;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    status.device = st.st_dev;
    status.id = st.st_ino;
}

int flags_of(open_mode mode) {
    // Never through a link under the name, never the controlling terminal,
    // never a wait for a pipe's other end or a device.
    constexpr int always = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (mode) {
        case open_mode::read:
            return always | O_RDONLY;
        case open_mode::append:
            return always | O_RDWR | O_APPEND;
        case open_mode::create:
            return always | O_WRONLY | O_CREAT | O_EXCL;
        case open_mode::create_append:
            return always | O_RDWR | O_APPEND | O_CREAT | O_EXCL;
        case open_mode::lock:
            return always | O_RDWR;
        case open_mode::create_lock:
            return always | O_RDWR | O_CREAT | O_EXCL;
    }
    return always | O_RDONLY;
}

// A link under the name, as openat() with O_NOFOLLOW reports it: ELOOP on
// Linux, EMLINK on FreeBSD, EFTYPE on NetBSD.
int as_link_error(int err) {
#if defined(EFTYPE)
    if (err == EFTYPE) {
        return ELOOP;
    }
#endif
    return err == EMLINK ? ELOOP : err;
}

}  // namespace

int native_system::read(file f, char* to, std::size_t size, std::size_t& got) {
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

int native_system::read_at(file f, std::int64_t offset, char* to, std::size_t size,
                           std::size_t& got) {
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

int native_system::write(file f, std::string_view text, std::size_t& wrote) {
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

int native_system::size(file f, std::int64_t& bytes) {
    struct stat st {};
    if (::fstat(fd_of(f), &st) != 0) {
        return errno;
    }
    bytes = st.st_size;
    return 0;
}

int native_system::truncate(file f, std::int64_t bytes) {
    return result_of(::ftruncate(fd_of(f), static_cast<off_t>(bytes)));
}

int native_system::sync(file f) {
    return result_of(::fsync(fd_of(f)));
}

int native_system::close(file& f) {
    const int fd = fd_of(f);
    f.id = -1;
    // The descriptor is freed even when close reports an error, so it is
    // never closed twice.
    return result_of(::close(fd));
}

int native_system::take_status(file f, const file_status& status) {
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
    // Only the permission bits: a rewritten file never runs as its owner or
    // group, whatever its last content did.
    return result_of(::fchmod(fd_of(f), static_cast<mode_t>(status.mode & 0777)));
}

int native_system::lock(file f, bool wait) {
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

int native_system::open_folder(const char* path, folder& dir) {
    dir.path = path;
    // The working folder needs no descriptor of its own: the process holds
    // one.
    if (*path == '\0') {
        dir.id = AT_FDCWD;
        return 0;
    }
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    dir.id = fd;
    return 0;
}

void native_system::close_folder(folder& dir) {
    if (dir.is_open() && dir.id != AT_FDCWD) {
        (void)::close(dir_of(dir));  // only read from: nothing to lose
    }
    dir.id = -1;
}

int native_system::folder_status(const folder& dir, file_status& status) {
    struct stat st {};
    if ((dir.id == AT_FDCWD ? ::stat(".", &st) : ::fstat(dir_of(dir), &st)) != 0) {
        return errno;
    }
    take(st, status);
    return 0;
}

int native_system::open_in(const folder& dir, const char* name, open_mode mode,
                           std::uint32_t create_mode, file& f, file_status& status) {
    const bool exact = mode == open_mode::create_lock && create_mode != 0;
    const int fd = ::openat(dir_of(dir), name, flags_of(mode),
                            static_cast<mode_t>(exact || create_mode == 0 ? 0666 : create_mode));
    if (fd < 0) {
        return as_link_error(errno);
    }
    // A file this open made is removed again when it cannot be used.
    const auto given_up = [&](int err) {
        (void)::close(fd);
        if (mode == open_mode::create || mode == open_mode::create_append ||
            mode == open_mode::create_lock) {
            (void)::unlinkat(dir_of(dir), name, 0);
        }
        return err;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return given_up(errno);
    }
    // The umask takes no part in the bits of a new lock file: they are those
    // of the files it guards.
    if (exact && ::fchmod(fd, static_cast<mode_t>(create_mode & 0666)) != 0) {
        return given_up(errno);
    }
    take(st, status);
    // A file is read and written the usual way from here on; what is not a
    // file is only looked at.
    if (status.regular) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return given_up(errno);
        }
    }
    f.id = fd;
    f.append = mode == open_mode::append || mode == open_mode::create_append;
    return 0;
}

int native_system::link_in(const folder& dir, const char* name, link_status& link) {
    // Most names are no link: a readlink tells that in one call.
    char probe = 0;
    if (::readlinkat(dir_of(dir), name, &probe, 1) < 0) {
        return errno;
    }
    struct stat before {};
    if (::fstatat(dir_of(dir), name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (!S_ISLNK(before.st_mode)) {
        return EAGAIN;  // no longer a link
    }
    file_status holder;
    if (const int err = folder_status(dir, holder)) {
        return err;
    }
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t n = ::readlinkat(dir_of(dir), name, buffer.data(), buffer.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);  // the target may have been cut off
    }
    // A link is never changed, only replaced: the same link before and after
    // the read is the link whose target was read and whose owner was seen.
    struct stat after {};
    if (::fstatat(dir_of(dir), name, &after, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        return EAGAIN;
    }
    link.target = std::move(buffer);
    link.trusted = before.st_uid == ::geteuid() || before.st_uid == holder.owner;
    return 0;
}

int native_system::status_in(const folder& dir, const char* name, file_status& status) {
    struct stat st {};
    if (::fstatat(dir_of(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    take(st, status);
    return 0;
}

int native_system::rename_in(const folder& dir, const char* from, const char* to) {
    return result_of(::renameat(dir_of(dir), from, dir_of(dir), to));
}

int native_system::remove_in(const folder& dir, const char* name) {
    return result_of(::unlinkat(dir_of(dir), name, 0));
}

int native_system::sync_folder(const folder& dir) {
    if (dir.id != AT_FDCWD) {
        return result_of(::fsync(dir_of(dir)));
    }
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int err = result_of(::fsync(fd));
    (void)::close(fd);  // only read from: nothing to lose
    return err;
}

int native_system::exists(const char* name) {
    struct stat st {};
    return result_of(::lstat(name, &st));
}

int native_system::real_folder(const char* path, std::string& real) {
    const char* const name = *path == '\0' ? "." : path;
    const std::unique_ptr<char, decltype(&std::free)> found(::realpath(name, nullptr), &std::free);
    if (!found) {
        return errno;
    }
    real = found.get();
    if (real.empty() || real.back() != '/') {
        real += '/';
    }
    return 0;
}

int native_system::may_write(const folder& dir, const char* name, file f) {
    // Asked of the open file itself where the system can; where it cannot
    // (a kernel before 5.8), of the name in the folder that holds the file,
    // a link not followed: the name open_in() opened.
    if (::faccessat(fd_of(f), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    return result_of(::faccessat(dir_of(dir), name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW));
}

int native_system::hold_for_writing(const folder& /*dir*/, const char* /*name*/, file& /*held*/) {
    return 0;  // nothing another program does blocks a rename here
}

}  // namespace files::sys

namespace files::inspect {

int file_system_of(const char* folder, file_system& out) {
    out = file_system{};
#if defined(__linux__)
    struct statfs fs {};
    if (::statfs(*folder == '\0' ? "." : folder, &fs) != 0) {
        return errno;
    }
    // The magic numbers of the file systems whose locks matter here.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x65735546UL:
            out = {"FUSE", true, false};  // sshfs and the like forward no locks
            break;
        case 0x6969UL:
            out = {"NFS", true, true};
            break;
        case 0xFF534D42UL:
        case 0xFE534D42UL:
        case 0x517BUL:
            out = {"SMB", true, true};
            break;
        default:
            out.name = "a local file system";
            break;
    }
#else
    (void)folder;
    out.name = "a local file system";
#endif
    return 0;
}

}  // namespace files::inspect
