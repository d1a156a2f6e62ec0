#include "base/text_utils.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

using Strings = std::vector<std::string>;

TEST(TextBetween, CutsBetweenFirstMarkers) {
    struct Case {
        const char* source;
        const char* start;
        const char* end;
        const char* expected;
    } cases[] = {
        {"a/offer/123.html?x", "/offer/", ".html", "123"},
        {"C:\\Program\\", "", "\\", "C:"},
        {"abc", "", "", "abc"},
        {"", "", "", ""},
        {"", "a", "b", ""},
        {"abc/offer/", "/offer/", "", ""},                // start marker only at the very end
        {"x.html/offer/7.html", "/offer/", ".html", "7"}, // end marker searched after the start
        {"a/offer/123", "/offer/", ".html", ""},          // missing end marker: empty, not the rest
        {"abc", "x", "", ""},                             // missing start marker
        {"<b></b>", "<b>", "</b>", ""},                   // markers meet
        {"k=1;k=2;", "k=", ";", "1"},                     // first occurrences
        {"价格:12元", "价格:", "元", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " | " + c.start + " | " + c.end);
        EXPECT_EQ(textBetween(c.source, c.start, c.end), c.expected);
    }
}

TEST(SplitText, OneMoreEntryThanSeparators) {
    struct Case {
        const char* text;
        char separator;
        Strings expected;
    } cases[] = {
        {"", ',', {""}},        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}}, {"a:b:c", ':', {"a", "b", "c"}},
        {":", ':', {"", ""}},   {"abc", ',', {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitText(c.text, c.separator), c.expected);
    }
}

TEST(SplitTextLimit, SplitsAtMostLimitTimes) {
    struct Case {
        const char* text;
        const char* separator;
        int limit;
        Strings expected;
    } cases[] = {
        {"1|2|3|4", "|", 2, {"1", "2", "3|4"}},
        {"1|2|3|4", "|", 0, {"1", "2", "3", "4"}},
        {"1|2|3|4", "|", -1, {"1", "2", "3", "4"}},
        {"1|2|3|4", "|", 99999, {"1", "2", "3", "4"}},
        {"a<br>b<br>", "<br>", 99999, {"a", "b", ""}},
        {"a<br>b<br>c", "<br>", 1, {"a", "b<br>c"}},
        {"", "||", 0, {""}},
        {"abc", "", 0, {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(c.limit));
        EXPECT_EQ(splitTextLimit(c.text, c.separator, c.limit), c.expected);
    }
}

TEST(SplitTextLimit, CallsBackBeforeEachSplitAndCanCancel) {
    int calls = 0;
    EXPECT_EQ(splitTextLimit("a;b;c", ";", 0,
                             [&] {
                                 ++calls;
                                 return true;
                             }),
              (Strings{"a", "b", "c"}));
    EXPECT_EQ(calls, 2);

    calls = 0;
    const Strings cancelled = splitTextLimit("a;b;c;d", ";", 0, [&] { return ++calls < 2; });
    EXPECT_TRUE(cancelled.empty());
    EXPECT_EQ(calls, 2);
}

TEST(IsNumberText, DigitsWithAtMostOneInnerPoint) {
    // 100.5 and 100.50 are numbers: a price with more than one 0 before the point is a price.
    const char* numbers[] = {"12", "0.5", "10.25", "1000", "100.5", "100.50", "10.5", "0", "007", "1001.01"};
    const char* notNumbers[] = {"",    ".",   ".5",  "5.",    "1.2.3", "-3",
                                "1e5", "12 ", " 12", "1,000", "１２",  "+1"};
    for (const char* text : numbers) {
        EXPECT_TRUE(isNumberText(text)) << text;
    }
    for (const char* text : notNumbers) {
        EXPECT_FALSE(isNumberText(text)) << text;
    }
}

TEST(AsciiCase, OnlyAsciiLettersIgnoreCase) {
    struct Case {
        std::string_view a, b;
        bool equal, prefix;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Content-Type", "content-type", true, true},
             {"TRUE", "true", true, true},
             {"颜色分类", "颜色", false, true},
             {"尺码", "颜色", false, false},
             {"Ä", "ä", false, false}, // not ASCII: bytes must match
             {"ab", "abc", false, false},
             {"", "", true, true},
         }) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(startsWithIgnoringAsciiCase(c.a, c.b), c.prefix) << c.a << " / " << c.b;
    }
}

// Left to right, a match never overlapping the one before it, and a replacement never searched
// again (so a replacement holding the pattern cannot loop or grow).
TEST(ReplaceAll, LeftToRightWithoutRescanning) {
    struct Case {
        std::string text, from, to, out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a&nbsp;b&nbsp;&nbsp;c", "&nbsp;", " ", "a b  c"}, // adjacent matches
             {"aaaa", "aa", "b", "bb"},                          // overlapping candidates
             {"aaa", "aa", "b", "ba"},                           // the rest too short
             {"abab", "aba", "X", "Xb"},                         // the second would overlap
             {"abc", "", "X", "abc"},                            // an empty pattern changes nothing
             {"", "a", "b", ""},
             {"xax", "a", "aa", "xaax"}, // replacement holds the pattern
             {"aa", "a", "ab", "abab"},
             {"&amp;lt;", "&amp;", "&", "&lt;"}, // not decoded twice
             {"no match", "zz", "y", "no match"},
             {"ab", "ab", "", ""},                       // the whole text
             {"颜色分类颜色", "颜色", "色", "色分类色"}, // UTF-8 characters
             {"红\\/绿\\/", "\\/", "/", "红/绿/"},
         }) {
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.out) << c.text << " / " << c.from;
    }
    // Many matches in a long text: every one is replaced, nothing else moves.
    std::string many;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        many += "&nbsp;x";
        expected += " x";
    }
    replaceAll(many, "&nbsp;", " ");
    EXPECT_EQ(many, expected);
}

} // namespace
} // namespace quorlin
