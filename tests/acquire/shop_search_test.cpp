#include "acquire/address_entry.h"
#include "acquire/shop_search.h"
#include "items/group_store.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorlin {
namespace {

const std::string kPrefix = "http://detail.1688.com/offer/";

TEST(ShopSearchTest, ShopAddressIsCutBackToTheDomain) {
    struct Case {
        const char* typed;
        const char* address; // nullptr: refused
    };
    const Case cases[] = {
        {"http://shop1.1688.com", "http://shop1.1688.com"},
        {"HTTP://Shop1.1688.COM/page/offerlist.htm?x=1", "http://shop1.1688.com"},
        {"shop1.1688.com/", "shop1.1688.com"},
        {"1688.com", nullptr},
        {"http://shop1.taobao.com", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto address = normalisedShopAddress(c.typed);
        if (c.address == nullptr) {
            EXPECT_FALSE(address) << c.typed;
        } else {
            EXPECT_EQ(address.value_or("(refused)"), c.address) << c.typed;
        }
    }
    EXPECT_EQ(shopAddressWarning(), "请输入正确的阿里巴巴店铺首页地址．(例:http://shopname.1688.com)");
}

TEST(ShopSearchTest, RequestAndTexts) {
    EXPECT_EQ(shopListAddress(" http://shop1.1688.com "), "http://shop1.1688.com/page/offerlist.htm");
    const std::string tail = "&tradenumFilter=false&priceFilter=false&mixFilter=false&privateFilter=false"
                             "&groupFilter=false&sortType=showcase&pageNum=3#search-bar";
    EXPECT_EQ(shopListQuery("", 3), "keywords=" + tail);
    // GBK bytes of 连衣裙, then the character rules: a space is "+", the kept punctuation stays.
    EXPECT_EQ(shopListQuery(" 连衣裙 a-b!(x)/ ", 3), "keywords=%C1%AC%D2%C2%C8%B9+a-b!(x)%2F" + tail);
    // Code page 936 as the marketplace reads it: the euro sign is 0x80 (GB18030 would send A2E3),
    // a character it lacks is one "?" (%3F), whatever its length in UTF-8.
    EXPECT_EQ(shopListQuery("€5𠀀裙", 1).substr(0, 26), "keywords=%805%3F%C8%B9&tra");
    EXPECT_EQ(searchCompleteQuestion(15), "完成搜索,共搜索到 15 个符合条件的产品.是否马上加入下载源?");
    EXPECT_EQ(searchProgressCaption(8, 15, 1), "正在搜索中...(8/15) 页:1");
}

TEST(ShopSearchTest, SettingsRowsAreCreatedOnceAndValuesTrimmed) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), "shop-search-test");
    ensureShopSearchSettings(db);
    ensureShopSearchSettings(db);
    Statement st =
        db.prepare("select NM,ParaValue,ParaDesc from _Parameter where NM in (12,20,21,22) order by NM");
    std::vector<std::string> rows;
    while (st.step()) {
        rows.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"12|0|添加阿里巴巴店铺地址-店铺类型",
                                              "20||添加阿里巴巴店铺地址", "21||添加阿里巴巴店铺地址-关键字",
                                              "22|0|添加阿里巴巴店铺地址-店铺类型"}));

    saveShopSearchSettings(db, {" http://o'shop.1688.com ", "连衣裙 "});
    EXPECT_EQ(readParameter(db, 10), " http://o'shop.1688.com ");
    const ShopSearchSettings loaded = loadShopSearchSettings(db);
    EXPECT_EQ(loaded.shopAddress, "http://o'shop.1688.com");
    EXPECT_EQ(loaded.keyword, "连衣裙");
}

// Pages fed straight into the step machine: the end rules of the page loop.
std::string page(int pageCount, int offerCount, const std::vector<std::string>& numbers) {
    std::string html = "<em class=\"page-count\">" + std::to_string(pageCount) + "</em>";
    if (offerCount >= 0) {
        html += "<em class=\"offer-count\">" + std::to_string(offerCount) + "</em>";
    }
    html += "<div class=\"common-column-150\">";
    for (const auto& n : numbers) {
        html += "<div class=\"image\"><a href=\"" + kPrefix + n + ".html\" title=\"T" + n +
                "\"></a><em>1.00</em><span class=\"booked-counts\">2</span><div class=\"order\">";
    }
    return html + "<div class=\"app-paginator\">";
}

