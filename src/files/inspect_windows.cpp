// What a look at a folder's entries tells, on Windows.

#include <windows.h>

#include <cerrno>
#include <string>

#include "files/inspect.h"

namespace files::inspect {
namespace {

std::wstring wide(const char* name) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, name, -1, out.data(), n);
    }
    out.resize(out.size() - 1);
    return out;
}

int error_number(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        default:
            return EIO;
    }
}

}  // namespace

int look(const char* name, bool follow, entry& out) {
    out = entry{};
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(wide(name).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0
                                                                            : error_number(code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL got = GetFileInformationByHandle(h, &info);
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (!got) {
        return type == FILE_TYPE_DISK ? EIO : (out.what = kind::device, 0);
    }
    const DWORD attributes = info.dwFileAttributes;
    if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        out.what = kind::link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        out.what = kind::folder;
    } else {
        out.what = type == FILE_TYPE_DISK ? kind::regular : kind::device;
    }
    out.device = info.dwVolumeSerialNumber;
    out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return 0;
}

std::int64_t this_account() {
    return -1;
}

bool may_write(const char* name) {
    HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(h);
    return true;
}

int file_system_of(const char* folder, file_system& out) {
    out = file_system{};
    wchar_t full[MAX_PATH];
    const std::wstring name = wide(*folder == '\0' ? "." : folder);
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
