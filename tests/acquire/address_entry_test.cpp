/*
 * Checks the steps behind adding offer addresses without a window: correcting a typed line,
 * reporting malformed lines by number, reading the fields of a search result, and storing offers
 * in TB_URL. The text functions run over tables of literal lines. The storing tests share a
 * fixture with two groups in a temporary database, and hand raw lines to addOfferLines, which has
 * to cope with blank, uncorrected and repeated ones itself.
 */
#include "acquire/address_entry.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(AddressEntryTest, Correction) {
    struct Case {
        const char* line;
        const char* corrected;
    };
    const Case cases[] = {
        {"  http://detail.1688.com/offer/123.html  ", "http://detail.1688.com/offer/123.html"},
        {"http://detail.1688.com/offer/123.html?spm=a.b#x", "http://detail.1688.com/offer/123.html"},
        {"see: http://detail.1688.com/offer/5.html", "http://detail.1688.com/offer/5.html"},
        {"https://detail.1688.com/offer/42.html", "http://detail.1688.com/offer/42.html"},
        {"HTTPS://Detail.1688.com/Offer/42.HTML", "http://detail.1688.com/offer/42.html"},
        {"https://m.1688.com/offer/7.html?x=1", "http://detail.1688.com/offer/7.html"},
        {"http://detail.m.1688.com/offer/8.html", "http://detail.1688.com/offer/8.html"},
        // No offer number: left as typed, so that the validation reports it.
        {"hello", "hello"},
        {"http://detail.1688.com/offer/.html", "http://detail.1688.com/offer/.html"},
        {"", ""},
        // Lines with a comma are search results: left alone.
        {"https://m.1688.com/offer/7.html,t,1,2", "https://m.1688.com/offer/7.html,t,1,2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(correctAddressLine(c.line), c.corrected) << c.line;
    }
}

TEST(AddressEntryTest, Validation) {
    const std::vector<std::string> lines = {
        "http://detail.1688.com/offer/1.html",
        "",
        "   ",
        "www.example.com/offer/2.html",
        "http://detail.1688.com/offer/abc.html",
        "http://detail.1688.com/offer/3.html,title,5,9.5",
        "nothing here,a,b,c",
        "http://evil.1688.com.example/offer/4.html",
        "http://detail.1688.com/offer/5.htm",
    };
    EXPECT_EQ(addressErrors(lines), "第 4 行:www.example.com/offer/2.html\r\n\r\n"
                                    "第 5 行:http://detail.1688.com/offer/abc.html\r\n\r\n"
                                    "第 7 行:nothing here,a,b,c\r\n\r\n"
                                    "第 8 行:http://evil.1688.com.example/offer/4.html\r\n\r\n"
                                    "第 9 行:http://detail.1688.com/offer/5.htm\r\n\r\n");
    // An empty result means that no line was malformed.
    EXPECT_EQ(addressErrors({"http://detail.1688.com/offer/1.html"}), "");
    EXPECT_EQ(emptyAddressMessage(), "请输入阿里巴巴的宝贝链接地址.格式如:http://detail.1688.com/offer/"
                                     "数字.html\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)");
    // The error list goes in as it is; each entry brings its own line breaks, so nothing is added
    // after it.
    EXPECT_EQ(malformedAddressMessage("第 1 行:x\r\n\r\n"),
              "以下阿里巴巴宝贝链接地址格式不正确,请重新输入.格式如: http://detail.1688.com/offer/"
              "数字.html\r\n\r\n第 1 行:x\r\n\r\n");
    EXPECT_EQ(addProgressCaption(3, 10), "正在添加至下载源...(3/10)");
}

TEST(AddressEntryTest, SearchResultLines) {
    struct Case {
        const char* line;
        const char* number;
        const char* title;
        const char* saleNum;
        const char* price;
    };
    // A sale count or price that is not a plain number becomes "0" without rejecting the line:
    // "many", "¥3", "-2" and "1e5" all do, as do missing fields. The price otherwise stays as
    // text, so "12.50" keeps its final zero. Offer 16 shows that parsing normalizes an address
    // that correctAddressLine leaves alone because of its commas.
    const Case cases[] = {
        {"http://detail.1688.com/offer/11.html", "11", "", "0", "0"},
        {"http://detail.1688.com/offer/12.html,Red cup,35,12.50", "12", "Red cup", "35", "12.50"},
        {"http://detail.1688.com/offer/13.html,Cup,many,¥3", "13", "Cup", "0", "0"},
        {"http://detail.1688.com/offer/14.html,Cup,-2,1e5", "14", "Cup", "0", "0"},
        {"http://detail.1688.com/offer/15.html,Cup", "15", "Cup", "0", "0"},
        {"https://m.1688.com/offer/16.html,Cup,4,5", "16", "Cup", "4", "5"},
    };
    for (const Case& c : cases) {
        const auto offer = parseAddressLine(c.line);
        // Ends the test on an empty result, before the optional is dereferenced below.
        ASSERT_TRUE(offer) << c.line;
        EXPECT_EQ(offer->offerNumber, c.number) << c.line;
        EXPECT_EQ(offer->address, std::string("http://detail.1688.com/offer/") + c.number + ".html")
            << c.line;
        EXPECT_EQ(offer->title, c.title) << c.line;
        EXPECT_EQ(offer->saleNum, c.saleNum) << c.line;
        EXPECT_EQ(offer->salePrice, c.price) << c.line;
    }
    // Without an offer number there is no offer, however complete the other fields are.
    EXPECT_FALSE(parseAddressLine("http://detail.1688.com/offer/x.html,t,1,1"));
}