TEST(ShopSearchTest, PageLoopEndRules) {
    {
        // Counts met on the last page: complete without an extra page.
        ShopSearch search("http://s.1688.com", "");
        EXPECT_EQ(search.takePage(page(2, 3, {"1", "2"})).outcome, SearchOutcome::NextPage);
        EXPECT_EQ(search.pageNumber(), 2);
        EXPECT_EQ(search.caption(), "正在搜索中...(2/3) 页:1");
        EXPECT_EQ(search.takePage(page(2, 3, {"3"})).outcome, SearchOutcome::Complete);
    }
    {
        // Counts still differ after the last page: one page more, then complete.
        ShopSearch search("http://s.1688.com", "");
        EXPECT_EQ(search.takePage(page(1, 5, {"1", "2"})).outcome, SearchOutcome::NextPage);
        EXPECT_EQ(search.pageNumber(), 2);
        const SearchStep last = search.takePage(page(1, 5, {"1", "2"}));
        EXPECT_EQ(last.outcome, SearchOutcome::Complete);
        EXPECT_TRUE(last.newLines.empty());
        EXPECT_EQ(search.lines().size(), 2u);
        EXPECT_EQ(search.offerCount(), 5);
    }
    {
        // Lines reach the count early: complete before the last page.
        ShopSearch search("http://s.1688.com", "");
        EXPECT_EQ(search.takePage(page(9, 2, {"1", "2"})).outcome, SearchOutcome::Complete);
    }
    {
        // A page count below 1 ends the loop without a message; the lines stay.
        ShopSearch search("http://s.1688.com", "");
        const SearchStep step = search.takePage(page(0, 4, {"1"}));
        EXPECT_EQ(step.outcome, SearchOutcome::Stopped);
        EXPECT_EQ(step.newLines.size(), 1u);
    }
    {
        // Pages that always claim more: the page cap ends the loop.
        ShopSearch search("http://s.1688.com", "");
        int pages = 0;
        SearchOutcome outcome = SearchOutcome::NextPage;
        while (outcome == SearchOutcome::NextPage && pages < 10000) {
            outcome = search.takePage(page(100000, 100000, {std::to_string(pages)})).outcome;
            ++pages;
        }
        EXPECT_EQ(outcome, SearchOutcome::Complete);
        EXPECT_EQ(pages, ShopSearch::kMaxPages);
    }
    {
        // A cancel wins over the page that was being fetched.
        ShopSearch search("http://s.1688.com", "");
        search.cancel();
        const SearchStep step = search.takePage(page(2, 3, {"1"}));
        EXPECT_EQ(step.outcome, SearchOutcome::Cancelled);
        EXPECT_TRUE(search.lines().empty());
    }
}

// The service answers for the shop hosts when it is the proxy; the variable lives only as long
// as the fixture.
class ShopSearchServiceTest : public ::testing::Test {
  protected:
    static test::ServiceOptions options() {
        test::ServiceOptions o;
        o.log = true;
        return o;
    }
    void SetUp() override {
        service.start();
        quorlin::test::setEnv("http_proxy", service.proxyUrl().c_str());
    }
    void TearDown() override { quorlin::test::unsetEnv("http_proxy"); }

    // Runs the page loop to its end, as the command line does (without the pause).
    static SearchStep runToEnd(ShopSearch& search) {
        SearchStep step;
        for (int i = 0; i < 50; ++i) {
            step = search.step();
            if (step.outcome != SearchOutcome::NextPage) {
                break;
            }
        }
        return step;
    }

    // The pageNum of each offer-list request to the host, from the from-th logged request on.
    std::vector<std::string> pagesRequested(const std::string& host, std::size_t from = 0) const {
        std::vector<std::string> pages;
        const std::vector<std::string> log = service.requestLog();
        for (std::size_t i = from; i < log.size(); ++i) {
            const std::string& line = log[i];
            if (line.find("http://" + host + "/page/offerlist.htm?") != std::string::npos) {
                const auto at = line.find("pageNum=");
                pages.push_back(line.substr(at + 8, line.find(' ', at) - at - 8));
            }
        }
        return pages;
    }

    test::ServiceProcess service{options()};
};

