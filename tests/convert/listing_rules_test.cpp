/*
 * Turns rule texts into a ListingRules value and checks the exact price, title and stock texts
 * that come out of it. Most tests are tables whose rows build their own rules, so no row depends
 * on an earlier one. An offer's own title, price and stock are put on top of the finished rules
 * and take their place in the result. The preview is checked with every rule off, and the last
 * test closes the circle by reading set rules back as text and switching them off again.
 */
#include "convert/listing_preview.h"
#include "convert/listing_rules.h"
#include "convert/offer_override_rules.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {
namespace {

// Rules from their texts as the command line takes them; a bad text fails the test.
ListingRules rulesOf(const std::vector<std::pair<std::string, std::string>>& values) {
    ListingRules rules;
    for (const auto& [name, value] : values) {
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void. A refused text is therefore reported with its name and value, and the test
        // goes on with the rules set so far. An empty value must be accepted here, since the price
        // table passes one for each rule that is off.
        EXPECT_TRUE(setListingRule(rules, name, value).ok()) << name << "=" << value;
    }
    return rules;
}

// Prices are compared as texts because the number of decimals is part of the result: 10.00 x 1.1 +
// 2.5 must read 13.50, not 13.5. The same row fixes the order of the rules, factor before addend,
// as adding first would give 12.50 x 1.1 = 13.75.
TEST(ListingRulesTest, Prices) {
    struct Case {
        const char* source;
        const char* factor;
        const char* addend;
        const char* round;
        const char* expected;
        bool raised = false; // the rule's result was below the smallest step
    };
    // Rounding applies to the adjusted amount, and the text is then filled up to the source's
    // decimals: 19.50 x 1.2 + 0.5 is 23.90 and stays, 20.00 x 1.2 is 24.00 and moves up to 24.90.
    // Rows with digits just under a half tell one rounding from two: 2.34495 gives 2.34, while a
    // stop at 2.345 would end at 2.35.
    const Case cases[] = {
        // all off: the text as it came, whatever it is
        {"12.50", "", "", "", "12.50"},
        {" 12.5", "", "", "", " 12.5"},
        // factor, addend, both; the source's decimals are kept, widened only when needed
        {"12.50", "1.15", "", "", "14.38"}, // 14.375 half up
        {"12.5", "1.15", "", "", "14.38"},
        {"11", "1.5", "", "", "16.5"},
        {"11", "", "3", "", "14"},
        {"11.00", "", "3", "", "14.00"},
        {"10.00", "1.1", "2.5", "", "13.50"},
        {"9.9", "2", "", "", "19.8"},
        // whole fen, no binary drift: 0.505 and 3.45 are exact here
        {"0.5", "1.01", "", "0.01", "0.51"},
        {"1.15", "3", "", "0.1", "3.50"},
        {"1.15", "3", "", "", "3.45"},
        // one decimal, whole yuan, half up
        {"10", "1.005", "", "0.1", "10.1"},
        {"19.99", "1.1", "", "0.1", "22.00"}, // 21.989
        {"12.49", "", "", "1", "12.00"},
        {"12.50", "", "", "1", "13.00"},
        {"12.5", "", "", "1", "13.0"},
        // up to the next .90
        {"23.40", "", "", "0.9", "23.90"},
        {"23.95", "", "", "0.9", "24.90"},
        {"23.90", "", "", "0.9", "23.90"},
        {"23.91", "", "", "0.9", "24.90"},
        {"0.50", "", "", "0.9", "0.90"},
        {"20.00", "1.2", "", "0.9", "24.90"},
        {"20", "1.2", "", "0.9", "24.9"},
        {"19.50", "1.2", "0.5", "0.9", "23.90"},
        // more decimals than fen in the source: whole fen, written with as many decimals
        {"12.345", "", "1", "", "13.350"}, // 13.345 to whole fen
        // not a price: unchanged, never invented
        {"", "2", "1", "0.9", ""},
        {"0", "2", "1", "", "0"},
        {"面议", "2", "", "", "面议"},
        {"-5", "2", "", "", "-5"},
        {"1e3", "2", "", "", "1e3"},
        {"0.00", "2", "1", "", "0.00"},
        // a price above 0 never becomes 0: raised to the smallest step of the rounding
        {"0.3", "", "", "1", "1.0", true},
        {"0.01", "", "", "1", "1.00", true},
        {"0.01", "", "", "0.1", "0.10", true},
        {"0.04", "", "", "0.1", "0.10", true},
        {"0.005", "0.5", "", "", "0.010", true},
        {"0.004", "", "", "0.01", "0.010", true},
        {"0.00001", "", "", "0.01", "0.01000", true},
        {"0.3", "", "", "0.9", "0.9"},   // 0.90 is the rounding's own first price
        {"0.05", "", "", "0.1", "0.10"}, // half up reaches the step by itself
        // the source read exactly: one rounding, from the digits as written
        {"2.34495", "", "", "0.01", "2.34000"},
        {"2.34495", "1", "", "", "2.34000"},
        {"1.0049999999", "1", "", "", "1.0000000000"},
        {"3.334999", "3", "", "", "10.000000"}, // 10.004997
        {"0.14999", "", "", "0.1", "0.10000"},  // not 0.1500 first, then 0.2
        {"7.49999", "", "", "1", "7.00000"},
        {"23.904999", "", "", "0.9", "23.900000"}, // whole fen 23.90, not 23.91 and so 24.90
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " x" + c.factor + " +" + c.addend + " round " + c.round);
        // Each row sets all three rules, with an empty text for one that is off. The first rows
        // thus also show that empty values leave the price exactly as it came, down to the leading
        // blank of " 12.5".
        const ListingRules rules =
            rulesOf({{"price.factor", c.factor}, {"price.addend", c.addend}, {"price.round", c.round}});
        EXPECT_EQ(adjustPrice(rules, c.source), c.expected);
        // Compared in every row, so that ordinary rounding is seen to leave the flag false. To one
        // decimal, 0.05 reaches 0.10 by half up and is not raised; 0.04 would fall to 0.00, so it
        // is lifted to 0.10 and flagged.
        EXPECT_EQ(adjustPriceFully(rules, c.source).raised, c.raised);
    }
}

