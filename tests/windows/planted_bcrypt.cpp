// A bcrypt.dll as someone who can write to a desk's folder would plant it:
// it says it was loaded, by a file "planted-bcrypt-was-loaded" beside
// itself, and refuses every call. hotel.exe must never load it.
#include <windows.h>

#include <string>

namespace {

constexpr LONG not_supported = static_cast<LONG>(0xC00000BBL);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(instance, path, MAX_PATH);
        std::wstring marker(path, n);
        marker.erase(marker.find_last_of(L"\\/") + 1);
        marker += L"planted-bcrypt-was-loaded";
        const HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
        }
    }
    return TRUE;
}

// The calls hotel.exe makes, so that a program that imports them starts.
extern "C" __declspec(dllexport) LONG WINAPI
    BCryptOpenAlgorithmProvider(void**, const wchar_t*, const wchar_t*, ULONG) {
    return not_supported;
}
extern "C" __declspec(dllexport) LONG WINAPI BCryptCloseAlgorithmProvider(void*, ULONG) {
    return not_supported;
}
extern "C" __declspec(dllexport) LONG WINAPI
    BCryptDeriveKeyPBKDF2(void*, UCHAR*, ULONG, UCHAR*, ULONG, ULONGLONG, UCHAR*, ULONG, ULONG) {
    return not_supported;
}
extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, UCHAR*, ULONG, ULONG) {
    return not_supported;
}
