#include "convert/json_text.h"

#include "convert/sale_properties.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(JsonText, MembersAsText) {
    const OfferJson offer = parseOfferJson(
        R"({ "s" : "文字\"q\"", "n": 12.50, "i": 7, "e": 1E3, "b": true, "z": null,
             "o": { "b": 1, "a": [ 1.0, "é", {"x" : "\u4e2d"} ] } })");
    const std::pair<const char*, const char*> cases[] = {
        {"s", "文字\"q\""},
        {"n", "12.50"},
        {"i", "7"},
        {"e", "1E3"},
        {"b", "true"},
        {"z", "null"},
        {"o", R"({"b":1,"a":[1.0,"é",{"x":"中"}]})"},
        {"missing", ""},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(memberText(offer, name), text) << name;
    }
    EXPECT_EQ(memberText(parseOfferJson("[1]"), "a"), "");
    EXPECT_TRUE(arrayElements(offer.at("s")).empty());
    EXPECT_THROW(parseOfferJson("{\"a\":}"), std::runtime_error);
}

// Objects of many members keep their order, and a repeated name its first place with the later
// value, as the library's own reading gives them.
TEST(JsonText, ManyMembersKeepOrderAndLastValue) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) {
        text += "\"m" + std::to_string(39 - i) + "\":" + std::to_string(i) + ",";
    }
    text += "\"m30\":\"late\",\"m3\":[1],\"m39\":{\"a\":1}}";
    EXPECT_EQ(compactJson(parseOfferJson(text)), OfferJson::parse(text).dump());
    EXPECT_EQ(memberText(parseOfferJson(text), "m30"), "late");
}

// A list member reads as its compact text would, parsed; it is walked where it lies unless that
// reading differs (a DEL, even escaped, reads as U+FFFD there), and a string is the JSON it holds.
TEST(JsonText, ParsedValuesReadAsTheirCompactText) {
    const char* lists[] = {
        R"([{"name":"颜色","value":"红|蓝","fid":12.50},{"n":[1,1e400,-0.5e-3,null,true]}])",
        R"([{"name":"a\u007fb","value":"x"},{"k\u007F":1,"k\ufffd":2}])",
        R"({"a":{"b":["\u007f"]}})",
        R"([])",
    };
    for (const char* text : lists) {
        SCOPED_TRACE(text);
        const OfferJson value = parseOfferJson(text);
        OfferJson parsed;
        const OfferJson& read = parsedValue(value, parsed);
        EXPECT_EQ(compactJson(read), compactJson(parseOfferJson(compactJson(value))));
        EXPECT_EQ(&read == &value, compactJson(value).find('\x7f') == std::string::npos);
        EXPECT_EQ(compactJson(parsedValue(OfferJson(text), parsed)), compactJson(value));
    }
    OfferJson parsed;
    EXPECT_TRUE(parsedValue(OfferJson(""), parsed).is_null());
    EXPECT_THROW(parsedValue(OfferJson("["), parsed), std::runtime_error);

    const OfferJson offer = parseOfferJson(R"({"s":"","t":"x","z":null,"a":[],"o":{}})");
    for (const char* name : {"s", "t", "z", "a", "o", "missing"}) {
        EXPECT_EQ(hasMemberText(offer, name), !memberText(offer, name).empty()) << name;
    }
    EXPECT_TRUE(parsedMember(offer, "missing", parsed).is_null());
}

TEST(JsonText, AlibabaTexts) {
    EXPECT_EQ(alibabaQuoted("[]"), "[]");
    EXPECT_EQ(alibabaQuoted("{\"a\":\"b\"}"), "\"{\"\"a\"\":\"\"b\"\"}\"");
    EXPECT_EQ(alibabaQuoted(""), "");

    EXPECT_EQ(alibabaPriceRanges(
                  OfferJson(R"([{"range":"2-9","convertPrice":"12.5"},{"range":"≥10","convertPrice":11}])")),
              "2:12.5`10:11");
    EXPECT_EQ(alibabaPriceRanges(OfferJson(R"([{"range":"≥100","convertPrice":"3.00"}])")), "100:3.00");
    EXPECT_EQ(alibabaPriceRanges(OfferJson("")), "");

    const std::pair<const char*, const char*> units[] = {
        {"8.5", "8.5"},
        {R"({"amount":12.50,"currency":"CNY"})", "12.50"},
        {R"({"currency":"CNY","amount":3})", ""},
        {"1e5", "0"},
        {"", "0"},
    };
    for (const auto& [in, out] : units) {
        EXPECT_EQ(alibabaUnitPrice(in), out) << in;
    }
    EXPECT_EQ(alibabaSkuArray(OfferJson(R"([{"fid":1,"value":"x"}])")), "[]");
    EXPECT_EQ(alibabaFeatureObject({{"颜色", "红", "1"}}, "2:12.5`10:11"),
              R"("{""1"":""红"",""4341"":""2,,12.5;10,,11""}")");
}

