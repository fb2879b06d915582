// The password cryptography from Windows' CNG (bcrypt.dll).

// bcrypt.h needs the types of windows.h before it.
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <limits>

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
    BCRYPT_ALG_HANDLE hmac = nullptr;
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!succeeded(status)) {
        return failure("BCryptOpenAlgorithmProvider", status);
    }
    status = ::BCryptDeriveKeyPBKDF2(
        hmac, input_bytes(password), static_cast<ULONG>(password.size()), input_bytes(salt),
        static_cast<ULONG>(salt.size()), iterations, out.data(), static_cast<ULONG>(out.size()), 0);
    ::BCryptCloseAlgorithmProvider(hmac, 0);
    if (!succeeded(status)) {
        return failure("BCryptDeriveKeyPBKDF2", status);
    }
    return std::nullopt;
}

files::io_result random_bytes(std::span<unsigned char> out) {
    if (out.size() > max_ulong) {
        return library_failure("BCryptGenRandom cannot give so many bytes at once");
    }
    const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!succeeded(status)) {
        return failure("BCryptGenRandom", status);
    }
    return std::nullopt;
}

// CNG has no constant-time comparison. This one looks at every byte pair
// whatever it finds and only ORs their differences together, with no
// branch on the bytes' values, so its time depends on the length alone;
// the accumulator is volatile so that the compiler cannot end the loop at
// the first difference.
bool same_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    if (a.size() != b.size()) {
        return false;
    }
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

}  // namespace password::sys