TEST(AddressEntryTest, LineSplitting) {
    EXPECT_TRUE(splitLines("").empty());
    // A final line break yields an empty last element here, whereas the dialog's count treats it
    // as closing the line before. Blank lines are skipped on adding, so the extra element stores
    // nothing.
    EXPECT_EQ(splitLines("a\r\n\r\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty TB_URL
// and the groups "A" and "B".
class AddOffersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = openProgramDatabase(dir.path(), "address-test");
        // A fatal failure in SetUp skips the test body, and returning here also keeps the empty
        // ids below from being dereferenced.
        ASSERT_TRUE(createGroup(db, "A").changed);
        ASSERT_TRUE(createGroup(db, "B").changed);
        groupA = *findGroupId(db, "A");
        groupB = *findGroupId(db, "B");
    }
    // Declared before db so that it is destroyed after it: the database closes before its folder
    // is removed.
    test::TempDir dir;
    Database db;
    std::int64_t groupA = 0;
    std::int64_t groupB = 0;
};

TEST_F(AddOffersTest, SkipsOffersStoredInAnyGroupAndFillsColumns) {
    AddResult first = addOfferLines(db, groupA, {"http://detail.1688.com/offer/1.html"});
    EXPECT_EQ(first.inserted, 1);

    std::vector<std::pair<std::size_t, std::size_t>> calls;
    // Of the five lines, offer 1 is a duplicate although it sits in group A and is typed with
    // https, the blank counts as nothing, offer 2 is inserted and its repetition is a duplicate,
    // and offer 3 is inserted: 2 and 2.
    AddResult second = addOfferLines(
        db, groupB,
        {"https://detail.1688.com/offer/1.html", "", "http://detail.1688.com/offer/2.html,O'Neil cup,7,abc",
         "http://detail.1688.com/offer/2.html", "http://detail.1688.com/offer/3.html"},
        [&](std::size_t i, std::size_t total) { calls.emplace_back(i, total); });
    EXPECT_EQ(second.inserted, 2);
    EXPECT_EQ(second.duplicates, 2);
    // Progress is reported for every line, also for blank and duplicate ones, with an index from
    // 0; the last call is therefore 4 of 5.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back(), std::make_pair(std::size_t{4}, std::size_t{5}));

    Statement st =
        db.prepare("select tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck "
                   "from TB_URL order by uniqid");
    ASSERT_TRUE(st.step());
    // Offer 1 stays in group A; the second call did not move it to B.
    EXPECT_EQ(st.int64(1), groupA);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 0);
    EXPECT_EQ(st.int64(1), groupB);
    EXPECT_EQ(st.text(2), "2");
    EXPECT_EQ(st.text(3), "http://detail.1688.com/offer/2.html");
    // The apostrophe has to arrive unchanged; it would end the literal if the title were pasted
    // into the SQL text.
    EXPECT_EQ(st.text(4), "O'Neil cup");
    EXPECT_EQ(st.int64(5), 7);
    // The price "abc" was replaced by 0, while the valid sale count 7 beside it was kept.
    EXPECT_EQ(st.real(6), 0.0);
    EXPECT_EQ(st.int64(7), 0);
    EXPECT_EQ(st.int64(8), 0);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(2), "3");
    EXPECT_FALSE(st.step());
}

TEST_F(AddOffersTest, AnErrorLeavesTheTableAsBefore) {
    addOfferLines(db, groupA, {"http://detail.1688.com/offer/1.html"});
    EXPECT_THROW(addOfferLines(db, groupA,
                               {"http://detail.1688.com/offer/2.html", "http://detail.1688.com/offer/3.html"},
                               [](std::size_t i, std::size_t) {
                                   // Index 1 is the second line, so offer 2 has already been
                                   // handled when the exception leaves the callback.
                                   if (i == 1) {
                                       throw std::runtime_error("stop");
                                   }
                               }),
                 std::runtime_error);
    // Only the row from the earlier call remains: the failed call's work is undone as a whole, and
    // the exception still reaches the caller.
    EXPECT_EQ(countRows(db), 1);
}

} // namespace
} // namespace quorlin