// Only the characters at fault change: well-formed text passes as it is.
TEST(JsonText, RepairMendsOnlyBrokenCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"well-formed", R"({"a":"文字\"\\ud83d\ud83d\ude00","b":[1,2.50]})",
         R"({"a":"文字\"\\ud83d\ud83d\ude00","b":[1,2.50]})"},
        {"lone high", R"(["\ud83d"])", R"(["\ufffd"])"},
        {"high then text", R"(["\ud83dx"])", R"(["\ufffdx"])"},
        {"high then high", R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
        {"lone low", R"(["\ude00"])", R"(["\ufffd"])"},
        {"invalid byte", "[\"a\xFF\"]", "[\"a" + fffd + "\"]"},
        {"overlong", "[\"\xC0\xAF\"]", "[\"" + fffd + fffd + "\"]"},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", "[\"" + fffd + fffd + fffd + "\"]"},
        {"raw control", "[\"a\tb\"]", "[\"a b\"]"},
        {"outside strings", "[1,\xFF]", "[1," + fffd + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairJsonText(c.in), c.out);
    }
    EXPECT_EQ(memberText(parseOfferJson(R"({"s":"半\ud83d个"})"), "s"), "半" + fffd + "个");
    EXPECT_EQ(printableText("a\r\n\xFF\x7F文"), "a??" + fffd + "?文");
}

// A raw control byte inside a text: tab and line ends become a space, every other one U+FFFD;
// outside the texts tab and line ends stay the white space they are.
TEST(JsonText, RawControlBytesInTexts) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<char, std::string> cases[] = {
        {'\t', " "},    {'\r', " "},    {'\n', " "},    {'\0', fffd},   {'\x01', fffd}, {'\x08', fffd},
        {'\x0B', fffd}, {'\x0C', fffd}, {'\x1B', fffd}, {'\x1F', fffd}, {'\x7F', fffd},
    };
    for (const auto& [byte, shown] : cases) {
        SCOPED_TRACE(static_cast<int>(byte));
        const std::string in = std::string("{\"s\":\"a") + byte + byte + "b\",\"k\":\"\\u0001\"}";
        const OfferJson value = parseOfferJson(in);
        EXPECT_EQ(memberText(value, "s"), "a" + shown + shown + "b");
        EXPECT_EQ(memberText(value, "k"), "\x01"); // an escape is well-formed and stays what it says
    }
    EXPECT_EQ(memberText(parseOfferJson("{\t\"s\"\r\n:\n\"x\"}"), "s"), "x");
}

// A number beyond a double would fail the whole reply; it is kept as its text instead, like every
// number with an exponent, and the text around it is read as it is.
TEST(JsonText, NumbersBeyondADoubleKeepTheirText) {
    const std::string digits400 = "1" + std::string(400, '0');
    for (const std::string& number :
         {std::string("1e400"), std::string("1.8e308"), std::string("1E+999"), std::string("-1e400"),
          std::string("0.00001e400"), digits400, std::string("1e99999999999999999999")}) {
        SCOPED_TRACE(number);
        const std::string text =
            R"({"n":)" + number + R"(,"a":[)" + number + R"(,7,2.50,-0.5e-3],"s":"1e400"})";
        const OfferJson value = parseOfferJson(text);
        EXPECT_EQ(memberText(value, "n"), number);
        EXPECT_EQ(memberText(value, "a"), "[" + number + ",7,2.50,-0.5e-3]");
        EXPECT_EQ(memberText(value, "s"), "1e400");
        EXPECT_EQ(compactJson(value), text);
        EXPECT_EQ(repairJsonText(text), text);
    }
    // Within range, or too small rather than too large: read as before.
    for (const std::string number : {"1.7976931348623157e308", "1e-400", "-1e-400", "0e999999"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(memberText(parseOfferJson(R"({"n":)" + number + "}"), "n"), number);
    }
    EXPECT_THROW(parseOfferJson("[1e400,]"), std::runtime_error);
    EXPECT_THROW(parseOfferJson("[01e400]"), std::runtime_error);
}

TEST(JsonText, NestingHasABound) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseOfferJson(nested(kMaxJsonDepth)));
    EXPECT_THROW(parseOfferJson(nested(kMaxJsonDepth + 1)), JsonTooDeep);
    EXPECT_THROW(parseOfferJson(nested(40000)), JsonTooDeep);
    EXPECT_THROW(parseOfferJson(std::string(200000, '{')), std::runtime_error);
    // A member that is itself deep text is bounded the same way when it is parsed.
    const OfferJson outer = parseOfferJson(R"({"s":")" + nested(600) + R"("})");
    EXPECT_THROW(parseOfferJson(memberText(outer, "s")), JsonTooDeep);
}

} // namespace
} // namespace quorlin
