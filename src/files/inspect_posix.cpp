// What a look at a folder's entries tells, on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/inspect.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace files::inspect {
namespace {

kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return kind::regular;
    }
    if (S_ISDIR(mode)) {
        return kind::folder;
    }
    if (S_ISLNK(mode)) {
        return kind::link;
    }
    if (S_ISFIFO(mode)) {
        return kind::fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return kind::device;
    }
    return kind::other;
}

}  // namespace

int look(const char* name, bool follow, entry& out) {
    out = entry{};
    struct stat st {};
    if ((follow ? ::stat(name, &st) : ::lstat(name, &st)) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    out.what = kind_of(st.st_mode);
    out.owner = st.st_uid;
    out.mode = st.st_mode & 07777;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.read_only = (st.st_mode & 0222) == 0;
    return 0;
}

std::int64_t this_account() {
    return ::geteuid();
}

bool may_write(const char* name) {
    return ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
}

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
        case 0xEF53UL:
            out.name = "ext4";
            break;
        case 0x58465342UL:
            out.name = "XFS";
            break;
        case 0x9123683EUL:
            out.name = "btrfs";
            break;
        case 0x01021994UL:
            out.name = "tmpfs";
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
