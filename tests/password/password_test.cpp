// The words of the password file, plain and hashed. Built into the Linux
// tests (OpenSSL) and the Windows tests under wine (CNG), so that both
// derivations meet the same table. The hashed words below were made with
// another PBKDF2 implementation; the first two are the PBKDF2-HMAC-SHA256
// vectors of RFC 7914.
#include "password/password.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using password::check;
using password::decode_base64;
using password::encode_base64;
using password::parse_hashed;

// "secret", salt "desk salt 16 byt", 1000 iterations.
const std::string secret_1000 =
    "$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$0tTZ/9U8/xt6LIRQ0cQJDz20/gwQqlsOgNlrXTdPwfA";

// Each row is checked both ways. Six bits make a character, so three bytes make four characters,
// one byte left over makes two and two make three. For "f", 0x66 is 011001 10, filled up with
// zeros to 100000: 25 and 32, which are Z and g. The row with "+/+/" covers the last two
// characters of the alphabet, 62 and 63.
TEST(base64, encodes_without_padding_and_decodes_back) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {"\0\0\0\0"s, "AAAAAA"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encode_base64(bytes), text) << text;
        EXPECT_EQ(decode_base64(text), bytes) << text;
    }
}

// Padding, foreign characters and the URL alphabet are refused, and so is a length that leaves one
// character over, such as "Z". "Zh" fails on its unused bits: h is 33, 100001, and its last four
// bits must be zero. Were it accepted, "Zh" and "Zg" would both stand for "f".
TEST(base64, refuses_what_the_encoder_never_writes) {
    for (const std::string_view text :
         {"Zg==", "Zm8=", "Z", "Zm9vY", "Zh", "Zm9", "Zm9v!", "Zm 9", "-_", "Zm9v\n"}) {
        EXPECT_EQ(decode_base64(text), std::nullopt) << text;
    }
    // The s suffix keeps all three characters; as a C string the text would end at the zero byte
    // and only repeat the "Z" of the loop.
    EXPECT_EQ(decode_base64("Z\0g"s), std::nullopt);
}

// A wrong password is an ordinary answer, not a problem: every row, accepted or not, must leave
// the problem unset. Typed words with a zero byte inside must be taken at full length, or
// "secret\0x" would pass for "secret".
TEST(password_word, checks_plain_and_hashed_words) {
    struct row {
        std::string stored;
        std::string typed;
        bool accepted;
    };
    // The 64-byte hashes need two SHA-256 blocks of output, so they also try the derivation past
    // its first block. In the 16-byte pair the last characters w (110000) and g (100000) give only
    // their top two bits to the hash, so the last byte is 0x0f in the right one and 0x0e in the
    // wrong one: a single differing bit must refuse.
    const std::vector<row> rows = {
        {"secret", "secret", true},
        {"secret", "Secret", false},
        {"secret", "secreT", false},
        {"secret", "secre", false},
        {"secret", "secret\0x"s, false},
        // Only the one prefix makes a hashed word; anything else is plain.
        {"$pbkdf2-sha512$1000$c2FsdA$c2FsdA", "$pbkdf2-sha512$1000$c2FsdA$c2FsdA", true},
        {"$PBKDF2-SHA256$1$c2FsdA$c2FsdA", "$PBKDF2-SHA256$1$c2FsdA$c2FsdA", true},
        {"$pbkdf2-sha256$1$c2FsdA$VawEblbjCJ/"
         "sFpHCJUS2BflBhSFt3gRl5oudV8INrLxJypzM8Xm2RZkWZLOdd+8xfHG4RbHjC9UJESBB06GXgw",
         "passwd", true},
        {"$pbkdf2-sha256$1$c2FsdA$VawEblbjCJ/"
         "sFpHCJUS2BflBhSFt3gRl5oudV8INrLxJypzM8Xm2RZkWZLOdd+8xfHG4RbHjC9UJESBB06GXgw",
         "passwe", false},
        {"$pbkdf2-sha256$80000$TmFDbA$TdzY9guYviGDDO5e8icB+"
         "WQaRBjQTAQUrv8Ih2s0q1ah1CWhIlgzVJrbhBtRybMXaicr3ruh0HhHj2Kzl/M8jQ",
         "Password", true},
        {"$pbkdf2-sha256$80000$TmFDbA$TdzY9guYviGDDO5e8icB+"
         "WQaRBjQTAQUrv8Ih2s0q1ah1CWhIlgzVJrbhBtRybMXaicr3ruh0HhHj2Kzl/M8jQ",
         "password", false},
        {secret_1000, "secret", true},
        {secret_1000, "Secret", false},
        {secret_1000, "secret\0x"s, false},
        {secret_1000, "", false},
        {secret_1000, secret_1000, false},
        {"$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$BRt7/lL9zzPzt9SGE2FbUxkVJQcc9l8PJfFx4gJDHU8",
         "secret\0x"s, true},
        {"$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$BRt7/lL9zzPzt9SGE2FbUxkVJQcc9l8PJfFx4gJDHU8",
         "secret", false},
        {"$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$FV79dTDe7xb6Q2BaDQIrh63n0hmHSE/GHIESxb90BxA",
         "f\xc3\xbcnf", true},
        {"$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$+eYhvWjMYaHRWRhdDCpU6+KuIxJC6SgdQgU2cDstJrs",
         "", true},
        // A hash of 16 bytes: the derivation is as long as the stored hash.
        {"$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$0tTZ/9U8/xt6LIRQ0cQJDw", "secret", true},
        {"$pbkdf2-sha256$1000$ZGVzayBzYWx0IDE2IGJ5dA$0tTZ/9U8/xt6LIRQ0cQJDg", "secret", false},
    };
    for (const row& r : rows) {
        const auto v = check(r.stored, r.typed);
        EXPECT_EQ(v.accepted, r.accepted) << r.stored << " / " << r.typed;
        EXPECT_FALSE(v.problem) << r.stored;
    }
}

