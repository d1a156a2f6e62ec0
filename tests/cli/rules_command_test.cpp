/*
 * Checks the listing rules from the command line through to the finished packages. Commands store
 * rules in a temporary data folder, and the tests then open the same database directly to see what
 * was stored. The download tests first put a connection, the categories and two offers into that
 * database, then let the program fetch the offers through the fixture's local service. Packages
 * are compared with a run without rules, with the rule functions called directly, or with the
 * preview of the same offer. Baseline downloads must therefore come before the first rule is set.
 */
#include "acquire/offer_request.h"
#include "acquire/run_fixture.h"
#include "base/hidden_values.h"
#include "convert/listing_preview.h"
#include "convert/listing_rules_store.h"
#include "store/database_key.h"
#include "support/cli_runner.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using test::CliRun;

// Replaces every occurrence. The search goes on behind the inserted text, so a "to" that contains
// "from" is not replaced again. "from" must not be empty: it would match at each position and the
// loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

CliRun cli(const std::filesystem::path& home, const std::vector<std::string>& args,
           const std::string& input = {}) {
    return test::runCli(home, {"QUORLIN2_HOME=" + home.string()}, args, input);
}

// Opens the database the program uses in this folder, with the password from the shipped ini file.
// Each call opens it anew, so a caller reads what the last command stored.
Database shippedDb(const std::filesystem::path& home) {
    return openFolderDatabase(home, loadHiddenValues(test::shippedIniPath()).databasePassword).database;
}

