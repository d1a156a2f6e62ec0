#include "convert/offer_conversion.h"

#include "base/md5.h"
#include "base/text_files.h"
#include "catalog/table_query.h"
#include "convert/category_resolver.h"
#include "convert_test_support.h"
#include "store/program_database.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace quorlin {
namespace {

// The rows' page prices taken, with remote description pictures and links kept.
void usePagePrices(ConversionOptions& o) {
    o.pagePrice = true;
    o.rowOfferNumbers = {"111", "222"};
    o.rowPagePrices = {"1.00", "9.90"};
    o.preferredTopCid.clear();
    o.descLocal = false;
    o.clearLink = false;
}

using test::convertFixtures;
using test::readText;

class OfferConversionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::ServiceOptions options;
        options.dataDir = convertFixtures() / "service";
        options.log = true;
        s_service = std::make_unique<test::ServiceProcess>(options);
        s_service->start();
    }
    static void TearDownTestSuite() { s_service.reset(); }

    void SetUp() override {
        m_db = openProgramDatabase(m_dir.path(), "convert-test");
        test::fillCategories(m_db);
        m_categories = std::make_unique<CategoryResolver>(m_db);
        ServiceConnection app;
        app.serviceHost = s_service->host();
        m_xmlUrl = app.xmlServiceUrl();
        m_queries = std::make_unique<ServiceTableQueries>(app);
    }

    ConversionOptions options(PackageKind kind) const {
        ConversionOptions o;
        o.kind = kind;
        o.descLocal = true;
        o.clearLink = true;
        o.preferredTopCid = "16";
        o.pictureFolder = m_dir / pathFromUtf8("数据包_1");
        o.descPictureFolder = m_dir / pathFromUtf8("数据包_1_DESC");
        o.xmlServiceUrl = m_xmlUrl;
        return o;
    }

    ConversionResult convert(const std::string& reply, const ConversionOptions& o, int parallel = 8,
                             DiagnosticSink* sink = nullptr, const std::atomic<bool>* cancel = nullptr) {
        ConversionServices services;
        services.categories = m_categories.get();
        services.tableQueries = m_queries.get();
        services.lookupCache = m_cache.get();
        services.parallelLookups = parallel;
        services.diagnostics = sink;
        services.cancel = cancel;
        services.remark = [this](const std::string& text) {
            m_remarks.push_back(text);
            if (m_onRemark) {
                m_onRemark(text);
            }
        };
        return convertOffer(reply, o, services);
    }

    // The table queries the service received since `from` (its log index), in arrival order.
    static std::vector<std::string> tableQueriesSince(std::size_t from) {
        std::vector<std::string> out;
        const std::vector<std::string> log = s_service->requestLog();
        for (std::size_t i = from; i < log.size(); ++i) {
            const std::string prefix = "GET /xml/getxml.asp?";
            if (log[i].starts_with(prefix)) {
                out.push_back(log[i].substr(prefix.size(), log[i].find(' ', prefix.size()) - prefix.size()));
            }
        }
        return out;
    }

    static inline std::unique_ptr<test::ServiceProcess> s_service;
    test::TempDir m_dir;
    Database m_db;
    std::unique_ptr<CategoryResolver> m_categories;
    std::unique_ptr<ServiceTableQueries> m_queries;
    std::unique_ptr<LookupCache> m_cache = std::make_unique<LookupCache>();
    std::string m_xmlUrl;
    std::vector<std::string> m_remarks;
    std::function<void(const std::string&)> m_onRemark;
};

