// What kind of file system holds a folder, on POSIX systems.

#include <cerrno>

#include "files/inspect.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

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
