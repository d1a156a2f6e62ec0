#include "base/codepage.h"

#include <gtest/gtest.h>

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

TEST(Codepage, PagesAreDecodedByTheirDeclaredCharset) {
    const std::string gbkPage = "<p>\xD6\xD0\xCE\xC4</p>";
    EXPECT_EQ(decodePageText(gbkPage, "GBK"), "<p>中文</p>");
    EXPECT_EQ(decodePageText(gbkPage, "gb2312"), "<p>中文</p>");
    EXPECT_EQ(decodePageText(gbkPage, "\"GB18030\""), "<p>中文</p>");
    EXPECT_EQ(decodePageText("<p>中文</p>", "utf-8"), "<p>中文</p>");
    EXPECT_EQ(decodePageText("<p>中文</p>", ""), "<p>中文</p>");
    // Unknown charsets are read as UTF-8; GBK bytes then become replacement characters.
    EXPECT_EQ(decodePageText("\xD6\xD0", "big5-hkscs"), kReplacement + kReplacement);
}

} // namespace
} // namespace quorlin
