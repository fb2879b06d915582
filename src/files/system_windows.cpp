// The file primitives on Windows.
//
// Files are opened with every share mode, so that another desk may read,
// replace or remove a file while this one has it open, as on POSIX systems.

#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "files/system.h"

namespace files::sys {
namespace {

// The errno value closest to a Windows error code.
int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
            return EBUSY;  // another program has the file open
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

int last_error() {
    return errno_of(::GetLastError());
}

int result_of(BOOL ok) {
    return ok != 0 ? 0 : last_error();
}

HANDLE handle_of(file f) {
    return reinterpret_cast<HANDLE>(f.id);  // NOLINT(performance-no-int-to-ptr)
}

std::wstring wide(const char* name) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring text(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, name, -1, text.data(), n);
    }
    text.pop_back();  // the terminator
    return text;
}

std::string narrow(const wchar_t* text, int length) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    }
    return out;
}

// The start of a reparse point's data, as FSCTL_GET_REPARSE_POINT returns it,
// for the two kinds that are links: a symbolic link (whose names follow a
// word of flags) and a junction (whose names follow at once).
struct reparse_head {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
};

int open_file(const char* name, DWORD access, DWORD disposition, bool append, file& f) {
    const HANDLE h = ::CreateFileW(wide(name).c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    f.id = reinterpret_cast<std::intptr_t>(h);
    f.append = append;
    return 0;
}

// ReadFile and WriteFile move at most this much a call.
DWORD io_size(std::size_t n) {
    return static_cast<DWORD>(n < INT_MAX ? n : INT_MAX);
}

}  // namespace

int open_read(const char* name, file& f) {
    return open_file(name, GENERIC_READ, OPEN_EXISTING, false, f);
}

int open_append(const char* name, file& f) {
    return open_file(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true, f);
}

int create_new(const char* name, bool append, file& f, bool /*owner_only*/) {
    // A new file takes its access rights from the folder, as every file
    // there does.
    return open_file(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, append, f);
}

int read(file f, char* to, std::size_t size, std::size_t& got) {
    DWORD n = 0;
    if (::ReadFile(handle_of(f), to, io_size(size), &n, nullptr) == 0) {
        return last_error();
    }
    got = n;
    return 0;
}

int read_at(file f, std::int64_t offset, char* to, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xffffffff);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (::ReadFile(handle_of(f), to + got, io_size(size - got), &n, &at) == 0) {
            return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : last_error();
        }
        if (n == 0) {
            return 0;
        }
        got += n;
        offset += n;
    }
    return 0;
}

int write(file f, std::string_view text, std::size_t& wrote) {
    if (f.append) {
        const LARGE_INTEGER none{};
        if (::SetFilePointerEx(handle_of(f), none, nullptr, FILE_END) == 0) {
            return last_error();
        }
    }
    DWORD n = 0;
    if (::WriteFile(handle_of(f), text.data(), io_size(text.size()), &n, nullptr) == 0) {
        return last_error();
    }
    if (n == 0) {
        return EIO;
    }
    wrote = n;
    return 0;
}

int size(file f, std::int64_t& bytes) {
    LARGE_INTEGER n{};
    if (::GetFileSizeEx(handle_of(f), &n) == 0) {
        return last_error();
    }
    bytes = n.QuadPart;
    return 0;
}

int truncate(file f, std::int64_t bytes) {
    LARGE_INTEGER end{};
    end.QuadPart = bytes;
    if (::SetFilePointerEx(handle_of(f), end, nullptr, FILE_BEGIN) == 0) {
        return last_error();
    }
    return result_of(::SetEndOfFile(handle_of(f)));
}

int sync(file f) {
    return result_of(::FlushFileBuffers(handle_of(f)));
}

int close(file& f) {
    const HANDLE h = handle_of(f);
    f.id = -1;
    return result_of(::CloseHandle(h));
}

int status_of(const char* name, file_status& status) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data) == 0) {
        return last_error();
    }
    const DWORD attributes = data.dwFileAttributes;
    status.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    status.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.mode = attributes;
    return 0;
}

int take_status(file f, const file_status& status) {
    // The attributes a person sets on a file and expects it to keep; a
    // read-only file is never replaced.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = status.mode & kept;
    FILE_BASIC_INFO info{};  // times of zero stay as they are
    info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return result_of(::SetFileInformationByHandle(handle_of(f), FileBasicInfo, &info, sizeof info));
}

int open_lock(const char* name, file& f) {
    return open_file(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false, f);
}

int lock(file f, bool wait) {
    // The byte range is the whole of any file; the lock is kept by the
    // server on an SMB share.
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
    if (!wait) {
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    }
    OVERLAPPED at{};
    if (::LockFileEx(handle_of(f), flags, 0, MAXDWORD, MAXDWORD, &at) != 0) {
        return 0;
    }
    const DWORD code = ::GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK : errno_of(code);
}

