#include "base/des.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorlin {
namespace {

std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

struct KnownAnswer {
    const char* source;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published single-DES known answers. Plaintexts that end in a zero byte cannot go through the
// text cipher (the zero would be taken for padding), so those are checked deciphering: the
// deciphered text is the plaintext without its trailing zero bytes.
const KnownAnswer kKnownAnswers[] = {
    // J. Orlin Grabbe, "The DES Algorithm Illustrated": the worked example.
    {"Grabbe worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    // FIPS 81, Appendix B, Table B1 (ECB mode): "Now is the time for all " in three blocks.
    {"FIPS 81 ECB", "0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
     "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
    // NIST SP 800-17, Appendix B, Table B.1: variable plaintext known answer test.
    {"SP 800-17 B.1 round 1", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"SP 800-17 B.1 round 63", "0101010101010101", "0000000000000002", "06E7EA22CE92708F"},
    {"SP 800-17 B.1 round 64", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    // NIST SP 800-17, Table B.3: variable key known answer test.
    {"SP 800-17 B.3 round 1", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    // NIST SP 800-17, Table B.4: permutation operation known answer test.
    {"SP 800-17 B.4 round 1", "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    // NIST SP 800-17, Table B.5: substitution table known answer test.
    {"SP 800-17 B.5 round 1", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"SP 800-17 B.5 round 2", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"SP 800-17 B.5 round 3", "07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
};

TEST(DesTextCipher, MatchesPublishedKnownAnswers) {
    for (const auto& v : kKnownAnswers) {
        SCOPED_TRACE(v.source);
        const std::string key = fromHex(v.key);
        const std::string plain = fromHex(v.plain);
        const std::string cipher = fromHex(v.cipher);
        std::string plainText = plain;
        while (!plainText.empty() && plainText.back() == '\0') {
            plainText.pop_back();
        }
        if (plainText == plain) {
            EXPECT_EQ(toHex(desEncryptText(plain, key)), v.cipher);
        }
        EXPECT_EQ(toHex(desDecryptText(cipher, key)), toHex(plainText));
    }
}

TEST(DesTextCipher, PadsWithNulBytesToWholeBlocks) {
    const std::string key = "k3y!";
    struct Case {
        std::size_t textLength;
        std::size_t cipherLength;
    } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textLength);
        const std::string text(c.textLength, 'x');
        const std::string cipher = desEncryptText(text, key);
        EXPECT_EQ(cipher.size(), c.cipherLength);
        EXPECT_EQ(desDecryptText(cipher, key), text);
    }
    // The padding is NUL bytes: "abc" enciphers as the first block of "abc", five NULs and more.
    EXPECT_EQ(desEncryptText("abc", key), desEncryptText(std::string("abc\0\0\0\0\0X", 9), key).substr(0, 8));
}

TEST(DesTextCipher, RoundTripsAnyTextNotEndingInNul) {
    const std::string key = "\x01\x9A\xFF secret key longer than eight";
    const std::string texts[] = {"a",
                                 "password",
                                 "中文密码 with spaces",
                                 std::string("in\0side", 7),
                                 std::string("\xFF\xFE\x00\x01\x80", 5),
                                 std::string(1000, 'q')};
    for (const auto& text : texts) {
        SCOPED_TRACE(toHex(text));
        const std::string cipher = desEncryptText(text, key);
        EXPECT_NE(cipher.substr(0, text.size()), text);
        EXPECT_EQ(desDecryptText(cipher, key), text);
    }
}

TEST(DesTextCipher, RefusesTextEndingInNul) {
    try {
        desEncryptText(std::string("abc\0", 4), "key");
        FAIL() << "no error";
    } catch (const DesError& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
    EXPECT_THROW(desEncryptText(std::string(1, '\0'), "key"), DesError);
}

TEST(DesTextCipher, EmptyTextsAndShortCipherTails) {
    EXPECT_EQ(desEncryptText("", "key"), "");
    EXPECT_EQ(desDecryptText("", "key"), "");
    EXPECT_EQ(desDecryptText("1234567", "key"), "");
    // A tail shorter than a block is ignored.
    const std::string cipher = desEncryptText("12345678", "key");
    EXPECT_EQ(desDecryptText(cipher + "tail", "key"), "12345678");
}

TEST(DesTextCipher, KeyIsFirstEightBytesNulPadded) {
    const std::string text = "the same text";
    const std::string padded = desEncryptText(text, std::string("abc\0\0\0\0\0", 8));
    EXPECT_EQ(desEncryptText(text, "abc"), padded);
    EXPECT_EQ(desEncryptText(text, ""), desEncryptText(text, std::string(8, '\0')));
    EXPECT_EQ(desEncryptText(text, "12345678"), desEncryptText(text, "12345678 and more"));
    // The lowest bit of every key byte is a parity bit.
    EXPECT_EQ(desEncryptText(text, "12345678"), desEncryptText(text, "03254769"));
    EXPECT_NE(desEncryptText(text, "12345678"), desEncryptText(text, "22345678"));
    // A wrong key gives other bytes, not an error.
    EXPECT_NE(desDecryptText(desEncryptText(text, "right"), "wrong"), text);
}

TEST(DesTextCipher, ConcurrentCallsWithDifferentKeysDoNotMix) {
    const std::string text = "a text enciphered by many threads at once";
    const std::vector<std::string> keys = {"key one", "key two", "\x7F\x80\x81", "the fourth"};
    std::vector<std::string> expected;
    for (const auto& key : keys) {
        expected.push_back(desEncryptText(text, key));
    }
    std::vector<int> wrong(keys.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < keys.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (desEncryptText(text, keys[t]) != expected[t] ||
                    desDecryptText(expected[t], keys[t]) != text) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < keys.size(); ++t) {
        EXPECT_EQ(wrong[t], 0) << keys[t];
    }
}

} // namespace
} // namespace quorlin
