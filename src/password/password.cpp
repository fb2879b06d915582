/*
 * Makes the stored form of a password and checks a typed password against it. A hashed word is
 * hashed_prefix and then iterations$salt$hash, with salt and hash in unpadded base64. make_hashed
 * derives the hash from a fresh random salt and has format_hashed write the word; check reads it
 * back through parse_hashed and derives again with the salt and count found there. A stored word
 * without the prefix is compared as plain text. Nothing is kept between calls.
 */
#include "password/password.h"
#include "password/password_system.h"
#include "password/secret.h"

#include <array>
#include <span>
#include <utility>

namespace password {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 character, not_a_digit for any other byte.
constexpr unsigned char not_a_digit = 0xff;
// Has an entry for each possible byte, so a lookup needs no range check: 'A' gives 0, 'a' 26, '/'
// 63. '=' is not in the alphabet, which is why padded text is refused.
constexpr std::array<unsigned char, 256> digit_values = [] {
    std::array<unsigned char, 256> values{};
    values.fill(not_a_digit);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    }
    return values;
}();

// A view, not a copy: valid only as long as the bytes behind `text`.
std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The iteration count of a hashed word, or nothing when `text` is not a
// decimal number from 1 to max_iterations without leading zeros.
std::optional<std::uint32_t> read_iterations(std::string_view text, std::string& problem) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        problem = "the iteration count is not a decimal number";
        return std::nullopt;
    }
    if (text.front() == '0') {
        problem = "the iteration count is 0 or begins with 0";
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // The limit is checked after each digit, so a long row of digits is refused before `value`
        // can wrap round.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max_iterations) {
            problem = "the iteration count is above " + std::to_string(max_iterations);
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// The bytes of a salt or hash field, or nothing with the problem set.
std::optional<std::string> read_bytes_field(std::string_view text, std::string_view name,
                                            std::size_t min_size, std::size_t max_size,
                                            std::string& problem) {
    // The size limits count decoded bytes, not base64 characters.
    std::optional<std::string> bytes = decode_base64(text);
    if (!bytes) {
        problem = "the " + std::string(name) + " is not unpadded base64";
    } else if (bytes->size() < min_size || bytes->size() > max_size) {
        problem = "the " + std::string(name) + " is not " + std::to_string(min_size) + " to " +
                  std::to_string(max_size) + " bytes long";
        bytes.reset();
    }
    return bytes;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string text;
    // 4/3 of the size, rounded up: 1 byte takes 2 characters, 2 take 3, 3 take 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int held = 0;  // how many bits of `bits` are not written yet
    for (const unsigned char byte : bytes_of(bytes)) {
        // Older bits fall off the top unharmed: only the lowest `held` bits are still needed,
        // never more than 12.
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += alphabet[(bits >> held) & 0x3f];
        }
    }
    if (held > 0) {
        // The 2 or 4 bits left are filled up with zeros on the right. "M" (0x4d) gives 010011,
        // 'T', and leaves 01, which becomes 010000, 'Q': "TQ".
        text += alphabet[(bits << (6 - held)) & 0x3f];
    }
    return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
    // A last group of one character would carry less than a byte.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        // Without the cast, a byte above 0x7f could be a negative index where char is signed.
        const unsigned char value = digit_values[static_cast<unsigned char>(c)];
        if (value == not_a_digit) {
            return std::nullopt;
        }
        bits = (bits << 6) | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xff);
        }
    }
    // The bits left over pad the last character and must be zero, so that
    // every byte string has one text only.
    if ((bits & ((1U << held) - 1)) != 0) {
        // "TQ" leaves 0000 and decodes to "M"; "TR" leaves 0001 and is refused.
        return std::nullopt;
    }
    return bytes;
}

// An empty `problem` means success; `fields` is filled only once all three have been read.
parsed_word parse_hashed(std::string_view word) {
    parsed_word result;
    std::string& problem = result.problem;
    if (!word.starts_with(hashed_prefix)) {
        problem = "it does not begin with " + std::string(hashed_prefix);
        return result;
    }
    std::string_view rest = word.substr(hashed_prefix.size());
    std::array<std::string_view, 3> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t end = rest.find('$');
        // Only the last field may lack a '$' after it: "1$ab" fails at the second field, "1$a$b$c"
        // at the third.
        if ((end == std::string_view::npos) != (i + 1 == fields.size())) {
            problem = "it does not have the three fields <iterations>$<salt>$<hash>";
            return result;
        }
        fields[i] = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    const auto iterations = read_iterations(fields[0], problem);
    if (!iterations) {
        return result;
    }
    auto salt = read_bytes_field(fields[1], "salt", min_salt_size, max_salt_size, problem);
    if (!salt) {
        return result;
    }
    auto hash = read_bytes_field(fields[2], "hash", min_hash_size, max_hash_size, problem);
    if (!hash) {
        return result;
    }
    result.fields = {*iterations, std::move(*salt), std::move(*hash)};
    return result;
}

std::string format_hashed(const hashed_word& word) {
    return std::string(hashed_prefix) + std::to_string(word.iterations) + "$" +
           encode_base64(word.salt) + "$" + encode_base64(word.hash);
}

// A word that has the prefix but does not parse is an error; it is never compared as plain text.
verdict check(std::string_view stored, std::string_view typed) {
    if (!stored.starts_with(hashed_prefix)) {
        // In a time that tells nothing but the length.
        return {sys::same_bytes_here(bytes_of(stored), bytes_of(typed)), std::nullopt};
    }
    const parsed_word parsed = parse_hashed(stored);
    if (!parsed.problem.empty()) {
        return {false,
                files::io_error{.kind = files::io_kind::malformed, .detail = parsed.problem}};
    }
    const hashed_word& word = parsed.fields;
    std::array<unsigned char, max_hash_size> derived{};
    // As long as the stored hash, so words with hashes of another size than new_hash_size can
    // still be checked. parse_hashed has kept that size within max_hash_size, so the span fits the
    // buffer.
    const std::span<unsigned char> out(derived.data(), word.hash.size());
    if (files::io_result error = sys::derive(typed, word.salt, word.iterations, out)) {
        // Both ways out after derive wipe the buffer, so a new return here must do so too.
        wipe(derived.data(), derived.size());
        error->step = files::io_step::check;
        return {false, std::move(error)};
    }
    const bool same = sys::same_bytes(out, bytes_of(word.hash));
    wipe(derived.data(), derived.size());
    return {same, std::nullopt};
}

made_word make_hashed(std::string_view password) {
    std::array<unsigned char, new_salt_size> salt{};
    std::array<unsigned char, new_hash_size> hash{};
    // A view of the array, so it shows the random bytes once random_bytes has filled it.
    const std::string_view salt_text(reinterpret_cast<const char*>(salt.data()), salt.size());
    files::io_result error = sys::random_bytes(salt);
    // Skipped when random_bytes fails, so that no hash is made from the zeros the salt starts
    // with.
    if (!error) {
        error = sys::derive(password, salt_text, default_iterations, hash);
    }
    if (error) {
        error->step = files::io_step::make;
        return {{}, std::move(error)};
    }
    // The count goes into the word, so words made earlier still check after default_iterations
    // changes.
    const hashed_word word{default_iterations, std::string(salt_text),
                           std::string(reinterpret_cast<const char*>(hash.data()), hash.size())};
    return {format_hashed(word), std::nullopt};
}

}  // namespace password
