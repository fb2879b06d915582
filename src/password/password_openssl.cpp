// The password cryptography from OpenSSL's libcrypto.
//
// The library is loaded only when a call needs it (see
// cmake/libcrypto.cmake): a start of the program that checks no hashed
// word, nearly every start, then costs nothing for it. Each call loads it
// anew; the system keeps it in memory after the first load, so later loads
// only look it up.

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "password/password_system.h"

namespace password::sys {
namespace {

// The library, loaded for the life of one call.
class libcrypto {
  public:
    libcrypto() : handle_(::dlopen(HOTEL_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) {
            const char* why = ::dlerror();
            problem_ = std::string("cannot load " HOTEL_LIBCRYPTO ": ") +
                       (why != nullptr ? why : "no reason given");
        }
    }
    ~libcrypto() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);  // kept in memory all the same (RTLD_NODELETE)
        }
    }
    libcrypto(const libcrypto&) = delete;
    libcrypto& operator=(const libcrypto&) = delete;

    // Empty once the library is loaded, otherwise why it is not.
    [[nodiscard]] const std::string& problem() const { return problem_; }

    // The library's function `name`, of the function type F, or null (and
    // problem() says why).
    template <class F>
    F* function(const char* name) {
        if (handle_ == nullptr) {
            return nullptr;
        }
        void* found = ::dlsym(handle_, name);
        if (found == nullptr) {
            problem_ = std::string(HOTEL_LIBCRYPTO " has no ") + name;
            return nullptr;
        }
        return reinterpret_cast<F*>(found);  // NOLINT: how dlsym gives functions
    }

    // One line naming the failed call and the library's reason.
    std::string failure(std::string_view call) {
        char reason[256] = "no reason given";
        auto* get_error = function<decltype(::ERR_get_error)>("ERR_get_error");
        auto* error_string = function<decltype(::ERR_error_string_n)>("ERR_error_string_n");
        auto* clear_error = function<decltype(::ERR_clear_error)>("ERR_clear_error");
        if (get_error != nullptr && error_string != nullptr && clear_error != nullptr) {
            if (const unsigned long code = get_error(); code != 0) {
                error_string(code, reason, sizeof reason);
            }
            clear_error();
        }
        return std::string(call) + " failed: " + reason;
    }

  private:
    void* handle_;
    std::string problem_;
};

}  // namespace

files::io_result derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
                        std::span<unsigned char> out) {
    if (password.size() > INT_MAX || salt.size() > INT_MAX || iterations > INT_MAX ||
        out.size() > INT_MAX) {
        return library_failure("PKCS5_PBKDF2_HMAC cannot take so long an input");
    }
    libcrypto lib;
    auto* pbkdf2 = lib.function<decltype(::PKCS5_PBKDF2_HMAC)>("PKCS5_PBKDF2_HMAC");
    auto* sha256 = lib.function<decltype(::EVP_sha256)>("EVP_sha256");
    if (pbkdf2 == nullptr || sha256 == nullptr) {
        return library_failure(lib.problem());
    }
    // The library reads the password by its length: a NUL byte in it counts.
    const int ok =
        pbkdf2(password.data(), static_cast<int>(password.size()),
               reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
               static_cast<int>(iterations), sha256(), static_cast<int>(out.size()), out.data());
    if (ok != 1) {
        return library_failure(lib.failure("PKCS5_PBKDF2_HMAC"));
    }
    return std::nullopt;
}

files::io_result random_bytes(std::span<unsigned char> out) {
    if (out.size() > INT_MAX) {
        return library_failure("RAND_bytes cannot give so many bytes at once");
    }
    libcrypto lib;
    auto* rand = lib.function<decltype(::RAND_bytes)>("RAND_bytes");
    if (rand == nullptr) {
        return library_failure(lib.problem());
    }
    if (rand(out.data(), static_cast<int>(out.size())) != 1) {
        return library_failure(lib.failure("RAND_bytes"));
    }
    return std::nullopt;
}

bool same_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    if (a.size() != b.size()) {
        return false;
    }
    libcrypto lib;
    auto* compare = lib.function<decltype(::CRYPTO_memcmp)>("CRYPTO_memcmp");
    // Without the library no hash was derived either, so there is nothing
    // to accept.
    return compare != nullptr && compare(a.data(), b.data(), a.size()) == 0;
}

}  // namespace password::sys
