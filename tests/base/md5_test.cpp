/*
 * Checks md5Hex and sha256Hex against published digests, each test looping over its own table of
 * input and expected text. The comparison is exact, so the digests must come out as lowercase hex
 * with no separators.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

// RFC 1321, appendix A.5 test suite.
TEST(Md5Hex, MatchesRfc1321TestSuite) {
    // The last row is 80 bytes, more than one 64-byte block, so it also checks the state carried
    // between blocks.
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.input), c.digest) << c.input;
    }
}

// FIPS 180-2, appendix B (one-block, two-block messages) and the empty message.
TEST(Sha256Hex, MatchesFips180KnownAnswers) {
    // The 56-byte row needs a second block: 56 + 1 padding byte + 8 length bytes = 65, one over
    // 64.
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input;
    }
}

} // namespace
} // namespace quorlin