// Each expected record was worked out field by field from the offer by hand (see the .fields
// files); the conversion must give exactly those bytes.
TEST_F(OfferConversionTest, GoldenRecords) {
    struct Case {
        const char* fixture;
        PackageKind kind;
        std::function<void(ConversionOptions&)> adjust;
        const char* caption;
    };
    const Case cases[] = {
        // mapping + preferred top category, brand with vid, colours x sizes, description pictures, links
        {"tb_full", PackageKind::Taobao, [](ConversionOptions&) {}, "短袖T恤->T恤"},
        // brand without vid, a middle colour without vid, trailing "|", page price, remote pictures
        {"tb_brand", PackageKind::Taobao, [](ConversionOptions& o) { usePagePrices(o); }, "连衣裙"},
        // colours without sizes, a price given as a number, tag fields found in the reply
        {"tb_nosizes", PackageKind::Taobao, [](ConversionOptions&) {}, ""},
        // features, SKU array, a >= range, unitPrice as an object, flags, picture name cleaning
        {"ali_full", PackageKind::Alibaba, [](ConversionOptions&) {}, "衬衫"},
        // no feature list (caption kept), SKU array without children, plain unit price
        {"ali_plain", PackageKind::Alibaba, [](ConversionOptions&) {}, "之前的类别"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ConversionOptions o = options(c.kind);
        o.previousCategoryCaption = "之前的类别";
        c.adjust(o);
        const ConversionResult result =
            convert(readText(convertFixtures() / (std::string(c.fixture) + ".json")), o);
        ASSERT_EQ(result.status, ConversionStatus::RecordMade) << result.errorMessage;
        EXPECT_TRUE(result.shownErrors.empty());
        EXPECT_EQ(result.recordText, test::expectedRecord(c.fixture, o.descPictureFolder));
        EXPECT_EQ(result.categoryCaption, c.caption);
    }
}

// The golden rows again, with rules on: exactly the price, SKU, range, title and stock fields
// change, every other byte stays.
TEST_F(OfferConversionTest, ListingRulesReachEveryPriceTitleAndStockField) {
    const auto fields = [](const std::string& record) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t at; (at = record.find(kFieldPlaceholder, start)) != std::string::npos;) {
            out.push_back(record.substr(start, at - start));
            start = at + std::string(kFieldPlaceholder).size();
        }
        out.push_back(record.substr(start));
        return out;
    };
    const auto rulesOf = [](const std::vector<std::pair<std::string, std::string>>& values) {
        ListingRules rules;
        for (const auto& [name, value] : values) {
            EXPECT_TRUE(setListingRule(rules, name, value).ok());
        }
        return rules;
    };
    struct Case {
        const char* fixture;
        PackageKind kind;
        ListingRules rules;
        bool pagePrice;
        std::map<std::size_t, std::string> changed; // column index -> serialised field
    };
    const Case cases[] = {
        // price x1.2 up to .90 on the item and every SKU entry; title edits; 7 per SKU, 4 SKUs
        {"tb_full",
         PackageKind::Taobao,
         rulesOf({{"price.factor", "1.2"},
                  {"price.round", "0.9"},
                  {"title.replace", "韩版=>新款"},
                  {"title.prefix", "【包邮】"},
                  {"stock.fixed", "7"}}),
         false,
         {{0, "\"【包邮】新款\"\"修身\"\"T恤\""},
          {7, "15.90"},
          {9, "28"},
          {30, "\"15.90:7::20509:28314;1627207:28341;15.90:7::20509:28315;1627207:28341;15.90:7::20509:28314;"
               "1627207:28320;15.90:7::20509:28315;1627207:28320;\""}}},
        // 采用页面价格: the page price 9.90 is the source, on the item and its SKU entries; the limit
        // cuts the title inside its last character
        {"tb_brand",
         PackageKind::Taobao,
         rulesOf({{"price.factor", "2"}, {"price.addend", "1"}, {"title.limit", "8"}}),
         true,
         {{0, "\"连衣裙\""},
          {7, "20.80"},
          {30, "\"20.80:1::20509:28316;1627207:28326;20.80:1::20509:28316;1627207:28320;\""}}},
        // ranges (column and feature member), SKU prices, unit price; SKU stock and its sum
        {"ali_full",
         PackageKind::Alibaba,
         rulesOf({{"price.factor", "1.1"}, {"title.remove", "男士"}, {"stock.fixed", "3"}}),
         false,
         {{1, "\"\"\"商务\"\"衬衫\""},
          {9, "\"{\"\"1398\"\":\"\"衬衫\"\",\"\"3216\"\":\"\"白色\"\",\"\"4341\"\":\"\"2,,13.75;10,,12."
              "10\"\"}\""},
          {11,
           "\"[{\"\"specAttributes\"\":{\"\"3216\"\":\"\"白色\"\",\"\"450\"\":\"\"M\"\"},"
           "\"\"amountOnSale\"\":\"\"3\"\","
           "\"\"price\"\":\"\"13.75\"\",\"\"retailPrice\"\":\"\"19.90\"\"},{\"\"specAttributes\"\":{"
           "\"\"3216\"\":"
           "\"\"白色\"\",\"\"450\"\":\"\"L\"\"},\"\"amountOnSale\"\":\"\"3\"\",\"\"price\"\":\"\"14.30\"\","
           "\"\"retailPrice\"\":\"\"20.00\"\"}]\""},
          {15, "6"},
          {16, "2:13.75`10:12.10"},
          {17, "13.75"}}},
        // no SKUs: the fixed stock is the item's stock; a rounding alone is a price rule
        {"ali_plain",
         PackageKind::Alibaba,
         rulesOf({{"price.round", "1"}, {"stock.fixed", "50"}}),
         false,
         {{15, "50"}, {16, "100:3.00"}, {17, "9.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ConversionOptions o = options(c.kind);
        o.previousCategoryCaption = "之前的类别";
        if (c.pagePrice) {
            usePagePrices(o);
        }
        const std::string reply = readText(convertFixtures() / (std::string(c.fixture) + ".json"));
        const std::vector<std::string> golden = fields(convert(reply, o).recordText);
        ASSERT_EQ(fields(test::expectedRecord(c.fixture, o.descPictureFolder)), golden) << "rules off";
        o.rules = c.rules;
        const ConversionResult result = convert(reply, o);
        ASSERT_EQ(result.status, ConversionStatus::RecordMade);
        std::vector<std::string> expected = golden;
        for (const auto& [column, text] : c.changed) {
            expected[column] = text;
        }
        EXPECT_EQ(fields(result.recordText), expected);
    }
}

TEST_F(OfferConversionTest, PictureJobsAndExistingFiles) {
    ConversionOptions o = options(PackageKind::Taobao);
    const std::string reply = readText(convertFixtures() / "tb_full.json");
    const std::string a = "http://img.example/a.jpg";
    const std::string b = "http://img.example/b.jpg";

    ConversionResult first = convert(reply, o);
    ASSERT_EQ(first.status, ConversionStatus::RecordMade);
    ASSERT_EQ(first.mainPictures.size(), 2u);
    EXPECT_EQ(first.mainPictures[0].url, a);
    EXPECT_EQ(first.mainPictures[0].path, o.pictureFolder / (md5Hex(a) + ".tbi"));
    EXPECT_EQ(first.mainPictures[1].url, b);
    EXPECT_TRUE(first.secondPictures.empty());
    ASSERT_TRUE(first.descriptionGroup);
    ASSERT_EQ(first.descPictures.size(), 2u);
    EXPECT_EQ(first.descPictures[0].url, "http://img.example/d/1.jpg");
    EXPECT_EQ(first.descPictures[0].path, o.descPictureFolder / "1.jpg");
    EXPECT_EQ(first.descPictures[1].url, "http://img.example/bg/2.gif");
    EXPECT_EQ(first.descPictures[1].path, o.descPictureFolder / "2.gif");
    EXPECT_TRUE(std::filesystem::is_directory(o.descPictureFolder));

    // A main picture already saved is not fetched again but stays in the row.
    std::ofstream(first.mainPictures[0].path) << "saved";
    ConversionResult second = convert(reply, o);
    ASSERT_EQ(second.mainPictures.size(), 1u);
    EXPECT_EQ(second.mainPictures[0].url, b);
    EXPECT_EQ(second.recordText, first.recordText);

    EXPECT_EQ(m_remarks.front(), "正在下载中...(解析XML)");
    EXPECT_NE(std::find(m_remarks.begin(), m_remarks.end(), "正在创建下载描述图片线程..."), m_remarks.end());
}

TEST_F(OfferConversionTest, TraceLinesInLookupOrder) {
    test::RecordingSink sink(false);
    const ConversionResult result =
        convert(readText(convertFixtures() / "tb_full.json"), options(PackageKind::Taobao), 8, &sink);
    ASSERT_EQ(result.status, ConversionStatus::RecordMade);
    const std::string props = m_xmlUrl + "?tablename=TB_ItemProps&cid=162104&name=";
    const std::string values = m_xmlUrl + "?tablename=TB_ItemPropValue&cid=162104&pid=";
    const std::vector<std::string> expected = {
        props + "品牌", props + "货号", props + "产品类别", props + "适用性别", props + "材质",
        props + "颜色分类", props + "尺码",
        // colours are traced encoded, sizes as they are
        values + "1627207&name=%E9%BB%91%E8%89%B2", values + "20509&name=S", values + "20509&name=M",
        values + "1627207&name=%E7%99%BD%E8%89%B2", values + "20509&name=S", values + "20509&name=M",
        "originalImageURI:http://img.example/a.jpg", "originalImageURI:http://img.example/b.jpg",
        "<a href=\"http://shop.example/x\">"};
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(result.traceLines, expected);

    // With the box shown, the read members and every field follow as well.
    test::RecordingSink shown(true);
    const ConversionResult traced =
        convert(readText(convertFixtures() / "tb_full.json"), options(PackageKind::Taobao), 8, &shown);
    EXPECT_EQ(traced.recordText, result.recordText);
    // after the 13 look-up lines: the members read, each followed by a line of stars
    ASSERT_GT(shown.lines.size(), 15u);
    EXPECT_EQ(shown.lines[13], "韩版\"修身\"T恤");
    EXPECT_EQ(shown.lines[14], "**********************");
    EXPECT_NE(std::find(shown.lines.begin(), shown.lines.end(), "cprice:12.50"), shown.lines.end());
    EXPECT_EQ(shown.lines.back(), "csell_promise:1");
}

// Sequentially, the service sees the look-ups in the conversion's own order; in parallel it sees
// the same requests (each once) and the record is the same; a second offer of the same category
// sends nothing.
TEST_F(OfferConversionTest, LookupOrderAndRequestCount) {
    const std::string reply = readText(convertFixtures() / "tb_full.json");
    const ConversionOptions o = options(PackageKind::Taobao);
    auto prop = [](const char* name) { return itemPropsQuery("162104", name); };
    auto value = [](const char* pid, const char* name) { return itemPropValueQuery("162104", pid, name); };
    const std::vector<std::string> sequentialOrder = {prop("品牌"),
                                                      value("20000", "韩都"),
                                                      prop("货号"),
                                                      value("13021751", "A-100"),
                                                      prop("产品类别"),
                                                      prop("适用性别"),
                                                      prop("材质"),
                                                      value("122216347", "棉"),
                                                      prop("颜色分类"),
                                                      prop("尺码"),
                                                      value("1627207", "黑色"),
                                                      value("20509", "S"),
                                                      value("20509", "M"),
                                                      value("1627207", "白色")};

    std::size_t mark = s_service->requestLog().size();
    const ConversionResult sequential = convert(reply, o, 1);
    EXPECT_EQ(tableQueriesSince(mark), sequentialOrder);
    EXPECT_EQ(sequential.lookups.lookups, 16u);
    EXPECT_EQ(sequential.lookups.requests, 14u);

    m_cache = std::make_unique<LookupCache>();
    mark = s_service->requestLog().size();
    const ConversionResult parallel = convert(reply, o, 8);
    std::vector<std::string> sent = tableQueriesSince(mark);
    std::vector<std::string> wanted = sequentialOrder;
    std::sort(sent.begin(), sent.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(sent, wanted);
    EXPECT_EQ(parallel.recordText, sequential.recordText);
    EXPECT_EQ(parallel.traceLines, sequential.traceLines);
    EXPECT_EQ(parallel.lookups.requests, 14u);

    mark = s_service->requestLog().size();
    const ConversionResult again = convert(reply, o, 8);
    EXPECT_TRUE(tableQueriesSince(mark).empty());
    EXPECT_EQ(again.lookups.lookups, 16u);
    EXPECT_EQ(again.lookups.fromCache(), 16u);
    EXPECT_EQ(again.recordText, sequential.recordText);
}

// A colour without a value id makes nothing: no size look-ups under it, no SKU entries.
TEST_F(OfferConversionTest, UnresolvedColourAddsNothing) {
    ConversionOptions o = options(PackageKind::Taobao);
    const ConversionResult result = convert(readText(convertFixtures() / "tb_brand.json"), o, 1);
    ASSERT_EQ(result.status, ConversionStatus::RecordMade);
    // 5 properties, 2 feature values, 4 colours (紫色 and the empty one unresolved), L under 红色 and 白色
    EXPECT_EQ(result.lookups.lookups, 13u);
    EXPECT_EQ(result.recordText.find("28326;1627207:28326"), std::string::npos);
}

TEST_F(OfferConversionTest, RepliesWithoutAnOfferMakeNoRow) {
    struct Case {
        const char* reply;
        ConversionStatus status;
    };
    const Case cases[] = {
        {"{\"result\":{\"toReturn\":[{\"subject\":\"x\"}]", ConversionStatus::Error},
        {"not json", ConversionStatus::Error},
        {"", ConversionStatus::Error},
        {"{\"result\":{\"success\":false}}", ConversionStatus::NoOffer},
        {"{\"result\":{\"toReturn\":[]}}", ConversionStatus::NoOffer},
        {"{\"error\":1}", ConversionStatus::NoOffer},
        {"{\"result\":\"\"}", ConversionStatus::NoOffer},
        // An offer object without its number and title is no offer.
        {"{\"result\":{\"toReturn\":[{}]}}", ConversionStatus::NoOffer},
        {"{\"result\":{\"toReturn\":[{\"subject\":\"\",\"offerId\":\"\"}]}}", ConversionStatus::NoOffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::size_t mark = s_service->requestLog().size();
        const ConversionResult result = convert(c.reply, options(PackageKind::Taobao));
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.recordText.empty());
        EXPECT_TRUE(result.mainPictures.empty());
        EXPECT_TRUE(tableQueriesSince(mark).empty());
        if (c.status == ConversionStatus::Error) {
            EXPECT_TRUE(result.errorMessage.starts_with("下载失败.\r\n错误原因: 宝贝数据无法读取: "))
                << result.errorMessage;
        } else {
            EXPECT_TRUE(result.errorMessage.empty());
        }
    }
}

// The pictures are listed before the look-ups go out; a cancel that comes while they are listed
// sends no look-up, and one that comes after the look-ups still leaves no record.
TEST_F(OfferConversionTest, CancelDuringTheConversionLeavesNoRecord) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& remark, const std::string& trace)> cancelOn;
        std::size_t mainPictures;
        bool lookupsSent;
    };
    const Case cases[] = {
        {"while the main pictures are listed",
         [](const std::string& remark, const std::string&) {
             return remark == "正在创建下载属性图片1线程...";
         },
         0, false},
        {"at the first picture's trace line, after the look-ups",
         [](const std::string&, const std::string& trace) { return trace.starts_with("originalImageURI:"); },
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_cache = std::make_unique<LookupCache>();
        std::atomic<bool> cancel{false};
        test::RecordingSink sink;
        sink.onAppend = [&](const std::string& line) { cancel = cancel || c.cancelOn({}, line); };
        m_onRemark = [&](const std::string& text) { cancel = cancel || c.cancelOn(text, {}); };
        const std::size_t mark = s_service->requestLog().size();
        const ConversionResult result = convert(readText(convertFixtures() / "tb_full.json"),
                                                options(PackageKind::Taobao), 8, &sink, &cancel);
        m_onRemark = nullptr;
        EXPECT_EQ(result.status, ConversionStatus::Cancelled);
        EXPECT_TRUE(result.recordText.empty());
        EXPECT_EQ(result.mainPictures.size(), c.mainPictures);
        EXPECT_EQ(!tableQueriesSince(mark).empty(), c.lookupsSent);
    }
}

// A cancel flag already set when the conversion starts stops it before its first step: no
// look-up is sent, no picture listed, no row made.
TEST_F(OfferConversionTest, CancelledBeforeTheStartDoesNoWork) {
    std::string skus;
    for (int i = 0; i < 2000; ++i) {
        skus += std::string(skus.empty() ? "" : ",") + R"({"fid":2,"value":"L)" + std::to_string(i) +
                R"(","price":"1.5","canBookCount":"3"})";
    }
    const std::string aliReply =
        R"({"result":{"toReturn":[{"offerId":"1","subject":"s","details":"a&nbsp;b",)"
        R"("skuArray":[{"fid":1,"value":"红","children":[)" +
        skus + "]}]}]}}";
    const std::pair<PackageKind, std::string> cases[] = {
        {PackageKind::Taobao, readText(convertFixtures() / "tb_full.json")},
        {PackageKind::Alibaba, readText(convertFixtures() / "ali_full.json")},
        {PackageKind::Alibaba, aliReply},
    };
    for (const auto& [kind, reply] : cases) {
        SCOPED_TRACE(reply.substr(0, 60));
        const std::atomic<bool> cancel{true};
        const std::size_t mark = s_service->requestLog().size();
        m_remarks.clear();
        test::RecordingSink sink(true);
        const ConversionResult result = convert(reply, options(kind), 8, &sink, &cancel);
        EXPECT_EQ(result.status, ConversionStatus::Cancelled);
        EXPECT_TRUE(result.recordText.empty());
        EXPECT_TRUE(result.mainPictures.empty());
        EXPECT_TRUE(result.descPictures.empty());
        EXPECT_TRUE(tableQueriesSince(mark).empty());
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_EQ(m_remarks, std::vector<std::string>{"正在下载中...(解析XML)"});
    }
}