// The typed word is the one that the undamaged salt, hash and count accept, so a check that
// overlooked a small defect, such as the padding, could answer accepted and be caught.
TEST(password_word, a_malformed_hashed_word_accepts_nothing_and_says_why) {
    const std::string salt = "ZGVzayBzYWx0IDE2IGJ5dA";
    const std::string hash = "0tTZ/9U8/xt6LIRQ0cQJDz20/gwQqlsOgNlrXTdPwfA";
    const std::string prefix = "$pbkdf2-sha256$";
    // One byte outside each limit: a salt may have up to 64 bytes and a hash 16 to 64.
    const std::string salt_65 = encode_base64(std::string(65, 's'));
    const std::string hash_15 = encode_base64(std::string(15, 'h'));
    const std::string hash_65 = encode_base64(std::string(65, 'h'));
    // The reason has to name the first thing wrong. An empty salt is valid base64 for no bytes, so
    // it fails on its length; a salt ending in B instead of A has an unused bit set and fails as
    // base64. A count of 100000 nines fits no integer type and must still be reported as above the
    // cap, not as something other than a number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {prefix, "three fields"},
        {prefix + "1000", "three fields"},
        {prefix + "1000$" + salt, "three fields"},
        {prefix + "1000$" + salt + "$" + hash + "$", "three fields"},
        {prefix + "1000$" + salt + "$" + hash + "$extra", "three fields"},
        {prefix + "$" + salt + "$" + hash, "iteration count is not a decimal number"},
        {prefix + "abc$" + salt + "$" + hash, "iteration count is not a decimal number"},
        {prefix + "-1000$" + salt + "$" + hash, "iteration count is not a decimal number"},
        {prefix + "+1000$" + salt + "$" + hash, "iteration count is not a decimal number"},
        {prefix + "1e3$" + salt + "$" + hash, "iteration count is not a decimal number"},
        {prefix + "0$" + salt + "$" + hash, "iteration count is 0 or begins with 0"},
        {prefix + "01000$" + salt + "$" + hash, "iteration count is 0 or begins with 0"},
        {prefix + "5000001$" + salt + "$" + hash, "iteration count is above 5000000"},
        // 2^32 + 1000: a count kept in 32 bits would wrap to 1000.
        {prefix + "4294968296$" + salt + "$" + hash, "iteration count is above 5000000"},
        {prefix + std::string(100000, '9') + "$" + salt + "$" + hash,
         "iteration count is above 5000000"},
        {prefix + "1000$$" + hash, "salt is not 1 to 64 bytes long"},
        {prefix + "1000$" + salt + "==$" + hash, "salt is not unpadded base64"},
        {prefix + "1000$ZGVzayBzYWx0IDE2IGJ5dB$" + hash, "salt is not unpadded base64"},
        {prefix + "1000$ZGVz-yBzYWx0IDE2IGJ5dA$" + hash, "salt is not unpadded base64"},
        {prefix + "1000$" + salt_65 + "$" + hash, "salt is not 1 to 64 bytes long"},
        {prefix + "1000$" + salt + "$" + hash_15, "hash is not 16 to 64 bytes long"},
        {prefix + "1000$" + salt + "$" + hash_65, "hash is not 16 to 64 bytes long"},
        {prefix + "1000$" + salt + "$", "hash is not 16 to 64 bytes long"},
        {prefix + "1000$" + salt + "$" + hash + "=", "hash is not unpadded base64"},
        {prefix + "1000$" + salt + "$0tTZ/9U8/xt6LIRQ0cQJDz20/gwQq\0sOgNlrXTdPwfA"s,
         "hash is not unpadded base64"},
    };
    for (const auto& [word, reason] : cases) {
        const auto v = check(word, "secret");
        EXPECT_FALSE(v.accepted) << word;
        // An assertion that ends the test, since the lines below read through the optional.
        ASSERT_TRUE(v.problem) << word;
        EXPECT_EQ(v.problem->kind, files::io_kind::malformed) << word;
        const std::string line = v.problem->message();
        EXPECT_NE(line.find(reason), std::string::npos) << word << ": " << line;
        // The word comes from a file and may hold anything, but the message has to stay a single
        // line.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_TRUE(line.starts_with("a malformed hashed password (")) << line;
    }
}

