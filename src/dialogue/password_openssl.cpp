// The password cryptography from OpenSSL's libcrypto.

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "dialogue/password_system.h"

namespace dialogue::password::sys {
namespace {

// Takes the oldest code from OpenSSL's error queue and drops the rest, so that a later failure is
// not told with a stale reason. With an empty queue the preset text stays: "RAND_bytes failed: no
// reason given".
std::string failure(std::string_view call) {
    char reason[256] = "no reason given";
    if (const unsigned long code = ::ERR_get_error(); code != 0) {
        ::ERR_error_string_n(code, reason, sizeof reason);
    }
    ::ERR_clear_error();
    return std::string(call) + " failed: " + reason;
}

}  // namespace

std::string derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
                   std::span<unsigned char> out) {
    // The library takes these values as int; a larger one would be changed by the casts below.
    if (password.size() > INT_MAX || salt.size() > INT_MAX || iterations > INT_MAX ||
        out.size() > INT_MAX) {
        return "PKCS5_PBKDF2_HMAC cannot take so long an input";
    }
    // The library reads the password by its length: a NUL byte in it counts.
    const int ok = ::PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                       reinterpret_cast<const unsigned char*>(salt.data()),
                                       static_cast<int>(salt.size()), static_cast<int>(iterations),
                                       ::EVP_sha256(), static_cast<int>(out.size()), out.data());
    // An empty string means success, here and in random_bytes().
    return ok == 1 ? std::string() : failure("PKCS5_PBKDF2_HMAC");
}

std::string random_bytes(std::span<unsigned char> out) {
    if (out.size() > INT_MAX) {
        return "RAND_bytes cannot give so many bytes at once";
    }
    // Only 1 is success: RAND_bytes can also return -1, which a plain truth test would accept.
    return ::RAND_bytes(out.data(), static_cast<int>(out.size())) == 1 ? std::string()
                                                                       : failure("RAND_bytes");
}

bool same_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    // The sizes are compared first, so CRYPTO_memcmp never reads past the shorter span. Its time
    // does not depend on where the bytes differ.
    return a.size() == b.size() && ::CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace dialogue::password::sys