// The rows pin the order of the steps: replace, remove, trim, add prefix and suffix, cut to the
// limit. Only the title left after all of them decides whether the offer's own comes back, so
// removing the whole of "衬衫" with the prefix "新" gives "新" and kept stays false. Blanks are
// trimmed at the ends but not merged inside, which is why taking a word out from between two
// blanks leaves both.
TEST(ListingRulesTest, Titles) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> rules;
        const char* title;
        const char* expected;
        bool kept = false; // the rules left nothing: the offer's title as it came
    };
    // The limit is in units, 2 for a Chinese or full-width character: "ABC中文DEF" cut to 6 stops at
    // "ABC中" (5), as the next character would make 7. A cluster is kept or dropped whole, and a
    // combining accent takes up room too: "Caf" is 3, the accented letter no longer fits in 4, and
    // so it goes entirely. The emoji with its skin tone fits in the 2 units left after "ok" at
    // limit 4, but not in the 1 left at limit 3.
    const Case cases[] = {
        {"all off: untouched, blanks and length included",
         {},
         " 很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很"
         "长很长很长很长很长很长很长 ",
         " 很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很"
         "长很长很长很长很长很长很长 "},
        {"replacements in order", {{"title.replace", "a=>b\nb=>c"}}, "ab", "cc"},
        {"replacements in the other order", {{"title.replace", "b=>c\na=>b"}}, "ab", "bc"},
        {"replacement to nothing, CR LF lines",
         {{"title.replace", "2023=>\r\n旧款=>新款\r\n"}},
         "旧款2023衬衫",
         "新款衬衫"},
        {"removal, then trimmed", {{"title.remove", "包邮\n特价"}}, "包邮 特价 男士衬衫 包邮", "男士衬衫"},
        {"replacement before removal",
         {{"title.replace", "包邮=>顺丰包邮"}, {"title.remove", "包邮"}},
         "包邮衬衫",
         "顺丰衬衫"},
        {"prefix and suffix",
         {{"title.prefix", "【热卖】"}, {"title.suffix", " 2024"}},
         " 衬衫 ",
         "【热卖】衬衫 2024"},
        {"limit counts Chinese as 2", {{"title.limit", "7"}}, "ABC中文DEF", "ABC中文"},
        {"limit falling inside a Chinese character", {{"title.limit", "6"}}, "ABC中文DEF", "ABC中"},
        {"full-width forms count 2", {{"title.limit", "5"}}, "Ａ，bc", "Ａ，b"},
        {"cut, then trimmed", {{"title.limit", "5"}}, "中文 ABC", "中文"},
        {"limit 0 is none",
         {{"title.limit", "0"}},
         "很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很"
         "长很长很长很长很长很长很长",
         "很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很"
         "长很长很长很长很长很长很长"},
        {"60 when a title rule is on and no limit is set",
         {{"title.prefix", "新"}},
         "很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长",
         "新很长很长很长很长很长很长很长很长很长很长很长很长很长很长很"},
        {"the suffix is cut first",
         {{"title.suffix", "包邮"}, {"title.limit", "10"}},
         "男士衬衫",
         "男士衬衫包"},
        {"a broken byte counts 1 and is never split from its neighbours",
         {{"title.limit", "3"}},
         "a\xff中b",
         "a\xff"},
        // the cut falls between characters as a reader sees them
        {"a combining accent stays with its letter", {{"title.limit", "4"}}, "Cafe\u0301 noir", "Caf"},
        {"an accent on a Chinese character", {{"title.limit", "3"}}, "a中\u0304b", "a"},
        {"an emoji family (joiners) stays whole",
         {{"title.limit", "4"}},
         "ab\U0001F468\u200D\U0001F469\u200D\U0001F467cd",
         "ab"},
        {"a skin-tone modifier stays with its emoji",
         {{"title.limit", "3"}},
         "ok\U0001F44D\U0001F3FD!",
         "ok"},
        {"a flag's two letters stay together", {{"title.limit", "5"}}, "中国\U0001F1E8\U0001F1F3", "中国"},
        {"whole clusters within the limit are kept",
         {{"title.limit", "4"}},
         "ok\U0001F44D\U0001F3FD!",
         "ok\U0001F44D\U0001F3FD"},
        // rules that leave nothing keep the offer's own title, untouched
        {"everything removed", {{"title.remove", "包邮\n衬衫"}}, " 包邮衬衫 ", " 包邮衬衫 ", true},
        {"replaced by blanks", {{"title.replace", "衬衫=>\u3000"}}, "衬衫", "衬衫", true},
        {"a limit below the first character", {{"title.limit", "1"}}, "中文", "中文", true},
        {"a prefix keeps a title", {{"title.remove", "衬衫"}, {"title.prefix", "新"}}, "衬衫", "新"},
        // a literal field separator is title text like any other
        {"the separator's text is kept", {{"title.prefix", "{[,]}"}}, "衬衫", "{[,]}衬衫"},
        // banned words: the built-in list, longest first, and the reseller's own words
        {"banned words off", {{"title.banned.words", "秒杀"}}, "最新款秒杀衬衫", "最新款秒杀衬衫"},
        {"a built-in word", {{"title.banned", "on"}}, "顶级真丝衬衫", "真丝衬衫"},
        {"a longer word goes whole", {{"title.banned", "on"}}, "衬衫 全网最低价 包邮", "衬衫  包邮"},
        {"the single character too", {{"title.banned", "on"}}, "最美衬衫", "美衬衫"},
        {"own words with the built-in ones",
         {{"title.banned", "on"}, {"title.banned.words", "秒杀"}},
         "秒杀 极品衬衫",
         "衬衫"},
        {"a title of banned words only", {{"title.banned", "on"}}, "最新款", "最新款", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adjustTitleFully(rulesOf(c.rules), c.title).text, c.expected);
        EXPECT_EQ(adjustTitleFully(rulesOf(c.rules), c.title).kept, c.kept);
    }
    // One term for each character in turn, 9 in all: the ideograph, the full-width comma and the
    // full-width letter count 2, while the plain letter, the blank and the accented Latin letter
    // count 1.
    EXPECT_EQ(titleLength("中a，Ａ é"), 2 + 1 + 2 + 2 + 1 + 1);
}