// A number too large for a double, in a member nobody reads or in one the row carries, no longer
// makes the offer unreadable: the row takes the number's text, as it would take the same text
// sent as a string.
TEST_F(OfferConversionTest, NumbersBeyondADoubleKeepTheOffer) {
    const auto reply = [](const std::string& unused, const std::string& value) {
        return R"({"result":{"toReturn":[{"offerId":"1","subject":"s","anyMember":)" + unused +
               R"(,"priceRanges":[{"range":"≥2","convertPrice":)" + value + R"(}],"amountOnSale":)" + value +
               R"(,"skuArray":[{"fid":1,"value":"红","children":[{"fid":2,"value":"L","price":)" + value +
               R"(,"canBookCount":)" + value + "}]}]}]}}";
    };
    for (const std::string number : {"1e400", "1.8e308", "1E+999", "-1e400"}) {
        SCOPED_TRACE(number);
        const std::string quoted = "\"" + number + "\"";
        const ConversionResult plain = convert(reply("0", "\"5\""), options(PackageKind::Alibaba));
        const ConversionResult unused = convert(reply(number, "\"5\""), options(PackageKind::Alibaba));
        ASSERT_EQ(unused.status, ConversionStatus::RecordMade) << unused.errorMessage;
        EXPECT_EQ(unused.recordText, plain.recordText);

        const ConversionResult asNumber = convert(reply(number, number), options(PackageKind::Alibaba));
        const ConversionResult asText = convert(reply("0", quoted), options(PackageKind::Alibaba));
        ASSERT_EQ(asNumber.status, ConversionStatus::RecordMade) << asNumber.errorMessage;
        EXPECT_EQ(asNumber.recordText, asText.recordText);
        EXPECT_NE(asNumber.recordText.find("2:" + number), std::string::npos) << asNumber.recordText;
        EXPECT_NE(asNumber.recordText.find("\"\"price\"\":\"\"" + number), std::string::npos);
    }
}

