#include "base/url_encoding.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(QueryEncode, KeepsSafeCharactersAndEscapesEveryOtherByte) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abc XYZ 09", "abc+XYZ+09"},
        {"!$'()*-.@_", "!$'()*-.@_"},
        {"a&b=c/d?e#f%g+h~i", "a%26b%3Dc%2Fd%3Fe%23f%25g%2Bh%7Ei"},
        {"颜色", "%E9%A2%9C%E8%89%B2"},
        {"\t\r\n\x7F", "%09%0D%0A%7F"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queryEncode(c.text), c.expected) << c.text;
    }
}

TEST(QueryEncode, ShopKeywordUsesItsChineseCodePageBytes) {
    EXPECT_EQ(queryEncodeGbk("连衣裙 a"), "%C1%AC%D2%C2%C8%B9+a");
    // Code page 936, not GB18030: the euro sign is %80 (not %A2%E3), a character it lacks is "?".
    EXPECT_EQ(queryEncodeGbk("€5"), "%805");
    EXPECT_EQ(queryEncodeGbk("𠀀裙"), "%3F%C8%B9");
    EXPECT_EQ(queryEncode(std::string("\x00\xFF", 2)), "%00%FF");
}

TEST(ParamsEncodeCode, EscapesControlHighAndReservedBytes) {
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        // Chinese characters and an inner space: every UTF-8 byte and the space escaped.
        {"  张三 ab12 ", "%E5%BC%A0%E4%B8%89%20ab12"},
        {"a#b%c*d+e<f>g", "a%23b%25c%2Ad%2Be%3Cf%3Eg"},
        {"a/b?c=d&e'!~\x7F", "a/b?c=d&e'!~\x7F"},
        {"x\ty", "x%09y"},
        {" \t\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paramsEncodeCode(c.code), c.expected) << c.code;
    }
}

} // namespace
} // namespace quorlin
