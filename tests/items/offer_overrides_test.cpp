/*
 * Covers the values a user can set for an offer, its own title, price and stock, from typed text
 * to storage and removal. readOfferOverride turns the three texts into a value or an error
 * message, and storeOfferOverride keeps a value under its offer number. Rows in TB_URL then govern
 * how long it lives: a delete by row or by group takes it away once no row of that offer is left.
 * Each database lives in its own temporary folder.
 */
#include "items/group_store.h"
#include "items/item_store.h"
#include "items/offer_overrides.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// One password for all openings, as a folder opened twice needs the same one both times.
constexpr const char* kPassword = "offer-overrides-test";

// The bare number goes into num_iid and the address is built from it, so the row belongs to that
// offer, as the listsOffer check below relies on.
std::int64_t addRow(const Database& db, std::int64_t groupId, const std::string& offer) {
    Statement st = db.prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url) values(0,?,?,?)");
    st.bind(1, groupId).bind(2, offer).bind(3, "https://detail.1688.com/offer/" + offer + ".html").run();
    return db.lastInsertId();
}

std::int64_t groupNamed(const Database& db, const std::string& name) {
    EXPECT_TRUE(createGroup(db, name).changed);
    return *findGroupId(db, name);
}

TEST(OfferOverridesTest, TypedValuesReadOrSayWhatIsWrong) {
    struct Case {
        const char* title;
        const char* price;
        const char* stock;
        std::optional<OfferOverride> expected; // nullopt: refused
        const char* error = "";
    };
    // An empty or blank text means not set, which is different from zero: stock "0" reads as 0 and
    // "" as nullopt. The title loses its outer blanks, while a price stays the text that was
    // typed, so "39" does not become "39.00".
    const Case cases[] = {
        {" 真丝连衣裙 ", "39.00", "5", OfferOverride{"1", "真丝连衣裙", "39.00", 5}},
        {"", "39", "", OfferOverride{"1", std::nullopt, "39", std::nullopt}},
        {"", "0.5", "0", OfferOverride{"1", std::nullopt, "0.5", 0}},
        {"  ", " ", "", OfferOverride{"1", std::nullopt, std::nullopt, std::nullopt}},
        {"", "0.00", "", std::nullopt, "自定价格: 应为大于 0 的数字, 最多两位小数: 0.00"},
        {"", "39.001", "", std::nullopt, "自定价格: 应为大于 0 的数字, 最多两位小数: 39.001"},
        {"", "-3", "", std::nullopt, "自定价格: 应为大于 0 的数字, 最多两位小数: -3"},
        {"", "1e3", "", std::nullopt, "自定价格: 应为大于 0 的数字, 最多两位小数: 1e3"},
        {"", "39.", "", std::nullopt, "自定价格: 应为大于 0 的数字, 最多两位小数: 39."},
        {"", "", "1000000", std::nullopt, "自定库存: 应为 0 到 999999 的整数: 1000000"},
        {"", "", "-1", std::nullopt, "自定库存: 应为 0 到 999999 的整数: -1"},
        {"", "", "2.5", std::nullopt, "自定库存: 应为 0 到 999999 的整数: 2.5"},
        {"连衣\t裙", "", "", std::nullopt, "自定标题: 含有控制字符"},
        {"\xC4\xE3\xBA\xC3", "", "", std::nullopt, "自定值不是 UTF-8 文本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "|" + c.price + "|" + c.stock);
        const Result<OfferOverride> read = readOfferOverride("1", c.title, c.price, c.stock);
        ASSERT_EQ(read.ok(), c.expected.has_value()) << read.error();
        if (c.expected) {
            EXPECT_EQ(read.value(), *c.expected);
        } else {
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

// The values leave with the last row of their offer, whichever command removes it, and stay while
// another row of the offer is listed.
TEST(OfferOverridesTest, ValuesLeaveWithTheLastRowOfTheirOffer) {
    struct Case {
        const char* name;
        std::function<void(const Database&, std::int64_t groupId, const std::vector<std::int64_t>& rows)>
            remove;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the row deleted",
         [](const Database& db, std::int64_t, const auto& rows) { deleteItems(db, {rows[0]}); }, false},
        {"its group deleted",
         [](const Database& db, std::int64_t, const auto&) { (void)deleteGroups(db, {"A"}); }, false},
        {"another row of the offer stays",
         [](const Database& db, std::int64_t groupId, const auto& rows) {
             // The second 555 row has to be there before the first one is deleted, or that delete
             // would remove the last row and take the values with it.
             addRow(db, groupId, "555");
             deleteItems(db, {rows[0]});
         },
         true},
        {"another offer's row deleted",
         [](const Database& db, std::int64_t, const auto& rows) { deleteItems(db, {rows[1]}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes rows, so each starts with a new folder and database.
        test::TempDir dir;
        const Database db = openProgramDatabase(dir.path(), kPassword);
        const std::int64_t groupId = groupNamed(db, "A");
        const std::vector<std::int64_t> rows = {addRow(db, groupId, "555"), addRow(db, groupId, "666")};
        ASSERT_TRUE(listsOffer(db, "555"));
        storeOfferOverride(db, OfferOverride{"555", "自定", "39.00", 5});
        c.remove(db, groupId, rows);
        EXPECT_EQ(offerOverride(db, "555").has_value(), c.kept);
    }
}

// A file made before own values existed gains their table empty, and its rows' deletes take the
// values along from then on.
TEST(OfferOverridesTest, OlderFileGainsTheTableEmpty) {
    test::TempDir dir;
    // The row id is needed after the inner block, whose end closes the database before the file is
    // opened again.
    std::int64_t row = 0;
    {
        const Database db = openProgramDatabase(dir.path(), kPassword);
        row = addRow(db, groupNamed(db, "A"), "555");
        // Table and trigger both go, so the file is in the state of one that never had them.
        db.exec("drop trigger TB_OVERRIDE_ROW_GONE; drop table TB_OVERRIDE;");
    }
    const Database db = openProgramDatabase(dir.path(), kPassword);
    EXPECT_TRUE(offerOverrides(db).empty());
    // Only the stock is set, so the text checked below has one line and none for the title or the
    // price.
    storeOfferOverride(db, OfferOverride{"555", std::nullopt, std::nullopt, 8});
    EXPECT_EQ(offerOverride(db, "555"), (OfferOverride{"555", std::nullopt, std::nullopt, 8}));
    EXPECT_EQ(overrideLines(*offerOverride(db, "555")), "自定库存: 8");
    deleteItems(db, {row});
    EXPECT_TRUE(offerOverrides(db).empty());
}

} // namespace
} // namespace quorlin