// How often, and how many milliseconds apart, a rename tries again while
// the file is open elsewhere: about two seconds in all.
constexpr int rename_tries = 400;
constexpr DWORD rename_pause_ms = 5;

int rename(const char* from, const char* to) {
    const std::wstring source = wide(from);
    const std::wstring target = wide(to);
    // A file that another desk has open for reading cannot be replaced
    // until that desk closes it, which a listing does within moments: try
    // again for a while before giving up.
    for (int tries = 0;; ++tries) {
        // The write-through flag returns only once the new name is on the
        // disk, which takes the place of the folder sync of other systems.
        if (::MoveFileExW(source.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return 0;
        }
        const DWORD code = ::GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            tries == rename_tries) {
            return errno_of(code);
        }
        ::Sleep(rename_pause_ms);
    }
}

int remove(const char* name) {
    return result_of(::DeleteFileW(wide(name).c_str()));
}

int exists(const char* name) {
    return ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : last_error();
}

int read_link(const char* name, std::string& target) {
    const std::wstring path = wide(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error();
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return EINVAL;
    }
    const HANDLE h = ::CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD n = 0;
    const BOOL ok = ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      static_cast<DWORD>(data.size()), &n, nullptr);
    const int err = ok != 0 ? 0 : last_error();
    ::CloseHandle(h);
    if (err != 0) {
        return err;
    }
    reparse_head head{};
    if (n < sizeof head) {
        return EINVAL;
    }
    std::memcpy(&head, data.data(), sizeof head);
    std::size_t names = sizeof head;
    if (head.tag == IO_REPARSE_TAG_SYMLINK) {
        names += sizeof(ULONG);  // the flags
    } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return EINVAL;  // a reparse point of another kind is no link
    }
    // The name meant for people, or the one the system follows when there is
    // none.
    std::size_t offset = head.print_offset;
    std::size_t length = head.print_length;
    if (length == 0) {
        offset = head.substitute_offset;
        length = head.substitute_length;
    }
    if (names + offset + length > n) {
        return EINVAL;
    }
    std::wstring text(length / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data() + names + offset, text.size() * sizeof(wchar_t));
    target = narrow(text.data(), static_cast<int>(text.size()));
    return 0;
}

int real_path(const char* name, std::string& path) {
    const HANDLE h =
        ::CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::wstring text(MAX_PATH, L'\0');
    DWORD n = 0;
    while (true) {
        n = ::GetFinalPathNameByHandleW(h, text.data(), static_cast<DWORD>(text.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n < text.size()) {
            break;
        }
        text.resize(n);  // n is the room it needs
    }
    const int err = n != 0 ? 0 : last_error();
    ::CloseHandle(h);
    if (err != 0) {
        return err;
    }
    text.resize(n);
    // The system gives the path in its long form: \\?\C:\... or
    // \\?\UNC\server\share\...
    std::wstring_view shown = text;
    if (shown.starts_with(L"\\\\?\\UNC\\")) {
        shown.remove_prefix(7);  // leaves \server\share\...
        path = narrow(shown.data(), static_cast<int>(shown.size()));
        path.insert(path.begin(), '\\');
        return 0;
    }
    if (shown.starts_with(L"\\\\?\\")) {
        shown.remove_prefix(4);
    }
    path = narrow(shown.data(), static_cast<int>(shown.size()));
    return 0;
}

int open_to_look(const char* name, file& f) {
    const HANDLE h = ::CreateFileW(wide(name).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    f.id = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

int identify(file f, file_kind& kind, file_id& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle_of(f), &info) == 0) {
        return last_error();
    }
    const DWORD type = ::GetFileType(handle_of(f));
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder
           : (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? file_kind::device
           : type == FILE_TYPE_PIPE                                ? file_kind::pipe
           : type == FILE_TYPE_CHAR                                ? file_kind::device
           : type == FILE_TYPE_DISK                                ? file_kind::regular
                                                                   : file_kind::other;
    id = {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return 0;
}

int may_write(file /*f*/, const char* /*name*/) {
    return 0;  // hold_for_writing() asks for the right to write
}

int hold_for_writing(const char* name, file& f) {
    const HANDLE h = ::CreateFileW(
        wide(name).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_DATA | FILE_APPEND_DATA,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? EBUSY
                                                                               : errno_of(code);
    }
    f.id = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

int sync_folder(const char* /*folder*/) {
    // NTFS records a new or renamed entry with the file's own flush and the
    // write-through rename.
    return 0;
}

}  // namespace files::sys
