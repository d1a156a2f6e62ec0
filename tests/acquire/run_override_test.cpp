#include "convert/listing_rules_store.h"
#include "items/offer_overrides.h"
#include "run_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::vector<std::string> pieces(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

class RunOverrideTest : public ::testing::TestWithParam<PackageKind> {};

// One offer with own values beside one without, under rules that change every field the values
// replace: the own offer's row carries its title (banned word out), one price everywhere and the
// stock on every SKU; the other row still gets the rules.
TEST_P(RunOverrideTest, OwnValuesAreWrittenInPlaceOfTheRules) {
    const PackageKind kind = GetParam();
    const bool taobao = kind == PackageKind::Taobao;
    RunFixture f;
    ListingRules rules;
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"price.factor", "2"},
                                                          {"title.prefix", "【热卖】"},
                                                          {"title.banned", "on"},
                                                          {"stock.fixed", "9"}}) {
        ASSERT_TRUE(setListingRule(rules, name, value).ok()) << name;
    }
    writeListingRules(f.db, rules);
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708"});
    storeOfferOverride(f.db, OfferOverride{"520381707", "最好 雪纺连衣裙 自定", "39.90", 3});

    const RunResult result = f.run(f.settings(kind, list), list);
    ASSERT_EQ(result.written, 2) << (list.errors.empty() ? "" : list.errors[0]);
    const nlohmann::json lines = test::readPackage(f.package());
    ASSERT_EQ(lines.size(), 5u);
    const std::size_t columns = taobao ? 50 : 25;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), columns) << i;
    }
    const nlohmann::json& own = lines[3];
    const nlohmann::json& ruled = lines[4];
    const auto field = [taobao](const nlohmann::json& row, std::size_t taobaoColumn,
                                std::size_t alibabaColumn) {
        return row[taobao ? taobaoColumn : alibabaColumn].get<std::string>();
    };

    EXPECT_EQ(field(own, 0, 1), "雪纺连衣裙 自定");
    EXPECT_TRUE(field(ruled, 0, 1).starts_with("【热卖】")) << field(ruled, 0, 1);
    EXPECT_THAT(f.stored(list.rows[0].row.uniqid).remark, HasSubstr(":自定标题含违禁词,已去除: 最好"));
    EXPECT_THAT(f.stored(list.rows[1].row.uniqid).remark, ::testing::Not(HasSubstr("自定标题")));
    if (taobao) {
        EXPECT_EQ(field(own, 7, 0), "39.90");
        const std::size_t entries = count(field(own, 30, 0), "::");
        ASSERT_GT(entries, 0u);
        EXPECT_EQ(count(field(own, 30, 0), "39.90:3::"), entries) << field(own, 30, 0);
        EXPECT_EQ(field(own, 9, 0), std::to_string(3 * entries));
        EXPECT_NE(field(ruled, 7, 0), "39.90");
        EXPECT_THAT(field(ruled, 30, 0), HasSubstr(":9::"));
    } else {
        for (const std::string& range : pieces(field(own, 0, 16), '`')) {
            EXPECT_TRUE(range.ends_with(":39.90")) << range;
        }
        const std::string skuArray = field(own, 0, 11);
        const std::size_t skus = count(skuArray, "\"specAttributes\"");
        ASSERT_GT(skus, 0u);
        EXPECT_EQ(count(skuArray, "\"amountOnSale\":\"3\",\"price\":\"39.90\""), skus) << skuArray;
        EXPECT_EQ(field(own, 0, 15), std::to_string(3 * skus));
        EXPECT_EQ(field(own, 0, 17), "39.90");
        EXPECT_THAT(field(own, 0, 9), HasSubstr("39.90"));
        EXPECT_THAT(field(ruled, 0, 11), HasSubstr("\"amountOnSale\":\"9\""));
    }

    // The seller tools' own reading: three header lines and two rows of the kind's field count.
    const std::string checked = test::packageCheck(f.package());
    if (!checked.empty()) {
        const std::string fields = taobao ? "[50]" : "[25]";
        EXPECT_THAT(checked, HasSubstr("python csv:  rows 5, fields per row " + fields)) << checked;
        EXPECT_THAT(checked, HasSubstr("libreoffice: rows 5, fields per row " + fields)) << checked;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RunOverrideTest, ::testing::Values(PackageKind::Taobao, PackageKind::Alibaba),
                         [](const ::testing::TestParamInfo<PackageKind>& kind) {
                             return kind.param == PackageKind::Taobao ? "Taobao" : "Alibaba";
                         });

} // namespace
} // namespace quorlin
