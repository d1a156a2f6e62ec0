/*
 * Checks a base64 variant that differs from the standard one in its alphabet and in writing no "="
 * padding. The tests take the alphabet from the code under test, so they hold for whatever order
 * its characters have. Lengths, the stop at foreign characters and the alphabet itself are checked
 * first; then both directions are compared with OpenSSL.
 */
#include "base/own_base64.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <set>
#include <string>

namespace quorlin {
namespace {

TEST(Base64DecodeOwn, LengthIsSixEighthsRoundedDown) {
    const std::string_view alphabet = ownBase64Alphabet();
    struct Case {
        std::size_t characters;
        std::size_t bytes;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {31, 23}, {32, 24}, {67, 50}};
    // Each character carries 6 bits and leftover bits are dropped: 31 characters give 186 bits,
    // which is 23 bytes and 2 bits over.
    for (const auto& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < c.characters; ++i) {
            // Since 7 is odd, the steps 3, 10, 17 and so on visit all 64 characters before one
            // repeats.
            text.push_back(alphabet[(i * 7 + 3) % 64]);
        }
        EXPECT_EQ(base64DecodeOwn(text).size(), c.bytes) << c.characters << " characters";
    }
}

TEST(Base64DecodeOwn, StopsAtTheFirstForeignCharacter) {
    const std::string_view alphabet = ownBase64Alphabet();
    const std::string valid(alphabet.substr(0, 8)); // 6 bytes
    EXPECT_EQ(base64DecodeOwn("=" + valid), "");
    EXPECT_EQ(base64DecodeOwn("*" + valid), "");
    EXPECT_EQ(base64DecodeOwn(valid + "=" + valid), base64DecodeOwn(valid));
    // A line break is not skipped: only the 3 bytes from the first four characters come back.
    EXPECT_EQ(base64DecodeOwn(valid.substr(0, 4) + "\n" + valid), base64DecodeOwn(valid.substr(0, 4)));
    EXPECT_EQ(base64DecodeOwn(valid + "\xE4\xB8\xAD"), base64DecodeOwn(valid));
}

TEST(Base64DecodeOwn, AlphabetHasSixtyFourDistinctCharactersWithoutEquals) {
    const std::string_view alphabet = ownBase64Alphabet();
    EXPECT_EQ(alphabet.size(), 64u);
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 64u);
    EXPECT_EQ(alphabet.find('='), std::string_view::npos);
    EXPECT_TRUE(isOwnBase64Text(alphabet));
    EXPECT_FALSE(isOwnBase64Text("abc="));
}

// Apart from the alphabet this is standard base64: OpenSSL's encoder, translated character by
// character into our alphabet, must agree with ours in both directions.
TEST(Base64DecodeOwn, AgreesWithStandardBase64UnderTheAlphabet) {
    constexpr std::string_view standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string_view own = ownBase64Alphabet();
    std::string bytes;
    for (int length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        // EVP_EncodeBlock writes 4 characters for each group of 3 bytes begun, then a NUL, hence
        // the + 1. Its result leaves the NUL out.
        std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
        encoded.resize(static_cast<std::size_t>(n));
        std::string translated;
        for (char c : encoded) {
            if (c != '=') {
                // The position in the standard alphabet is the 6-bit value, which selects our
                // character.
                translated.push_back(own[standard.find(c)]);
            }
        }
        EXPECT_EQ(base64EncodeOwn(bytes), translated);
        EXPECT_EQ(base64DecodeOwn(translated), bytes);
        // Growing after the checks makes each pass see exactly `length` bytes, so every remainder
        // modulo 3 is met.
        bytes.push_back(static_cast<char>(length * 37 + 11));
    }
}

} // namespace
} // namespace quorlin