TEST_F(ShopSearchServiceTest, ShopsInBothLayouts) {
    struct Case {
        const char* shop;
        const char* keyword;
        int offerCount;
        std::vector<std::string> pages;
        std::size_t lines;
        const char* someLine;
    };
    const std::vector<Case> cases = {
        // Column layout, 8 a page.
        {"shop1.1688.com",
         "",
         15,
         {"1", "2"},
         15,
         "http://detail.1688.com/offer/520381708.html,纯棉短袖T恤女 宽松百搭 学生款 韩版 上衣 & "
         "ins潮,47,19.80"},
        // Window layout, 6 a page.
        {"shop2.1688.com",
         "",
         15,
         {"1", "2", "3"},
         15,
         "http://detail.1688.com/offer/610452315.html,冰丝防晒袖套 户外骑行男女款,159,3.50"},
        // A keyword in Chinese characters keeps the matching titles only.
        {"shop1.1688.com",
         "连衣裙",
         2,
         {"1"},
         2,
         "http://detail.1688.com/offer/520381721.html,法式复古碎花长袖连衣裙女秋 收腰显瘦,268,99.00"},
        // No offer-count figure: the count is 1, so the loop runs past the last page once; the
        // offer listed twice alike gives one line, with another price a second one.
        {"shop3.1688.com",
         "",
         1,
         {"1", "2", "3"},
         4,
         "http://detail.1688.com/offer/"
         "520381707.html,2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子,12,60.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shop) + " " + c.keyword);
        const auto before = service.requestLog().size();
        ShopSearch search(*normalisedShopAddress(std::string("http://") + c.shop + "/x"), c.keyword);
        EXPECT_EQ(runToEnd(search).outcome, SearchOutcome::Complete);
        EXPECT_EQ(search.offerCount(), c.offerCount);
        EXPECT_EQ(search.lines().size(), c.lines);
        EXPECT_NE(std::find(search.lines().begin(), search.lines().end(), c.someLine), search.lines().end());
        EXPECT_EQ(pagesRequested(c.shop, before), c.pages);
    }
    // The keyword went out as GBK bytes, percent-encoded.
    EXPECT_EQ(service.countRequests("keywords=%C1%AC%D2%C2%C8%B9&"), 1u);
}

TEST_F(ShopSearchServiceTest, EndsWithAMessage) {
    struct Case {
        const char* shop;
        const char* keyword;
        SearchOutcome outcome;
        const char* message;
    };
    const Case cases[] = {
        {"http://shop1.1688.com", "没有的东西", SearchOutcome::NoResult,
         "完成搜索,共搜索到 0 个符合条件的产品."},
        {"http://shop4.1688.com", "", SearchOutcome::Failed, "店铺搜索失败:'下一页' 不是有效的整数值\r\n"},
        // An unknown shop answers 404: a failure that says so, not a shop without offers.
        {"http://nosuch.1688.com", "", SearchOutcome::Failed, "网络错误:"},
    };
    for (const Case& c : cases) {
        ShopSearch search(c.shop, c.keyword);
        const SearchStep step = runToEnd(search);
        EXPECT_EQ(step.outcome, c.outcome) << c.shop;
        if (c.outcome == SearchOutcome::Failed && std::string_view(c.message) == "网络错误:") {
            EXPECT_TRUE(step.message.starts_with(step.fetchError)) << step.message;
            EXPECT_TRUE(step.message.starts_with(c.message)) << step.message;
        } else {
            EXPECT_EQ(step.message, c.message) << c.shop;
        }
        EXPECT_TRUE(search.lines().empty()) << c.shop;
        // Only the shop that was not reached says so.
        EXPECT_EQ(step.fetchError.empty(), std::string(c.shop) != "http://nosuch.1688.com") << c.shop;
    }
}

TEST_F(ShopSearchServiceTest, FailedFetchKeepsEarlierLines) {
    ShopSearch search("http://shop1.1688.com", "");
    ASSERT_EQ(search.step().outcome, SearchOutcome::NextPage);
    ASSERT_EQ(search.lines().size(), 8u);
    service.stop();
    const SearchStep step = search.step();
    EXPECT_EQ(step.outcome, SearchOutcome::Failed);
    EXPECT_EQ(step.message, step.fetchError + "\r\n");
    EXPECT_TRUE(step.fetchError.starts_with("网络错误:")) << step.fetchError;
    EXPECT_EQ(search.lines().size(), 8u);
}

// Shops whose pages name their charset only in the HTTP header, only in a meta tag far down the
// head, in labels other than GBK and UTF-8, or wrongly.
TEST(ShopSearchCharsetTest, PagesAreDecodedByTheCharsetTheyDeclare) {
    test::TempDir data;
    std::filesystem::create_directories(data / "shops");
    struct Shop {
        const char* host;
        const char* settings; // JSON members before "offers"
        const char* title;    // as listed (UTF-8); the page holds it in its charset
        const char* expected; // the title in the line
    };
    const std::vector<Shop> shops = {
        {"big5header", R"("charset":"BIG5","header_charset":"big5","meta_charset":"")", "繁體連衣裙 夏季",
         "繁體連衣裙 夏季"},
        {"gb2312header", R"("charset":"GBK","header_charset":"gb2312","meta_charset":"")", "雪纺连衣裙",
         "雪纺连衣裙"},
        {"latemeta", R"("charset":"BIG5","header_charset":"","meta_charset":"big5","head_padding":6000)",
         "長袖襯衫", "長袖襯衫"},
        {"sjis", R"("charset":"SHIFT_JIS","header_charset":"Shift_JIS","meta_charset":"")", "ワンピース",
         "ワンピース"},
        {"nolabel", R"("charset":"GBK","header_charset":"","meta_charset":"")", "纯棉T恤", "纯棉T恤"},
        // GBK bytes sent as UTF-8: undecodable, so no title rather than a garbled one.
        {"wronglabel", R"("charset":"GBK","header_charset":"utf-8","meta_charset":"utf-8")", "纯棉T恤", ""},
    };
    for (const Shop& shop : shops) {
        std::ofstream(data / "shops" / (std::string(shop.host) + ".1688.com.json"))
            << "{" << shop.settings << R"(,"offers":[{"offerId":"7001","title":")" << shop.title
            << R"(","booked":"3","price":"9.50"}]})";
    }
    test::ServiceOptions options;
    options.dataDir = data.path();
    test::ServiceProcess service(options);
    service.start();
    quorlin::test::setEnv("http_proxy", service.proxyUrl().c_str());
    for (const Shop& shop : shops) {
        SCOPED_TRACE(shop.host);
        ShopSearch search(std::string("http://") + shop.host + ".1688.com", "");
        const SearchStep step = search.step();
        EXPECT_EQ(step.outcome, SearchOutcome::Complete);
        EXPECT_EQ(search.lines(),
                  std::vector<std::string>{kPrefix + "7001.html," + shop.expected + ",3,9.50"});
    }
    quorlin::test::unsetEnv("http_proxy");
}

