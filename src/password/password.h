// The words of the password file. A word is either the administrator
// password itself (a plain word) or a salted, slow hash of it (a hashed
// word):
//
//   $pbkdf2-sha256$<iterations>$<salt>$<hash>
//
// where <hash> is PBKDF2-HMAC-SHA256 of the password with <salt> and
// <iterations>, and salt and hash are written in unpadded base64 (the
// standard alphabet A-Z a-z 0-9 + /, no '='). Whoever can read a hashed
// word learns no password from it, short of trying candidates at the cost
// of a derivation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/error.h"

namespace password {

// A word that begins with this is a hashed word, well formed or not.
inline constexpr std::string_view hashed_prefix = "$pbkdf2-sha256$";

// What a new hashed word gets.
inline constexpr std::uint32_t default_iterations = 600000;
inline constexpr std::size_t new_salt_size = 16;
inline constexpr std::size_t new_hash_size = 32;

// The most iterations a hashed word may ask for, so that a hostile password
// file cannot stall a login: one derivation at this count takes about
// 1.5 s (docs/performance.md), eight times the default's 0.2 s.
inline constexpr std::uint32_t max_iterations = 5000000;

// The sizes a well-formed word's salt and hash may have, in bytes. A short
// hash would let in a share of wrong passwords.
inline constexpr std::size_t min_salt_size = 1;
inline constexpr std::size_t max_salt_size = 64;
inline constexpr std::size_t min_hash_size = 16;
inline constexpr std::size_t max_hash_size = 64;

// The fields of a hashed word; salt and hash hold raw bytes.
struct hashed_word {
    std::uint32_t iterations = 0;
    std::string salt;
    std::string hash;

    friend bool operator==(const hashed_word&, const hashed_word&) = default;
};

// A hashed word read, or why it is malformed.
struct parsed_word {
    hashed_word fields;
    std::string problem;  // empty when the word is well formed
};

// Reads a word that begins with hashed_prefix. It is well formed when three
// fields separated by '$' follow the prefix: an iteration count from 1 to
// max_iterations in decimal without leading zeros, and a salt and a hash in
// canonical unpadded base64 of the sizes above. Otherwise `problem` says in
// a few words which field is wrong.
parsed_word parse_hashed(std::string_view word);

// The text of a hashed word; parse_hashed() reads it back to `word`.
std::string format_hashed(const hashed_word& word);

// What a login attempt against one stored word gives.
struct verdict {
    bool accepted = false;
    // Why the stored word accepts no attempt at all, nothing when it can: a
    // malformed hashed word (`malformed`, its detail without the word
    // itself), or a derivation that the system refused (`crypto` at the
    // step `check`). The caller names the file and the word's number.
    files::io_result problem;
};

// Checks a typed attempt against a stored word. A plain word accepts
// exactly itself, byte for byte. A hashed word accepts the attempt whose
// derivation with the word's salt and iterations equals its hash, compared
// in constant time; it costs one derivation, also when the attempt is
// wrong.
verdict check(std::string_view stored, std::string_view typed);

// A new hashed word for `password`, with a fresh random salt of
// new_salt_size bytes and default_iterations. `error` (`crypto` at the
// step `make`, and an empty word) when the system gives no random bytes or
// refuses the derivation.
struct made_word {
    std::string word;
    files::io_result error;
};
made_word make_hashed(std::string_view password);

// Unpadded base64 in the standard alphabet.
std::string encode_base64(std::string_view bytes);
// Nothing unless `text` is exactly what encode_base64 writes for some bytes:
// no padding, no other characters, no stray bits in the last character.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace password
