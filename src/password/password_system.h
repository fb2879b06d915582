// The cryptography the password words are checked with, from the system's
// own library: OpenSSL's libcrypto (password_openssl.cpp) or Windows' CNG
// (password_windows.cpp). Only password.cpp uses these. Each call returns
// nothing on success, otherwise a failure of the kind `crypto` whose detail
// names the failed call and the library's reason; the caller gives it the
// step it was at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "files/error.h"

namespace password::sys {

// The failure of a call of the library; `why` names the call and the
// library's reason.
inline files::io_error library_failure(std::string why) {
    return files::io_error{.kind = files::io_kind::crypto, .detail = std::move(why)};
}

// Fills `out` with PBKDF2-HMAC-SHA256 of `password` with `salt` and
// `iterations` (at least 1).
[[nodiscard]] files::io_result derive(std::string_view password, std::string_view salt,
                                      std::uint32_t iterations, std::span<unsigned char> out);

// Fills `out` with bytes from the system's cryptographic random source.
[[nodiscard]] files::io_result random_bytes(std::span<unsigned char> out);

// Whether `a` and `b`, of the same length, hold the same bytes, in a time
// that depends on the length only.
[[nodiscard]] bool same_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b);

// The same without the system's library, for a plain word, whose check must
// not cost a load of it. It looks at every byte pair whatever it finds and
// only ORs their differences together, with no branch on the bytes'
// values, so its time depends on the length alone; the accumulator is
// volatile so that the compiler cannot end the loop at the first
// difference.
inline bool same_bytes_here(std::span<const unsigned char> a, std::span<const unsigned char> b) {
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
