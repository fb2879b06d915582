// The file primitives on Windows.
//
// Files are opened with every share mode, so that another desk may read,
// replace or remove a file while this one has it open, as on POSIX systems.

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <winioctl.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "files/inspect.h"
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

// ReadFile and WriteFile move at most this much a call.
DWORD io_size(std::size_t n) {
    return static_cast<DWORD>(n < INT_MAX ? n : INT_MAX);
}

// Where the link `path` points, as the link says it; EINVAL when it is no
// link.
int link_target(const std::wstring& path, std::string& target) {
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

// The absolute path of `name`, every link on the way followed.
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

std::wstring full_name(const folder& dir, const char* name) {
    return wide((dir.path + name).c_str());
}

// The status of an open handle.
int status_of(HANDLE h, file_status& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) == 0) {
        return last_error();
    }
    const DWORD attributes = info.dwFileAttributes;
    const DWORD type = ::GetFileType(h);
    status.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.pipe = type == FILE_TYPE_PIPE;
    status.device_node = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 || type == FILE_TYPE_CHAR;
    status.regular = !status.folder && !status.device_node && type == FILE_TYPE_DISK;
    status.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.mode = attributes;
    status.device = info.dwVolumeSerialNumber;
    status.id = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return 0;
}

// True when the open handle is a link: a reparse point that stands for
// another name (a symbolic link or a junction), not one that only stores a
// file in another way.
bool is_link(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
        return false;
    }
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

HANDLE open_handle(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
    return ::CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// The owner of what `path` names (a link itself, not what it points to).
bool owner_of(const std::wstring& path, bool link, std::vector<char>& sid) {
    const HANDLE h =
        open_handle(path, READ_CONTROL, OPEN_EXISTING, link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD err = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor);
    ::CloseHandle(h);
    const bool known = err == ERROR_SUCCESS && owner != nullptr && ::IsValidSid(owner) != 0;
    if (known) {
        const DWORD n = ::GetLengthSid(owner);
        sid.assign(static_cast<const char*>(owner), static_cast<const char*>(owner) + n);
    }
    ::LocalFree(descriptor);
    return known;
}

// The accounts this process makes files as: its user, and the owner it
// gives new objects (the Administrators group, for an elevated one).
std::vector<std::vector<char>> own_accounts() {
    std::vector<std::vector<char>> accounts;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return accounts;
    }
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD n = 0;
        (void)::GetTokenInformation(token, kind, nullptr, 0, &n);
        std::vector<char> data(n);
        if (n == 0 || ::GetTokenInformation(token, kind, data.data(), n, &n) == 0) {
            continue;
        }
        // TOKEN_USER and TOKEN_OWNER both begin with the account's SID.
        PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER*>(data.data())->Owner;
        const DWORD size = ::GetLengthSid(sid);
        accounts.emplace_back(static_cast<const char*>(sid), static_cast<const char*>(sid) + size);
    }
    ::CloseHandle(token);
    return accounts;
}

}  // namespace

int native_system::read(file f, char* to, std::size_t size, std::size_t& got) {
    DWORD n = 0;
    if (::ReadFile(handle_of(f), to, io_size(size), &n, nullptr) == 0) {
        return last_error();
    }
    got = n;
    return 0;
}