TEST_F(ShopSearchServiceTest, InsertionSkipsOffersAlreadyStored) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), "shop-search-test");
    ASSERT_TRUE(createGroup(db, "Old").changed);
    ASSERT_TRUE(createGroup(db, "Shop").changed);
    const std::int64_t oldGroup = *findGroupId(db, "Old");
    const std::int64_t shopGroup = *findGroupId(db, "Shop");
    addOfferLines(db, oldGroup, {kPrefix + "520381710.html"});

    ShopSearch search("http://shop3.1688.com", "");
    ASSERT_EQ(runToEnd(search).outcome, SearchOutcome::Complete);
    // shop3 lists 520381707 twice with different prices: two lines, one row.
    const SearchInsertResult result = insertSearchResults(db, shopGroup, search.lines());
    EXPECT_EQ(result.inserted, 3);
    EXPECT_EQ(result.skipped, 1);

    ShopSearch shop1("http://shop1.1688.com", "");
    ASSERT_EQ(runToEnd(shop1).outcome, SearchOutcome::Complete);
    const SearchInsertResult second = insertSearchResults(db, shopGroup, shop1.lines());
    EXPECT_EQ(second.inserted, 13); // 520381707 and 520381710 are stored already
    EXPECT_EQ(second.skipped, 2);

    Statement st = db.prepare("select uGroup,title,SaleNum,SalePrice from TB_URL where num_iid=?");
    st.bind(1, "520381710");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), oldGroup); // left where it was
    EXPECT_EQ(st.text(1), "");
    st.reset();
    st.bind(1, "520381707");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), shopGroup);
    EXPECT_EQ(st.text(1), "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子");
    EXPECT_EQ(st.int64(2), 12);
    EXPECT_DOUBLE_EQ(st.real(3), 68.0);
    EXPECT_FALSE(st.step());
}

} // namespace
} // namespace quorlin
