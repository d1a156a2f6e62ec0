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

TEST(JsonText, AlibabaTexts) {
    EXPECT_EQ(alibabaQuoted("[]"), "[]");
    EXPECT_EQ(alibabaQuoted("{\"a\":\"b\"}"), "\"{\"\"a\"\":\"\"b\"\"}\"");
    EXPECT_EQ(alibabaQuoted(""), "");

    EXPECT_EQ(
        alibabaPriceRanges(R"([{"range":"2-9","convertPrice":"12.5"},{"range":"≥10","convertPrice":11}])"),
        "2:12.5`10:11");
    EXPECT_EQ(alibabaPriceRanges(R"([{"range":"≥100","convertPrice":"3.00"}])"), "100:3.00");
    EXPECT_EQ(alibabaPriceRanges(""), "");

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
    EXPECT_EQ(alibabaSkuArray(R"([{"fid":1,"value":"x"}])"), "[]");
    EXPECT_EQ(alibabaFeatureObject({{"颜色", "红", "1"}}, "2:12.5`10:11"),
              R"("{""1"":""红"",""4341"":""2,,12.5;10,,11""}")");
}

} // namespace
} // namespace quorlin
