// What kind of file system holds a folder, on Windows.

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

}  // namespace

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