TEST(ListingRulesTest, BannedWordsFoundAndRemoved) {
    // "顶级" is chosen because the built-in list holds it as well, as the title table shows; given
    // again among the reseller's words, it must still be listed once.
    const ListingRules on = rulesOf({{"title.banned", "on"}, {"title.banned.words", "秒杀\n顶级"}});
    // Each word once, longest first.
    const std::vector<std::string> words = bannedWords(on);
    EXPECT_EQ(std::count(words.begin(), words.end(), "顶级"), 1);
    // The order matters for removal: were "最" taken out before "全网最低价", the longer word would no
    // longer match and "全网低价" would stay in the title.
    EXPECT_LT(std::find(words.begin(), words.end(), "全网最低价") - words.begin(),
              std::find(words.begin(), words.end(), "最") - words.begin());
    EXPECT_TRUE(bannedWords(ListingRules{}).empty());

    const TitleAdjustment title = adjustTitleFully(on, "秒杀价 全网最低价衬衫");
    EXPECT_EQ(title.text, "价 衬衫");
    // Words are reported in the order they are removed, not the order they stand in the title:
    // "秒杀" comes first in the text, yet the longer "全网最低价" is found first.
    EXPECT_EQ(title.bannedRemoved, (std::vector<std::string>{"全网最低价", "秒杀"}));

    // A description names what it holds; a word inside a longer one found is not named again.
    EXPECT_EQ(bannedWordsIn(on, "<p>全网最低价, 品质第一</p>"),
              (std::vector<std::string>{"全网最低价", "第一"}));
    EXPECT_TRUE(bannedWordsIn(on, "<p>纯棉衬衫</p>").empty());
    // The text holds a built-in word, so the empty result comes from the rule being off and not
    // from a lack of matches.
    EXPECT_TRUE(bannedWordsIn(ListingRules{}, "最低价").empty());
}

