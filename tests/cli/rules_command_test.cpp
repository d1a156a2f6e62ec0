#include "acquire/run_fixture.h"
#include "base/hidden_values.h"
#include "convert/listing_rules_store.h"
#include "store/database_key.h"
#include "support/cli_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using test::CliRun;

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

Database shippedDb(const std::filesystem::path& home) {
    return openFolderDatabase(home, loadHiddenValues(test::shippedIniPath()).databasePassword).database;
}

TEST(RulesCommandTest, SetShowAndBadValuesChangeNothing) {
    test::TempDir home;
    const CliRun empty = cli(home.path(), {"rules", "show"});
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out,
              "price.factor = (off)\nprice.addend = (off)\nprice.round = (off)\ntitle.replace = (off)\n"
              "title.remove = (off)\ntitle.prefix = (off)\ntitle.suffix = (off)\ntitle.limit = (off)\n"
              "stock.fixed = (off)\n");

    EXPECT_EQ(cli(home.path(), {"rules", "set", "price.factor", "1.25"}).exitCode, 0);
    EXPECT_EQ(cli(home.path(), {"rules", "set", "price.round", "0.9"}).exitCode, 0);
    const CliRun pairs = cli(home.path(), {"rules", "set", "title.replace", "-"}, "旧=>新\r\n\r\n包邮=>\n");
    ASSERT_EQ(pairs.exitCode, 0) << pairs.err;
    EXPECT_EQ(cli(home.path(), {"rules", "set", "title.prefix", "-"}, "【热卖】\nignored\n").exitCode, 0);
    EXPECT_EQ(cli(home.path(), {"rules", "set", "stock.fixed", "20"}).exitCode, 0);

    // Bad values and names: a message naming the rule, a non-zero exit, nothing stored.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"price.factor", "0"},
                                                {"price.factor", "1.2x"},
                                                {"price.round", "0.5"},
                                                {"title.limit", "-3"},
                                                {"stock.fixed", "many"},
                                                {"price.markup", "2"}}) {
        const CliRun run = cli(home.path(), {"rules", "set", bad[0], bad[1]});
        EXPECT_EQ(run.exitCode, 1) << bad[0];
        EXPECT_NE(run.err.find(bad[0]), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const CliRun usage = cli(home.path(), {"rules", "set", "price.factor"});
    EXPECT_EQ(usage.exitCode, 2);

    // An empty value switches a rule off.
    EXPECT_EQ(cli(home.path(), {"rules", "set", "stock.fixed", ""}).exitCode, 0);

    const CliRun shown = cli(home.path(), {"rules", "show"});
    EXPECT_EQ(shown.out,
              "price.factor = 1.25\nprice.addend = (off)\nprice.round = 0.9\ntitle.replace =\n    旧=>新\n"
              "    包邮=>\ntitle.remove = (off)\ntitle.prefix = 【热卖】\ntitle.suffix = (off)\n"
              "title.limit = (off) 60 while a title rule is on\nstock.fixed = (off)\n");

    // The window reads the same rows.
    const StoredListingRules stored = readListingRules(shippedDb(home.path()));
    EXPECT_TRUE(stored.problems.empty());
    EXPECT_EQ(stored.rules.priceFactor, 12500);
    EXPECT_EQ(stored.rules.titleReplace.size(), 2u);
    EXPECT_FALSE(stored.rules.stockFixed.has_value());
}

// A download through quorlin2-cli with rules on writes the new prices, titles and stock; the same
// offers with the rules off come out as the offers give them.
TEST(RulesCommandTest, DownloadAppliesTheRulesToBothKinds) {
    test::RunFixture f;
    test::TempDir home;
    {
        const Database db = shippedDb(home.path());
        test::storeConnection(db, f.app);
        ASSERT_EQ(downloadCategories(f.app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        addOfferLines(db, 0, {test::offerAddress("520381707"), test::offerAddress("610452305")});
    }
    const std::vector<std::string> env = {"QUORLIN2_HOME=" + home.path().string(),
                                          "http_proxy=" + f.service.proxyUrl(), "no_proxy=127.0.0.1"};
    const auto download = [&](const char* kind, const std::string& package) {
        shippedDb(home.path()).exec("update TB_URL set bcheck=1");
        const CliRun run = test::runCli(home.path(), env, {"download", "--kind", kind, "--out", package});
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
    EXPECT_EQ(taobao[3][0], "【热卖】2025夏季新款修身显瘦雪纺连衣裙女中长款碎花裙子");
    EXPECT_EQ(taobao[3][7], "136.90");
    for (std::size_t row = 3; row < 5; ++row) {
        SCOPED_TRACE(row);
        const std::string plainTitle = plainTaobao[row][0];
        EXPECT_EQ(taobao[row][0], adjustTitle(rules.rules, plainTitle));
        EXPECT_EQ(alibaba[row][1], adjustTitle(rules.rules, plainTitle));
        EXPECT_EQ(taobao[row][7], adjustPrice(rules.rules, plainTaobao[row][7].get<std::string>()));
        EXPECT_NE(taobao[row][7], plainTaobao[row][7]);
        // Every SKU entry carries the new price and the fixed stock; the item holds their sum.
        std::string skus = plainTaobao[row][30];
        const std::string oldEntry = plainTaobao[row][7].get<std::string>() + ":1::";
        const std::string newEntry = taobao[row][7].get<std::string>() + ":9::";
        int count = 0;
        for (auto at = skus.find(oldEntry); at != std::string::npos; at = skus.find(oldEntry, at)) {
            skus.replace(at, oldEntry.size(), newEntry);
            ++count;
        }
        EXPECT_EQ(taobao[row][30], skus);
        EXPECT_EQ(taobao[row][9], std::to_string(9 * std::max(count, 1)));
        // Alibaba price ranges: each price through the rule.
        std::string ranges;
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
            if (column != 0 && column != 7 && column != 9 && column != 30) {
                const std::string plain = plainTaobao[row][column];
                EXPECT_EQ(taobao[row][column], replaced(plain, "plain_tb", "rules_tb"))
                    << "taobao column " << column;
            }
        }
    }
}

} // namespace
} // namespace quorlin
