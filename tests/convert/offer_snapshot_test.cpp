/*
 * Checks how a supplier offer is reduced to a snapshot, how two snapshots are compared, and how a
 * snapshot is stored under an offer's id. One JSON sample feeds the tests: it is parsed, turned
 * into a snapshot, then altered by hand to play the offer's later state. The expected remarks are
 * exact strings, so a change of wording, order or separator in the remark code shows up here.
 */
#include "convert/offer_snapshot.h"

#include "convert/copied_offers.h"
#include "convert/json_text.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorlin {
namespace {

// An offer as the data service gives it: two colours by two sizes, two price ranges.
const char* const kOffer = R"({
  "subject": "雪纺连衣裙", "amountOnSale": 130,
  "priceRanges": [{"range": "2-9", "convertPrice": "25.00", "price": "25.00"},
                  {"range": "≥10", "convertPrice": "23.50", "price": "23.50"}],
  "skuArray": [{"fid": "3216", "value": "白色", "children": [
                  {"fid": "450", "value": "S", "canBookCount": "30", "price": "25.00"},
                  {"fid": "450", "value": "M", "canBookCount": "50", "price": "25.00"}]},
               {"fid": "3216", "value": "黑色", "children": [
                  {"fid": "450", "value": "S", "canBookCount": "20", "price": "25.00"},
                  {"fid": "450", "value": "M", "canBookCount": "30", "price": "26.00"}]}]})";

// Parses the sample afresh on each call, so a test can alter its copy without touching the one it
// compares against.
OfferSnapshot sampleSnapshot() {
    return snapshotOfOffer(parseOfferJson(kOffer));
}

TEST(OfferSnapshot, ReadsTitleRangesSkusAndStock) {
    const OfferSnapshot s = sampleSnapshot();
    EXPECT_EQ(s.title, "雪纺连衣裙");
    EXPECT_EQ(s.totalStock, "130");
    ASSERT_EQ(s.priceRanges.size(), 2U);
    // The start is the lower bound as bare digits: "2-9" gives "2" and "≥10" gives "10".
    EXPECT_EQ(s.priceRanges[0].start, "2");
    EXPECT_EQ(s.priceRanges[1].start, "10");
    EXPECT_EQ(s.priceRanges[1].price, "23.50");
    ASSERT_EQ(s.skus.size(), 4U);
    // SKUs are flattened colour first, then size: 0 is 白色/S, 1 白色/M, 2 黑色/S and 3 黑色/M. The cases
    // in the next test rely on these indexes.
    EXPECT_EQ(s.skus[3].name, "黑色/M");
    EXPECT_EQ(s.skus[3].price, "26.00");
    EXPECT_EQ(s.skus[3].stock, "30");

    // A list sent as JSON text, and SKUs of one sale property.
    const OfferSnapshot one = snapshotOfOffer(parseOfferJson(
        R"({"subject": "杯子", "skuArray": "[{\"value\": \"红色\", \"price\": \"9.90\", \"canBookCount\": 0}]"})"));
    ASSERT_EQ(one.skus.size(), 1U);
    EXPECT_EQ(one.skus[0].name, "红色");
    // The stock came as the JSON number 0, not a string, and must still read as the text "0"
    // rather than as empty.
    EXPECT_EQ(one.skus[0].stock, "0");
    EXPECT_TRUE(one.priceRanges.empty());

    // The round trip is compared as text, so every field that the text carries has to survive
    // reading. Valid JSON that isn't an object, such as "[]", is refused like broken text.
    OfferSnapshot back;
    ASSERT_TRUE(readSnapshotText(snapshotText(s), back));
    EXPECT_EQ(snapshotText(back), snapshotText(s));
    EXPECT_FALSE(readSnapshotText("not json", back));
    EXPECT_FALSE(readSnapshotText("[]", back));
}

TEST(OfferSnapshot, ChangesAndTheirRemark) {
    struct Case {
        const char* name;
        std::function<void(OfferSnapshot&)> change;
        std::string remark;
    };
    // Only the first range's price is spelled out; a change in a later range gets the general
    // wording. SKU stock is reported when it reaches zero, so 50→0 gives a remark and 50→45 gives
    // none.
    const Case cases[] = {
        {"unchanged", [](OfferSnapshot&) {}, ""},
        {"price rise", [](OfferSnapshot& s) { s.priceRanges[0].price = "27.00"; }, "价格 25.00→27.00"},
        {"a later range only", [](OfferSnapshot& s) { s.priceRanges[1].price = "22.00"; }, "价格区间已改"},
        {"a SKU sells out", [](OfferSnapshot& s) { s.skus[1].stock = "0"; }, "白色/M 库存 50→0"},
        {"a SKU sells some", [](OfferSnapshot& s) { s.skus[1].stock = "45"; }, ""},
        {"a SKU's price", [](OfferSnapshot& s) { s.skus[2].price = "24.00"; }, "黑色/S 价格 25.00→24.00"},
        {"a new SKU",
         [](OfferSnapshot& s) {
             s.skus.push_back({"黑色/XL", "26.00", "10"});
         },
         "新增 SKU 黑色/XL"},
        {"a SKU gone", [](OfferSnapshot& s) { s.skus.erase(s.skus.begin()); }, "删除 SKU 白色/S"},
        {"the title", [](OfferSnapshot& s) { s.title = "雪纺连衣裙 新款"; }, "标题已改"},
        {"all at once",
         [](OfferSnapshot& s) {
             // Four kinds of change together fix the order of the parts, price, SKU stock, new
             // SKU, title, and the "; " between them.
             s.priceRanges[0].price = "27.00";
             s.skus[1].stock = "0";
             s.skus.push_back({"黑色/XL", "26.00", "10"});
             s.title = "新标题";
         },
         "价格 25.00→27.00; 白色/M 库存 50→0; 新增 SKU 黑色/XL; 标题已改"},
    };
    for (const Case& c : cases) {
        OfferSnapshot present = sampleSnapshot();
        c.change(present);
        EXPECT_EQ(changeRemark(compareSnapshots(sampleSnapshot(), present)), c.remark) << c.name;
    }

    // Without SKUs the total stock counts, once it crosses zero either way.
    OfferSnapshot plain = sampleSnapshot();
    // The SKUs go before the copy is made, so both sides lack them and the total stock is the only
    // difference.
    plain.skus.clear();
    OfferSnapshot soldOut = plain;
    soldOut.totalStock = "0";
    EXPECT_EQ(changeRemark(compareSnapshots(plain, soldOut)), "库存 130→0");
    EXPECT_EQ(changeRemark(compareSnapshots(soldOut, plain)), "库存 0→130");
}

// Writing a row of the offer again replaces what it was made from.
TEST(OfferSnapshot, StoredPerOfferAndReplaced) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), "test-password");
    EXPECT_FALSE(copiedOffer(db, "1").has_value());
    rememberCopiedOffer(db, "1", {sampleSnapshot(), "2024-05-01 10:00:00"});
    OfferSnapshot later = sampleSnapshot();
    later.title = "新标题";
    // Same id with a new title and time: the later snapshot and its time must both win, and the
    // row count below shows that no second row was added.
    rememberCopiedOffer(db, "1", {later, "2024-06-01 09:30:00"});
    const auto stored = copiedOffer(db, "1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->snapshot.title, "新标题");
    EXPECT_EQ(stored->snapshot.skus.size(), 4U);
    EXPECT_EQ(stored->copiedAt, "2024-06-01 09:30:00");
    EXPECT_EQ(db.scalarText("select count(*) from TB_COPIED"), "1");
}

} // namespace
} // namespace quorlin
