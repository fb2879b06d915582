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
#include <optional>
#include <string>

#include "password/password_system.h"

namespace password::sys {
namespace {

constexpr std::size_t max_ulong = std::numeric_limits<ULONG>::max();

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

files::io_error failure(std::string_view call, NTSTATUS status) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    return library_failure(std::string(call) + " failed with status " + code);
}

// The calls of bcrypt.dll, loaded once; null members, and `problem`, when
// the library or a call is missing.
struct cng {
    decltype(&::BCryptOpenAlgorithmProvider) open = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) close = nullptr;
    decltype(&::BCryptDeriveKeyPBKDF2) derive = nullptr;
    decltype(&::BCryptGenRandom) random = nullptr;
    std::optional<std::string> problem;
};

template <class F>
void find(HMODULE library, const char* name, F& call, std::optional<std::string>& problem) {
    // Through the generic function type, which GetProcAddress's result may
    // be cast from and to without a warning.
    call = reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
    if (call == nullptr && !problem) {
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

files::io_result derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
                        std::span<unsigned char> out) {
    if (password.size() > max_ulong || salt.size() > max_ulong || out.size() > max_ulong) {
        return library_failure("BCryptDeriveKeyPBKDF2 cannot take so long an input");
    }
    const cng& calls = library();
    if (calls.problem) {
        return library_failure(*calls.problem);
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
    if (!succeeded(status)) {
        return failure("BCryptDeriveKeyPBKDF2", status);
    }
    return std::nullopt;
}

files::io_result random_bytes(std::span<unsigned char> out) {
    if (out.size() > max_ulong) {
        return library_failure("BCryptGenRandom cannot give so many bytes at once");
    }
    const cng& calls = library();
    if (calls.problem) {
        return library_failure(*calls.problem);
    }
    const NTSTATUS status = calls.random(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!succeeded(status)) {
        return failure("BCryptGenRandom", status);
    }
    return std::nullopt;
}

// CNG has no constant-time comparison.
bool same_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    return same_bytes_here(a, b);
}

}  // namespace password::sys