TEST(password_word, parses_and_writes_back_the_same_word) {
    const auto parsed = parse_hashed(secret_1000);
    // The fields are looked at only once the problem is known to be empty.
    ASSERT_EQ(parsed.problem, "");
    EXPECT_EQ(parsed.fields.iterations, 1000U);
    EXPECT_EQ(parsed.fields.salt, "desk salt 16 byt");
    EXPECT_EQ(parsed.fields.hash.size(), 32U);
    EXPECT_EQ(password::format_hashed(parsed.fields), secret_1000);

    // The cap itself is a well-formed count.
    const std::string at_cap =
        "$pbkdf2-sha256$5000000$ZGVzayBzYWx0IDE2IGJ5dA$" + encode_base64(parsed.fields.hash);
    // Only parsed, never checked: deriving with five million iterations would make the test slow.
    // With the refused 5000001 above, this pins the cap as inclusive.
    EXPECT_EQ(parse_hashed(at_cap).problem, "");
    EXPECT_EQ(parse_hashed(at_cap).fields.iterations, password::max_iterations);
}

// The same password is hashed twice, so that a constant salt would show as two equal ones; two
// random salts of 16 bytes practically never meet.
TEST(password_word, a_new_hashed_word_has_a_fresh_salt_and_the_default_cost) {
    const auto first = password::make_hashed("frontdesk");
    const auto second = password::make_hashed("frontdesk");
    ASSERT_FALSE(first.error);
    ASSERT_FALSE(second.error);
    const auto parsed = parse_hashed(first.word);
    ASSERT_EQ(parsed.problem, "") << first.word;
    // Written as a number, so that a change of the default cost has to be made here too.
    EXPECT_EQ(parsed.fields.iterations, 600000U);
    EXPECT_EQ(parsed.fields.salt.size(), 16U);
    EXPECT_EQ(parsed.fields.hash.size(), 32U);
    EXPECT_NE(parse_hashed(second.word).fields.salt, parsed.fields.salt);
    // Derives the hash again from the stored salt and count, which shows that the written word is
    // enough to check the password.
    EXPECT_TRUE(check(first.word, "frontdesk").accepted);
}

}  // namespace