// An offer's own title is written as typed, whatever the title rules say; only the seller tool's
// limit and the banned words still hold. Its own price stands for every source price, and its own
// stock works as the fixed stock.
TEST(ListingRulesTest, OwnValuesTakeThePlaceOfTheRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> rules;
        const char* own;
        const char* expected;
        std::vector<std::string> banned;
        bool kept = false;
    };
    // Two characters and 31 more make 33, or 66 units, which is over 60. The cut must leave 30
    // characters: the first two and 28 of the repeated one.
    const std::string longTitle = "雪纺" + [] {
        std::string text;
        for (int i = 0; i < 31; ++i) {
            text += "长";
        }
        return text;
    }();
    const Case cases[] = {
        {"no rule edits it",
         {{"title.prefix", "【热卖】"}, {"title.replace", "裙=>衫"}, {"title.remove", "新"}},
         " 新款连衣裙 ",
         "新款连衣裙"},
        {"banned words still go",
         {{"title.banned", "on"}},
         "最好的真丝裙 第一",
         "的真丝裙",
         {"最好", "第一"}},
        {"banned words stay while that rule is off", {}, "最好的真丝裙", "最好的真丝裙"},
        {"cut to the seller tool's 60 with no rule on", {}, "", ""},
        {"the title limit decides", {{"title.limit", "6"}}, "ABC中文DEF", "ABC中"},
        {"an accent stays with its letter at the cut", {{"title.limit", "4"}}, "Cafe\u0301 noir", "Caf"},
        {"banned words only: the offer's title",
         {{"title.banned", "on"}},
         "最新款",
         "原标题",
         {"最新款"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingRules rules = rulesOf(c.rules);
        // An empty own title in the table only marks the row that uses longTitle; it is never
        // handed to the rules as a title.
        const bool longCase = std::string_view(c.own).empty();
        rules.ownTitle = longCase ? longTitle : std::string(c.own);
        const TitleAdjustment title = adjustTitleFully(rules, "原标题");
        if (longCase) {
            // substr counts bytes, not characters, so the expected length is built from the byte
            // sizes of the two strings.
            EXPECT_EQ(title.text,
                      longTitle.substr(0, std::string("雪纺").size() + 28 * std::string("长").size()));
            EXPECT_EQ(titleLength(title.text), 60);
        } else {
            EXPECT_EQ(title.text, c.expected);
        }
        EXPECT_EQ(title.bannedRemoved, c.banned);
        EXPECT_EQ(title.kept, c.kept);
        // When banned words use up the whole own title, the offer's title is written instead, so
        // the two flags are opposites here. bannedRemoved still names what was taken, even though
        // the text it was taken from is not used.
        EXPECT_EQ(title.ownTitleUsed, !c.kept);
    }

    // The factor, the rounding and the fixed stock are all on, so that the own values have
    // something to override: with the factor and rounding applied, 39.00 would become 58.50 and
    // then 59.00.
    const ListingRules rules =
        rulesForOffer(rulesOf({{"price.factor", "1.5"}, {"price.round", "1"}, {"stock.fixed", "7"}}),
                      OfferOverride{"1", std::nullopt, "39.00", 3});
    // Besides a normal price, these are sources the price rules would leave unchanged; the own
    // price replaces them too.
    for (const char* source : {"25.00", "0", "", "面议"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(adjustPriceFully(rules, source).text, "39.00");
        EXPECT_FALSE(adjustPriceFully(rules, source).raised);
    }
    EXPECT_EQ(skuStockText(rules, "50"), "3");
    // The item's stock is 4 times the own stock of 3. Neither the source's 200 nor the fixed stock
    // of 7 plays a part.
    EXPECT_EQ(itemStockText(rules, 4, "200"), "12");
}

// The preview reads a reply as the conversion does: an offer the conversion makes no row of has no
// preview either.
TEST(ListingRulesTest, PreviewReadsTheReplyAsTheConversionDoes) {
    struct Case {
        std::string reply;
        bool ok;
        std::string error;
    };
    // The result may be an object or a string that holds the object's JSON, and both must give a
    // preview. An empty subject, a missing offerId and an empty list all end in the same error as
    // having no offer.
    const std::vector<Case> cases = {
        {R"({"result":{"toReturn":[{"offerId":"1","subject":"连衣裙"}]}})", true, ""},
        {R"({"result":"{\"toReturn\":[{\"offerId\":\"1\",\"subject\":\"连衣裙\"}]}"})", true, ""},
        {R"({"result":{"toReturn":[{"offerId":"1","subject":""}]}})", false, "没有找到宝贝数据"},
        {R"({"result":{"toReturn":[{"subject":"连衣裙"}]}})", false, "没有找到宝贝数据"},
        {R"({"result":{"toReturn":[]}})", false, "没有找到宝贝数据"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const ListingPreview preview = previewListing(c.reply, ListingRules{}, "", PackageKind::Alibaba);
        EXPECT_EQ(preview.ok, c.ok);
        EXPECT_EQ(preview.error, c.error);
    }
    const ListingPreview broken = previewListing("{\"result\":", ListingRules{}, "");
    EXPECT_FALSE(broken.ok);
    // Only the start of the message is compared. It sets text that cannot be parsed apart from a
    // readable reply without an offer.
    EXPECT_TRUE(broken.error.starts_with("数据无法读取: ")) << broken.error;
}

// Each rule keeps its own settings row and its own name; the window names each field apart.
TEST(ListingRulesTest, EveryRuleHasItsOwnRowAndName) {
    std::set<int> keys;
    std::set<std::string_view> names;
    std::set<std::string_view> captions;
    for (const ListingRuleField& rule : listingRuleFields()) {
        SCOPED_TRACE(std::string(rule.name));
        EXPECT_TRUE(keys.insert(rule.settingsKey).second);
        EXPECT_TRUE(names.insert(rule.name).second);
        EXPECT_TRUE(captions.insert(rule.caption).second);
        // Compares addresses, not contents: the lookup must return the very element of the list,
        // so the loop has to bind by reference, as a copy would have another address.
        EXPECT_EQ(findListingRule(rule.name), &rule);
        EXPECT_FALSE(rule.description.empty());
        EXPECT_FALSE(rule.label.empty());
        // Holds in both directions: a choice rule must offer choices, and a rule of another input
        // must have none.
        EXPECT_EQ(rule.choices.empty(), rule.input != RuleInput::Choice);
    }
    EXPECT_EQ(findListingRule("price.markup"), nullptr);
}

TEST(ListingRulesTest, ValuesReadBackAndBadValuesChangeNothing) {
    ListingRules rules = rulesOf({{"price.factor", "1.2500"},
                                  {"price.addend", "3.5"},
                                  {"price.round", "0.9"},
                                  {"title.replace", "a=>b\r\n\nc=>"},
                                  {"title.remove", "x\ny"},
                                  {"title.banned", "on"},
                                  {"title.banned.words", "z\r\n"},
                                  {"title.prefix", "【新】"},
                                  {"title.limit", "30"},
                                  {"stock.fixed", "99"}});
    // What is read back is the tidied form, not the typed one: 1.2500 loses its trailing zeros,
    // and CR LF and blank lines shrink to single line breaks. The rows follow the order of
    // listingRuleNames(), so a new rule needs its row at the same position. The suffix was not set
    // and reads as empty.
    const std::vector<std::pair<std::string, std::string>> canonical = {
        {"price.factor", "1.25"},       {"price.addend", "3.5"},    {"price.round", "0.9"},
        {"title.replace", "a=>b\nc=>"}, {"title.remove", "x\ny"},   {"title.banned", "on"},
        {"title.banned.words", "z"},    {"title.prefix", "【新】"}, {"title.suffix", ""},
        {"title.limit", "30"},          {"stock.fixed", "99"}};
    ASSERT_EQ(listingRuleNames().size(), canonical.size());
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        EXPECT_EQ(listingRuleNames()[i], canonical[i].first);
        EXPECT_EQ(listingRuleText(rules, canonical[i].first), canonical[i].second) << canonical[i].first;
    }

    // Several rows sit just past a bound or a permitted number of decimals. "1.0" is refused for
    // price.round although "1" is accepted, as the choice goes by its text and not its value. The
    // text with a zero byte is given its length, since the literal alone would end at that byte.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"price.factor", "0"},    {"price.factor", "-1"},        {"price.factor", "1.23456"},
        {"price.factor", "abc"},  {"price.factor", "1001"},      {"price.factor", "1,5"},
        {"price.addend", "-1"},   {"price.addend", "0.001"},     {"price.addend", "100000.01"},
        {"price.round", "0.5"},   {"price.round", "1.0"},        {"title.replace", "no arrow"},
        {"title.replace", "=>x"}, {"title.prefix", "a\nb"},      {"title.suffix", "a\tb"},
        {"title.limit", "-1"},    {"title.limit", "1.5"},        {"title.limit", "1001"},
        {"stock.fixed", "-3"},    {"stock.fixed", "1000000000"}, {"stock.fixed", "ten"},
        {"price.markup", "2"},    {"title.prefix", "\x1A"},      {"title.remove", std::string("a\0b", 3)},
        {"title.banned", "yes"},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name + "=" + value);
        // A fresh copy of filled-in rules for each row: a setter that cleared or half wrote a
        // field before refusing would show in the comparison below, which covers every rule and
        // not just the one named.
        ListingRules copy = rules;
        const Status set = setListingRule(copy, name, value);
        EXPECT_FALSE(set.ok());
        const std::string& error = set.error();
        EXPECT_NE(error, "");
        EXPECT_NE(error.find(name), std::string::npos) << error;
        for (const std::string& n : listingRuleNames()) {
            EXPECT_EQ(listingRuleText(copy, n), listingRuleText(rules, n));
        }
    }

    // Rule texts are UTF-8: a GBK file or argument, UTF-16, overlong forms and surrogates are
    // refused, naming the encoding, and change nothing.
    const auto fixture = [](const char* name) {
        // Binary mode keeps the bytes as stored; text mode on Windows would change line ends and
        // so the very bytes under test.
        std::ifstream in(test::fixturesDir() / "rules" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The byte rows are an overlong form, an encoded surrogate, a code point above U+10FFFF and a
    // character cut short. The last literal is split because a hex escape would otherwise take the
    // digit 5 as part of itself.
    const std::vector<std::pair<std::string, std::string>> notUtf8 = {
        {"title.replace", fixture("title_replace_gbk.txt")},
        {"title.replace", fixture("title_replace_utf16le.txt")},
        {"title.prefix", fixture("title_prefix_gbk.txt")},
        {"title.suffix", "\xC0\xAF"},
        {"title.remove", "\xED\xA0\x80"},
        {"title.remove", "\xF4\x90\x80\x80"},
        {"title.suffix", "\xE4\xB8"},
        {"price.factor", "1\xA3\xAE"
                         "5"}, // a full-width point in GBK
    };
    for (const auto& [name, value] : notUtf8) {
        SCOPED_TRACE(name + " " + std::to_string(value.size()) + " bytes");
        // A fixture that cannot be opened reads as an empty text, which is a valid value that
        // switches the rule off; this stops the test with the real cause.
        ASSERT_GT(value.size(), 1u);
        ListingRules copy = rules;
        const Status set = setListingRule(copy, name, value);
        ASSERT_FALSE(set.ok());
        // The encoding is judged before the value: the factor with a GBK point gets this reason
        // and not one about a bad number.
        EXPECT_EQ(set.error(), name + ": " + kNotUtf8Reason);
        for (const std::string& n : listingRuleNames()) {
            EXPECT_EQ(listingRuleText(copy, n), listingRuleText(rules, n));
        }
    }
    // The caller drops the three bytes of the byte order mark before setting the rule. substr
    // throws if the fixture is shorter than that.
    ListingRules fromBomFile;
    ASSERT_TRUE(
        setListingRule(fromBomFile, "title.replace", fixture("title_replace_utf8_bom.txt").substr(3)).ok());
    EXPECT_EQ(listingRuleText(fromBomFile, "title.replace"), "旧款=>新款\n包邮=>");

    // An empty value switches a rule off; with every rule off nothing is on.
    for (const std::string& n : listingRuleNames()) {
        // The rules still hold the values set at the top, as the refused texts went to copies, so
        // this really switches them off one by one.
        EXPECT_TRUE(setListingRule(rules, n, "").ok());
    }
    EXPECT_FALSE(rules.anyOn());
}

} // namespace
} // namespace quorlin
