// The password cryptography from Windows' CNG (bcrypt.dll).
//
// bcrypt.dll is loaded from System32 at the first call that needs it, never
// imported: an import is resolved before main() runs, in a search that
// begins with the program's own folder, where a planted copy would be
// taken.

// bcrypt.h needs the types of windows.h before it.
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <string>

#include "password/password_system.h"

namespace password::sys {
namespace {

constexpr std::size_t max_ulong = std::numeric_limits<ULONG>::max();

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

std::string failure(std::string_view call, NTSTATUS status) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    return std::string(call) + " failed with status " + code;
}

// The calls of bcrypt.dll, loaded once; null members when it is not there.
struct cng {
    decltype(&::BCryptOpenAlgorithmProvider) open = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) close = nullptr;
    decltype(&::BCryptDeriveKeyPBKDF2) derive = nullptr;
    decltype(&::BCryptGenRandom) random = nullptr;
    std::string problem;  // why the library or a call is missing
};

template <class F>
void find(HMODULE library, const char* name, F& call, std::string& problem) {
    // Through the generic function type, which GetProcAddress's result may
    // be cast from and to without a warning.
    call = reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
    if (call == nullptr && problem.empty()) {
        problem = std::string("bcrypt.dll has no ") + name;
    }
}

const cng& library() {
    static const cng loaded = [] {
        cng calls;
        const HMODULE library =
            ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr) {
            char code[32];
            std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(::GetLastError()));
            calls.problem =
                std::string("cannot load bcrypt.dll from the system folder: error ") + code;
            return calls;
        }
        find(library, "BCryptOpenAlgorithmProvider", calls.open, calls.problem);
        find(library, "BCryptCloseAlgorithmProvider", calls.close, calls.problem);
        find(library, "BCryptDeriveKeyPBKDF2", calls.derive, calls.problem);
        find(library, "BCryptGenRandom", calls.random, calls.problem);
        return calls;
    }();
    return loaded;
}

// CNG takes its inputs through non-const pointers without writing them, and
// never a null pointer for bytes it is given.
PUCHAR input_bytes(std::string_view bytes) {
    static unsigned char none = 0;
    if (bytes.empty()) {
        return &none;
    }
    return reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
}

}  // namespace

std::string derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
                   std::span<unsigned char> out) {
    if (password.size() > max_ulong || salt.size() > max_ulong || out.size() > max_ulong) {
        return "BCryptDeriveKeyPBKDF2 cannot take so long an input";
    }
    const cng& calls = library();
    if (!calls.problem.empty()) {
        return calls.problem;
    }
    BCRYPT_ALG_HANDLE hmac = nullptr;
    NTSTATUS status =
        calls.open(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!succeeded(status)) {
        return failure("BCryptOpenAlgorithmProvider", status);
    }
    status = calls.derive(hmac, input_bytes(password), static_cast<ULONG>(password.size()),
                          input_bytes(salt), static_cast<ULONG>(salt.size()), iterations,
                          out.data(), static_cast<ULONG>(out.size()), 0);
    calls.close(hmac, 0);
    return succeeded(status) ? std::string() : failure("BCryptDeriveKeyPBKDF2", status);
}

std::string random_bytes(std::span<unsigned char> out) {
    if (out.size() > max_ulong) {
        return "BCryptGenRandom cannot give so many bytes at once";
    }
    const cng& calls = library();
    if (!calls.problem.empty()) {
        return calls.problem;
    }
    const NTSTATUS status = calls.random(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return succeeded(status) ? std::string() : failure("BCryptGenRandom", status);
}

// CNG has no constant-time comparison.
bool same_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    return same_bytes_here(a, b);
}

}  // namespace password::sys