int native_system::read_at(file f, std::int64_t offset, char* to, std::size_t size,
                           std::size_t& got) {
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

int native_system::write(file f, std::string_view text, std::size_t& wrote) {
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

int native_system::size(file f, std::int64_t& bytes) {
    LARGE_INTEGER n{};
    if (::GetFileSizeEx(handle_of(f), &n) == 0) {
        return last_error();
    }
    bytes = n.QuadPart;
    return 0;
}

int native_system::truncate(file f, std::int64_t bytes) {
    LARGE_INTEGER end{};
    end.QuadPart = bytes;
    if (::SetFilePointerEx(handle_of(f), end, nullptr, FILE_BEGIN) == 0) {
        return last_error();
    }
    return result_of(::SetEndOfFile(handle_of(f)));
}

int native_system::sync(file f) {
    return result_of(::FlushFileBuffers(handle_of(f)));
}

int native_system::close(file& f) {
    const HANDLE h = handle_of(f);
    f.id = -1;
    return result_of(::CloseHandle(h));
}

int native_system::take_status(file f, const file_status& status) {
    // The attributes a person sets on a file and expects it to keep; a
    // read-only file is never replaced.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = status.mode & kept;
    FILE_BASIC_INFO info{};  // times of zero stay as they are
    info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return result_of(::SetFileInformationByHandle(handle_of(f), FileBasicInfo, &info, sizeof info));
}

int native_system::lock(file f, bool wait) {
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

int native_system::rename_in(const folder& dir, const char* from, const char* to) {
    const std::wstring source = full_name(dir, from);
    const std::wstring target = full_name(dir, to);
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

int native_system::remove_in(const folder& dir, const char* name) {
    return result_of(::DeleteFileW(full_name(dir, name).c_str()));
}

int native_system::exists(const char* name) {
    return ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : last_error();
}

int native_system::sync_folder(const folder& /*dir*/) {
    // NTFS records a new or renamed entry with the file's own flush and the
    // write-through rename.
    return 0;
}

int native_system::open_folder(const char* path, folder& dir) {
    const DWORD attributes = ::GetFileAttributesW(*path == '\0' ? L"." : wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ENOTDIR;
    }
    dir.id = 0;  // the calls go by path
    dir.path = path;
    return 0;
}

void native_system::close_folder(folder& dir) {
    dir.id = -1;
}

int native_system::folder_status(const folder& dir, file_status& status) {
    const HANDLE h = open_handle(dir.path.empty() ? L"." : wide(dir.path.c_str()),
                                 FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    const int err = status_of(h, status);
    ::CloseHandle(h);
    return err;
}

int native_system::open_in(const folder& dir, const char* name, open_mode mode,
                           std::uint32_t /*create_mode*/, file& f, file_status& status) {
    // A new file takes its access rights from the folder, as every file
    // there does.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case open_mode::read:
            access = GENERIC_READ;
            break;
        case open_mode::append:
            break;
        case open_mode::create:
        case open_mode::create_append:
            disposition = CREATE_NEW;
            break;
        case open_mode::lock:
            break;
        case open_mode::create_lock:
            disposition = CREATE_NEW;
            break;
    }
    const std::wstring path = full_name(dir, name);
    HANDLE h = open_handle(path, access, disposition, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return EISDIR;
        }
        return errno_of(code);
    }
    if (is_link(h)) {
        ::CloseHandle(h);
        return ELOOP;
    }
    if (const int err = status_of(h, status)) {
        ::CloseHandle(h);
        // A file this open made is removed again when it cannot be used.
        if (disposition == CREATE_NEW) {
            (void)::DeleteFileW(path.c_str());
        }
        return err;
    }
    f.id = reinterpret_cast<std::intptr_t>(h);
    f.append = mode == open_mode::append || mode == open_mode::create_append;
    return 0;
}

int native_system::link_in(const folder& dir, const char* name, link_status& link) {
    const std::wstring path = full_name(dir, name);
    if (const int err = link_target(path, link.target)) {
        return err;
    }
    std::vector<char> owner;
    std::vector<char> holder;
    link.trusted = false;
    if (!owner_of(path, true, owner)) {
        return 0;  // an owner the system does not tell is no one the folder trusts
    }
    const std::wstring folder_path = dir.path.empty() ? L"." : wide(dir.path.c_str());
    if (owner_of(folder_path, false, holder) && holder == owner) {
        link.trusted = true;
    }
    for (const std::vector<char>& account : own_accounts()) {
        link.trusted = link.trusted || account == owner;
    }
    return 0;
}

int native_system::status_in(const folder& dir, const char* name, file_status& status) {
    const HANDLE h = open_handle(full_name(dir, name), FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    const int err = status_of(h, status);
    ::CloseHandle(h);
    return err;
}

int native_system::real_folder(const char* path, std::string& real) {
    if (const int err = real_path(*path == '\0' ? "." : path, real)) {
        return err;
    }
    if (real.empty() || path_separators.find(real.back()) == std::string::npos) {
        real += '\\';
    }
    return 0;
}

int native_system::may_write(const folder& /*dir*/, const char* /*name*/, file /*f*/) {
    return 0;  // hold_for_writing() asks for the right to write
}

int native_system::hold_for_writing(const folder& dir, const char* name, file& held) {
    const HANDLE h =
        ::CreateFileW(full_name(dir, name).c_str(),
                      DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_DATA | FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? EBUSY
                                                                               : errno_of(code);
    }
    held.id = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

}  // namespace files::sys

namespace files::inspect {

int file_system_of(const char* folder, file_system& out) {
    out = file_system{};
    wchar_t full[MAX_PATH];
    const std::wstring name = sys::wide(*folder == '\0' ? "." : folder);
    if (GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr) == 0) {
        return EIO;
    }
    wchar_t root[MAX_PATH];
    if (!GetVolumePathNameW(full, root, MAX_PATH)) {
        return EIO;
    }
    // A Windows share (SMB) keeps its locks on the server. The drive type
    // is all that matters here; the volume's own name is not asked for,
    // since some volumes refuse that to an ordinary account.
    out.shared = GetDriveTypeW(root) == DRIVE_REMOTE;
    out.name = out.shared ? "SMB" : "a local file system";
    return 0;
}

}  // namespace files::inspect
