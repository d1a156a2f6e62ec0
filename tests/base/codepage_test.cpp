#include "base/codepage.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorlin {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Codepage, ChineseRoundTripsThroughGb18030) {
    const std::string texts[] = {"中文", "连衣裙 2024款 €", "𠀀 beyond GBK", "plain ASCII", ""};
    for (const auto& text : texts) {
        EXPECT_EQ(gb18030ToUtf8(utf8ToGb18030(text)), text) << text;
        EXPECT_EQ(utf16LeToUtf8(utf8ToUtf16Le(text)), text) << text;
    }
    EXPECT_EQ(utf8ToGb18030("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(gb18030ToUtf8("\xD6\xD0\xCE\xC4"), "中文");
}

TEST(Codepage, Utf16LeHasNoMarkAndUsesSurrogatePairs) {
    EXPECT_EQ(utf8ToUtf16Le("A中"), std::string("A\0\x2D\x4E", 4));
    EXPECT_EQ(utf8ToUtf16Le("𠀀"), std::string("\x40\xD8\x00\xDC", 4));
}

TEST(Codepage, InvalidInputIsReplacedNeverFatal) {
    EXPECT_EQ(utf8ToGb18030("a\xFF"
                            "b"),
              "a?b");
    EXPECT_EQ(utf8ToUtf16Le("a\xFF"), std::string("a\0\xFD\xFF", 4));
    EXPECT_EQ(utf8ToUtf16Le("\xE4\xB8"), "\xFD\xFF\xFD\xFF"); // cut-off character
    EXPECT_EQ(gb18030ToUtf8("\xD6\xD0\xD6"), "中" + kReplacement);
    EXPECT_EQ(utf16LeToUtf8(std::string("A\0\x00\xDC", 4)), "A" + kReplacement); // lone surrogate
    EXPECT_EQ(utf16LeToUtf8(std::string("A\0B", 3)), "A" + kReplacement);
    EXPECT_EQ(cleanUtf8("ok\xC0\xAF!"), "ok" + kReplacement + kReplacement + "!"); // overlong slash
}

// Each character as its lead byte announces it; what UTF-8 forbids is still one sequence, only
// not well-formed, and a byte that starts nothing stands alone.
TEST(Codepage, DecodesOneUtf8CharacterAtATime) {
    struct Case {
        std::string bytes;
        char32_t codePoint;
        std::size_t length;
        bool wellFormed;
    };
    const Case cases[] = {
        {"A中", U'A', 1, true},
        {"\xC3\xA9x", U'é', 2, true},
        {"中", U'中', 3, true},
        {"𠀀", U'𠀀', 4, true},
        {"\xE0\x80\xAF", 0x2F, 3, false},         // overlong slash
        {"\xED\xA0\x80", 0xD800, 3, false},       // encoded surrogate
        {"\xF4\x90\x80\x80", 0x110000, 4, false}, // beyond U+10FFFF
        {"\xC0\xAF", 0xFFFD, 1, false},           // a lead byte UTF-8 never uses
        {"\xE4\xB8", 0xFFFD, 1, false},           // cut off
        {"\xE4\x41\x80", 0xFFFD, 1, false},       // continuation missing ("A" in its place)
        {"\x80", 0xFFFD, 1, false},               // a continuation byte alone
    };
    for (const Case& c : cases) {
        const Utf8Char decoded = decodeUtf8Char(c.bytes);
        EXPECT_EQ(decoded.codePoint, c.codePoint) << c.bytes;
        EXPECT_EQ(decoded.length, c.length) << c.bytes;
        EXPECT_EQ(decoded.wellFormed, c.wellFormed) << c.bytes;
        EXPECT_EQ(isValidUtf8(c.bytes.substr(0, c.length)), c.wellFormed) << c.bytes;
    }
}

TEST(Codepage, PagesAreDecodedByTheirDeclaredCharset) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string text; // empty with complete false: not decodable
        bool complete;
    };
    const Case cases[] = {
        {"GBK", "<p>\xD6\xD0\xCE\xC4</p>", "<p>中文</p>", true},
        {"gb2312", "\xD6\xD0\xCE\xC4", "中文", true},
        {"\"GB18030\"", "\x95\x32\x82\x36", "𠀀", true},
        {" x-gbk ", "\x80", "€", true},
        {"utf-8", "<p>中文</p>", "<p>中文</p>", true},
        {"UTF8", "中文", "中文", true},
        {"big5", "\xA4\xA4\xA4\xE5", "中文", true},
        {"big5-hkscs", "\xA4\xA4\xA4\xE5", "中文", true},
        {"shift_jis", "\x83\x8F\x83\x93", "ワン", true},
        {"euc-kr", "\xC7\xD1", "한", true},
        {"windows-1252", "caf\xE9 \x80", "café €", true},
        {"iso-8859-1", "caf\xE9", "café", true},
        // Bytes the charset does not have become U+FFFD, and the text says it is incomplete.
        {"utf-8", "\xD6\xD0", kReplacement + kReplacement, false},
        {"gbk", "\xD6\xD0\xD6", "中" + kReplacement, false},
    };
    for (const Case& c : cases) {
        const std::optional<DecodedText> decoded = decodeCharset(c.bytes, c.label);
        ASSERT_TRUE(decoded) << c.label;
        EXPECT_EQ(decoded->text, c.text) << c.label;
        EXPECT_EQ(decoded->complete, c.complete) << c.label;
    }
    // Labels no converter answers to, or that are not charset names at all, decode nothing.
    for (const char* label : {"", "x-unknown-charset", "../../etc/passwd", "utf-8//TRANSLIT", "gbk ; x"}) {
        EXPECT_FALSE(decodeCharset("abc", label)) << label;
        EXPECT_EQ(iconvCharsetName(label), "") << label;
    }
}

TEST(Codepage, Cp936IsTheWindowsCodePage) {
    EXPECT_EQ(utf8ToCp936("连衣裙 a"), "\xC1\xAC\xD2\xC2\xC8\xB9 a");
    EXPECT_EQ(utf8ToCp936("€"), "\x80");
    // A character outside the code page, or a byte that is not UTF-8, is one '?'.
    EXPECT_EQ(utf8ToCp936("a𠀀b㐀c"), "a?b?c");
    EXPECT_EQ(utf8ToCp936("a\xFF\xFE"
                          "b"),
              "a??b");
}

} // namespace
} // namespace quorlin