// Replies whose text is at fault are read with U+FFFD in place of the broken characters; a reply
// nested without end is unreadable (no row, a printable message) instead of a crash.
TEST_F(OfferConversionTest, RepliesWithBrokenTextOrEndlessNesting) {
    const auto reply = [](const std::string& subject, const std::string& more = {}) {
        return R"({"result":{"success":true,"total":1,"toReturn":[{"offerId":"520381707","subject":")" +
               subject + "\"" + more + "}]}}";
    };
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string reply;
        ConversionStatus status;
        std::string title; // in the record
    };
    const Case cases[] = {
        {"lone high surrogate", reply("半个\\ud83d表情"), ConversionStatus::RecordMade,
         "半个" + fffd + "表情"},
        {"lone low surrogate", reply("x\\ude00y"), ConversionStatus::RecordMade, "x" + fffd + "y"},
        {"whole pair kept", reply("\\ud83d\\ude00"), ConversionStatus::RecordMade, "\xF0\x9F\x98\x80"},
        {"invalid byte",
         reply("a\xFF"
               "b"),
         ConversionStatus::RecordMade, "a" + fffd + "b"},
        {"cut sequence",
         reply("a\xE6\x81"
               "b"),
         ConversionStatus::RecordMade, "a" + fffd + fffd + "b"},
        {"nested 40000 deep",
         reply("t", ",\"skuArray\":" + std::string(40000, '[') + std::string(40000, ']')),
         ConversionStatus::Error, ""},
        {"unclosed, nested 100000 deep", R"({"result":{"toReturn":[)" + std::string(100000, '['),
         ConversionStatus::Error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversionResult result = convert(c.reply, options(PackageKind::Taobao));
        ASSERT_EQ(result.status, c.status) << result.errorMessage;
        if (c.status == ConversionStatus::RecordMade) {
            EXPECT_NE(result.recordText.find(c.title), std::string::npos);
            EXPECT_TRUE(result.shownErrors.empty());
        } else {
            EXPECT_TRUE(result.recordText.empty());
            EXPECT_TRUE(result.errorMessage.starts_with("下载失败.\r\n错误原因: 宝贝数据无法读取"))
                << result.errorMessage;
            for (const char ch : result.errorMessage.substr(std::string("下载失败.\r\n").size())) {
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20u);
            }
        }
    }
}

// Price ranges that are not a list leave the other Alibaba fields as they would be without ranges
// (address id "0", the unit price, the flags).
TEST_F(OfferConversionTest, MalformedPriceRangesKeepTheAlibabaDefaults) {
    const auto reply = [](const std::string& ranges) {
        return R"({"result":{"toReturn":[{"offerId":"1","subject":"s","priceRanges":)" + ranges +
               R"(,"unitPrice":"3.5","isSkuOffer":"true","isSupportMix":"true"}]}})";
    };
    const ConversionResult none = convert(reply("[]"), options(PackageKind::Alibaba));
    ASSERT_EQ(none.status, ConversionStatus::RecordMade);
    for (const char* bad : {R"("abc")", R"("[{\"range\":")", "{}"}) {
        SCOPED_TRACE(bad);
        const ConversionResult result = convert(reply(bad), options(PackageKind::Alibaba));
        ASSERT_EQ(result.status, ConversionStatus::RecordMade);
        EXPECT_EQ(result.recordText, none.recordText);
    }
}

} // namespace
} // namespace quorlin