TEST(RulesCommandTest, SetShowAndBadValuesChangeNothing) {
    test::TempDir home;
    const CliRun empty = cli(home.path(), {"rules", "show"});
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out,
              "price.factor = (off)\nprice.addend = (off)\nprice.round = (off)\ntitle.replace = (off)\n"
              "title.remove = (off)\ntitle.banned = (off)\ntitle.banned.words = (off)\ntitle.prefix = (off)\n"
              "title.suffix = (off)\ntitle.limit = (off)\nstock.fixed = (off)\n");

    EXPECT_EQ(cli(home.path(), {"rules", "set", "price.factor", "1.25"}).exitCode, 0);
    EXPECT_EQ(cli(home.path(), {"rules", "set", "price.round", "0.9"}).exitCode, 0);
    // A "-" takes the value from the input. The carriage returns and the blank line drop out,
    // leaving two pairs; the second has nothing after "=>", so it deletes its text.
    const CliRun pairs = cli(home.path(), {"rules", "set", "title.replace", "-"}, "旧=>新\r\n\r\n包邮=>\n");
    ASSERT_EQ(pairs.exitCode, 0) << pairs.err;
    // A prefix is a single line: only the first line of the input is kept, as the output of show
    // confirms below.
    EXPECT_EQ(cli(home.path(), {"rules", "set", "title.prefix", "-"}, "【热卖】\nignored\n").exitCode, 0);
    EXPECT_EQ(cli(home.path(), {"rules", "set", "stock.fixed", "20"}).exitCode, 0);

    // Bad values and names: a message naming the rule, a non-zero exit, nothing stored.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"price.factor", "0"},
                                                {"price.factor", "1.2x"},
                                                {"price.round", "0.5"},
                                                {"title.limit", "-3"},
                                                {"stock.fixed", "many"},
                                                {"price.markup", "2"}}) {
        // The last entry is an unknown rule name, refused in the same way as a bad value. That the
        // earlier price.factor 1.25 and price.round 0.9 outlive their refused replacements is seen
        // in the show output below.
        const CliRun run = cli(home.path(), {"rules", "set", bad[0], bad[1]});
        EXPECT_EQ(run.exitCode, 1) << bad[0];
        EXPECT_NE(run.err.find(bad[0]), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const CliRun usage = cli(home.path(), {"rules", "set", "price.factor"});
    // A missing value is a usage error with status 2, apart from status 1 for a value that was
    // given and refused.
    EXPECT_EQ(usage.exitCode, 2);

    // An empty value switches a rule off.
    EXPECT_EQ(cli(home.path(), {"rules", "set", "stock.fixed", ""}).exitCode, 0);

    const CliRun shown = cli(home.path(), {"rules", "show"});
    // The title limit is off, yet show now adds the 60 that applies, because title.replace and
    // title.prefix are on. On the empty folder above the same rule showed a plain (off).
    EXPECT_EQ(shown.out,
              "price.factor = 1.25\nprice.addend = (off)\nprice.round = 0.9\ntitle.replace =\n    旧=>新\n"
              "    包邮=>\ntitle.remove = (off)\ntitle.banned = (off)\ntitle.banned.words = (off)\n"
              "title.prefix = 【热卖】\ntitle.suffix = (off)\n"
              "title.limit = (off) 60 while a title rule is on\nstock.fixed = (off)\n");

    // The window reads the same rows.
    const StoredListingRules stored = readListingRules(shippedDb(home.path()));
    EXPECT_TRUE(stored.problems.empty());
    // The factor is held as a whole number of ten-thousandths: 1.25 * 10000 = 12500.
    EXPECT_EQ(stored.rules.priceFactor, 12500);
    EXPECT_EQ(stored.rules.titleReplace.size(), 2u);
    EXPECT_FALSE(stored.rules.stockFixed.has_value());
}

// Reads the bytes unchanged; binary mode matters because the encoding and line ends are what is
// tested. A file that cannot be opened gives an empty string, not an error.
std::string fixture(const char* name) {
    std::ifstream in(test::fixturesDir() / "rules" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rule texts as Windows editors and GBK consoles give them: what is not UTF-8 is refused with the
// reason, exit 1 and nothing stored; a UTF-8 file's byte-order mark is no part of the rule.
TEST(RulesCommandTest, RuleTextsMustBeUtf8) {
    test::TempDir home;
    const std::string allOff = cli(home.path(), {"rules", "show"}).out;
    struct Case {
        const char* name;
        std::string argument; // "-": the input below
        std::string input;
    };
    // The GBK prefix is sent both as an argument and on the input, so both ways into the program
    // have to check the encoding.
    const Case refused[] = {
        {"title.replace", "-", fixture("title_replace_gbk.txt")},
        {"title.replace", "-", fixture("title_replace_utf16le.txt")},
        {"title.prefix", fixture("title_prefix_gbk.txt"), ""},
        {"title.prefix", "-", fixture("title_prefix_gbk.txt")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.argument == "-" ? "input" : "argument"));
        const CliRun run = cli(home.path(), {"rules", "set", c.name, c.argument}, c.input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "quorlin2-cli rules: " + std::string(c.name) + ": " + kNotUtf8Reason + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(cli(home.path(), {"rules", "show"}).out, allOff);
    // Reading the store as well shows that no broken row was written: such a row could be listed
    // as a problem while show still printed the rule as off.
    const StoredListingRules none = readListingRules(shippedDb(home.path()));
    EXPECT_FALSE(none.rules.anyOn());
    EXPECT_TRUE(none.problems.empty());

    const CliRun bom =
        cli(home.path(), {"rules", "set", "title.replace", "-"}, fixture("title_replace_utf8_bom.txt"));
    ASSERT_EQ(bom.exitCode, 0) << bom.err;
    const StoredListingRules stored = readListingRules(shippedDb(home.path()));
    ASSERT_EQ(stored.rules.titleReplace.size(), 2u);
    // With the mark left in, this text would begin with three extra bytes and match no ordinary
    // title.
    EXPECT_EQ(stored.rules.titleReplace[0].from, "旧款");
    EXPECT_EQ(stored.rules.titleReplace[0].to, "新款");
    EXPECT_EQ(stored.rules.titleReplace[1].from, "包邮");
}

// A download through quorlin2-cli with rules on writes the new prices, titles and stock; the same
// offers with the rules off come out as the offers give them.
TEST(RulesCommandTest, DownloadAppliesTheRulesToBothKinds) {
    test::RunFixture f;
    test::TempDir home;
    {
        // The block ends the test's own use of the database before the program opens it from
        // another process.
        const Database db = shippedDb(home.path());
        test::storeConnection(db, f.app);
        ASSERT_EQ(downloadCategories(f.app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        addOfferLines(db, 0, {test::offerAddress("520381707"), test::offerAddress("610452305")});
    }
    const std::vector<std::string> env = {"QUORLIN2_HOME=" + home.path().string(),
                                          "http_proxy=" + f.service.proxyUrl(), "no_proxy=127.0.0.1"};
    const auto download = [&](const char* kind, const std::string& package) {
        // Checks both lines again before each run, so all four packages cover the same two offers
        // whatever the run before left in bcheck.
        shippedDb(home.path()).exec("update TB_URL set bcheck=1");
        const CliRun run = test::runCli(home.path(), env, {"download", "--kind", kind, "--out", package});
        // EXPECT is needed here: a failing ASSERT returns without a value, which a lambda
        // returning the rows cannot do. The callers assert the row count before they index.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return test::readPackage(package);
    };

    const nlohmann::json plainTaobao = download("taobao", f.package("plain_tb.csv"));
    const nlohmann::json plainAlibaba = download("alibaba", f.package("plain_ali.csv"));
    ASSERT_EQ(plainTaobao.size(), 5u);
    ASSERT_EQ(plainAlibaba.size(), 5u);
    EXPECT_EQ(plainTaobao[3][0], "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子");
    EXPECT_EQ(plainTaobao[3][7], "68.00");

    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"price.factor", "2"},
                                                          {"price.round", "0.9"},
                                                          {"title.replace", "2024=>2025"},
                                                          {"title.remove", "韩版"},
                                                          {"title.prefix", "【热卖】"},
                                                          {"stock.fixed", "9"}}) {
        ASSERT_EQ(cli(home.path(), {"rules", "set", name, value}).exitCode, 0) << name;
    }
    const nlohmann::json taobao = download("taobao", f.package("rules_tb.csv"));
    const nlohmann::json alibaba = download("alibaba", f.package("rules_ali.csv"));
    ASSERT_EQ(taobao.size(), 5u);
    ASSERT_EQ(alibaba.size(), 5u);

    const StoredListingRules rules = readListingRules(shippedDb(home.path()));
    // Literal results for the first offer, so the test does not rest only on the rule functions
    // used in the loop. The price is 68.00 * 2 = 136.00, and price.round 0.9 then makes it 136.90.
    EXPECT_EQ(taobao[3][0], "【热卖】2025夏季新款修身显瘦雪纺连衣裙女中长款碎花裙子");
    EXPECT_EQ(taobao[3][7], "136.90");
    // The two offers are rows 3 and 4 of each package. The title is column 0 for Taobao and column
    // 1 for Alibaba.
    for (std::size_t row = 3; row < 5; ++row) {
        SCOPED_TRACE(row);
        const std::string plainTitle = plainTaobao[row][0];
        EXPECT_EQ(taobao[row][0], adjustTitleFully(rules.rules, plainTitle).text);
        EXPECT_EQ(alibaba[row][1], adjustTitleFully(rules.rules, plainTitle).text);
        EXPECT_EQ(taobao[row][7], adjustPrice(rules.rules, plainTaobao[row][7].get<std::string>()));
        EXPECT_NE(taobao[row][7], plainTaobao[row][7]);
        // Every SKU entry carries the new price and the fixed stock; the item holds their sum.
        std::string skus = plainTaobao[row][30];
        // An entry starts with price and stock, so "68.00:1::" becomes "136.90:9::". The search
        // may resume at the same place, since the new text has stock 9 and cannot match the old
        // one.
        const std::string oldEntry = plainTaobao[row][7].get<std::string>() + ":1::";
        const std::string newEntry = taobao[row][7].get<std::string>() + ":9::";
        int count = 0;
        for (auto at = skus.find(oldEntry); at != std::string::npos; at = skus.find(oldEntry, at)) {
            skus.replace(at, oldEntry.size(), newEntry);
            ++count;
        }
        EXPECT_EQ(taobao[row][30], skus);
        // Twelve entries would give 9 * 12 = 108. An item without SKU entries holds the fixed
        // stock once, hence the minimum of 1.
        EXPECT_EQ(taobao[row][9], std::to_string(9 * std::max(count, 1)));
        // Alibaba price ranges: each price through the rule.
        std::string ranges;
        // Ranges are joined by backticks, each as quantity, colon, price. The quantity up to the
        // colon is kept and only the price goes through the rule.
        std::stringstream in(plainAlibaba[row][16].get<std::string>());
        for (std::string range; std::getline(in, range, '`');) {
            const auto colon = range.find(':');
            ranges += (ranges.empty() ? "" : "`") + range.substr(0, colon + 1) +
                      adjustPrice(rules.rules, range.substr(colon + 1));
        }
        EXPECT_EQ(alibaba[row][16], ranges);
        EXPECT_NE(alibaba[row][16], plainAlibaba[row][16]);
        const std::string skuArray = alibaba[row][11];
        int alibabaSkus = 0;
        for (auto at = skuArray.find("specAttributes"); at != std::string::npos;
             at = skuArray.find("specAttributes", at + 1)) {
            ++alibabaSkus;
        }
        EXPECT_EQ(alibaba[row][15], std::to_string(9 * std::max(alibabaSkus, 1)));
        // Everything else is as the offer gives it; the description names its own package's folder.
        for (std::size_t column = 0; column < 50; ++column) {
            // The four skipped columns are title, price, quantity and SKU entries, checked above.
            // A rule that leaked into another column would fail here.
            if (column != 0 && column != 7 && column != 9 && column != 30) {
                const std::string plain = plainTaobao[row][column];
                EXPECT_EQ(taobao[row][column], replaced(plain, "plain_tb", "rules_tb"))
                    << "taobao column " << column;
            }
        }
    }
}

// Rules whose results the package could not hold as they are: a title replaced by nothing keeps
// the offer's own (and the row's remark and the run's end say so), a literal "{[,]}" stays title
// text, a markup that rounds to nothing gives the smallest price. The rules dialog's preview of
// the same offer shows what each package holds.
TEST(RulesCommandTest, KeptTitlesSeparatorTextAndRaisedPricesReachThePackage) {
    test::RunFixture f;
    test::TempDir home;
    const std::string kept = "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子";
    {
        const Database db = shippedDb(home.path());
        test::storeConnection(db, f.app);
        ASSERT_EQ(downloadCategories(f.app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        addOfferLines(db, 0, {test::offerAddress("520381707"), test::offerAddress("610452305")});
    }
    // The first pair matches the whole title of the first offer and replaces it with nothing. The
    // second puts the separator text into the title of the other offer.
    ASSERT_EQ(cli(home.path(), {"rules", "set", "title.replace", "-"}, kept + "=>\n 弹力=>{[,]}\n").exitCode,
              0);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"price.factor", "0.0001"}, {"price.round", "1"}, {"stock.fixed", "3"}}) {
        // With these values 68.00 * 0.0001 is 0.0068, which rounding to whole units would turn
        // into 0. The packages are expected to hold 1.00 instead.
        ASSERT_EQ(cli(home.path(), {"rules", "set", name, value}).exitCode, 0) << name;
    }
    const ListingRules rules = readListingRules(shippedDb(home.path())).rules;
    const std::vector<std::string> env = {"QUORLIN2_HOME=" + home.path().string(),
                                          "http_proxy=" + f.service.proxyUrl(), "no_proxy=127.0.0.1"};
    const auto download = [&](const char* kind, const std::string& package, std::size_t fields) {
        shippedDb(home.path()).exec("update TB_URL set bcheck=1");
        const CliRun run = test::runCli(home.path(), env, {"download", "--kind", kind, "--out", package});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Only the first offer's title is emptied, so the closing message counts 1.
        EXPECT_NE(run.err.find("\n其中 1 个宝贝标题规则结果为空,保留原标题.\n"), std::string::npos)
            << run.err;
        Statement remark = shippedDb(home.path()).prepare("select remark from TB_URL where num_iid=?");
        remark.bind(1, "520381707");
        EXPECT_TRUE(remark.step());
        EXPECT_TRUE(remark.text(0).ends_with(":标题规则结果为空,保留原标题")) << remark.text(0);
        const nlohmann::json rows = test::readPackage(package);
        EXPECT_EQ(rows.size(), 5u);
        for (std::size_t row = 2; row < rows.size(); ++row) {
            // If "{[,]}" in a title were taken as a separator, that row would split into more
            // fields than the 50 or 25 expected.
            EXPECT_EQ(rows[row].size(), fields) << "row " << row;
        }
        return rows;
    };

    const nlohmann::json taobao = download("taobao", f.package("kept_tb.csv"), 50);
    ASSERT_EQ(taobao.size(), 5u);
    EXPECT_EQ(taobao[3][0], kept);
    EXPECT_EQ(taobao[4][0], "男士休闲裤宽松直筒{[,]}长裤");
    EXPECT_EQ(taobao[3][7], "1.00");
    EXPECT_EQ(taobao[4][7], "1.00");

    const nlohmann::json alibaba = download("alibaba", f.package("kept_ali.csv"), 25);
    ASSERT_EQ(alibaba.size(), 5u);
    EXPECT_EQ(alibaba[3][1], kept);
    EXPECT_EQ(alibaba[4][1], "男士休闲裤宽松直筒{[,]}长裤");
    EXPECT_EQ(alibaba[3][16], "2:1.00`10:1.00");

    // The preview of the first offer: each line is what the package holds.
    const ServiceReply reply = requestOffer(f.app, "520381707", nullptr, nullptr);
    ASSERT_TRUE(reply.arrived());
    // A missing label gives a marker text with the label in it, so a failed comparison names the
    // line that was not found. The last check below uses the marker to show that a line is absent.
    const auto lineAfter = [](const ListingPreview& preview, const std::string& label) {
        for (const PreviewLine& line : preview.lines) {
            if (line.label == label) {
                return line.after;
            }
        }
        return "<no line " + label + ">";
    };
    const ListingPreview tb = previewListing(reply.body, rules, "", PackageKind::Taobao);
    ASSERT_TRUE(tb.ok) << tb.error;
    // The number is the title's length with a Chinese character counted as 2: 4 digits and 23
    // characters give 4 + 46 = 50.
    EXPECT_EQ(tb.lines[0].after, kept + " (50)");
    EXPECT_EQ(tb.lines[0].note, kTitleKeptNote);
    EXPECT_EQ(lineAfter(tb, "价格"), taobao[3][7]);
    EXPECT_EQ(lineAfter(tb, "数量"), taobao[3][9]);
    // One line per SKU entry of the row ("1.00:3::pid:vid;pid:vid;"), with its price and stock.
    const std::string skuProps = taobao[3][30];
    std::size_t entries = 0;
    for (auto at = skuProps.find("1.00:3::"); at != std::string::npos;
         at = skuProps.find("1.00:3::", at + 1)) {
        ++entries;
    }
    std::size_t skuLines = 0;
    for (const PreviewLine& line : tb.lines) {
        if (line.label.starts_with("SKU ")) {
            ++skuLines;
            EXPECT_EQ(line.after, "1.00  库存 3") << line.label;
            EXPECT_EQ(line.note, kRaisedPriceNote) << line.label;
        }
    }
    // The fixed 12 keeps the next comparison from passing with both counts at zero.
    EXPECT_EQ(skuLines, 12u);
    EXPECT_EQ(skuLines, entries);
    EXPECT_EQ(lineAfter(tb, "SKU 白色/S"), "1.00  库存 3");

    const ListingPreview ali = previewListing(reply.body, rules, "", PackageKind::Alibaba);
    ASSERT_TRUE(ali.ok) << ali.error;
    // The Alibaba preview shows one line per quantity range, matching "2:1.00`10:1.00" in the
    // package, and has no single price line.
    EXPECT_EQ(lineAfter(ali, "区间 2 起"), "1.00");
    EXPECT_EQ(lineAfter(ali, "区间 10 起"), "1.00");
    EXPECT_EQ(lineAfter(ali, "可售数量"), alibaba[3][15]);
    EXPECT_EQ(lineAfter(ali, "价格"), "<no line 价格>");
}

} // namespace
} // namespace quorlin
