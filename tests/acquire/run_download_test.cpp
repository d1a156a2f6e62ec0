#include "acquire/run_texts.h"
#include "convert/copied_offers.h"
#include "convert/listing_rules_store.h"
#include "run_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace quorlin {
namespace {

using test::descriptionFiles;
using test::ListObserver;
using test::RunFixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

const std::regex kDoneRemark(R"(完成-\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2}:产品类别:.*)");

struct KindCase {
    PackageKind kind;
    std::size_t columns;
    std::size_t pictureColumn;
    std::size_t descColumn;
    const char* extension;
};

class EndToEndTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(EndToEndTest, WritesEveryCheckedOfferWithItsPicturesAndMarksTheRows) {
    const KindCase c = GetParam();
    RunFixture f;
    // A plain offer, one whose description has a missing picture and addresses with a query, and
    // one from the second shop.
    ListObserver list;
    list.rows = f.listed({"520381707", "520381718", "610452301"});
    list.rows[1].checked = false; // unchecked rows are left alone
    const RunResult result = f.run(f.settings(c.kind, list), list);

    ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors[0]);
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.question, "完成下载并生成数据包.现在是否要打开文件位置?");
    EXPECT_TRUE(list.errors.empty());

    const nlohmann::json lines = test::readPackage(f.package());
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 3; i < 5; ++i) {
        ASSERT_EQ(lines[i].size(), c.columns);
        const std::string picture = lines[i][c.pictureColumn];
        const auto digests = test::pictureDigests(picture);
        EXPECT_FALSE(digests.empty());
        for (const std::string& digest : digests) {
            EXPECT_TRUE(fs::is_regular_file(pictureFolderOf(f.package()) / (digest + c.extension))) << digest;
        }
        const auto files = descriptionFiles(lines[i][c.descColumn], descPictureFolderOf(f.package()));
        EXPECT_FALSE(files.empty());
        for (const fs::path& file : files) {
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
        }
    }
    EXPECT_EQ(lines[3][c.kind == PackageKind::Taobao ? 36 : 0], "520381707");
    EXPECT_EQ(lines[4][c.kind == PackageKind::Taobao ? 36 : 0], "610452301");

    for (std::size_t i : {0u, 2u}) {
        const std::int64_t id = list.rows[i].row.uniqid;
        const test::StoredRow row = f.stored(id);
        EXPECT_EQ(row.isDownload, 1);
        EXPECT_TRUE(std::regex_match(row.remark, kDoneRemark)) << row.remark;
        EXPECT_EQ(list.find(id).state, ItemState::Downloaded);
        EXPECT_EQ(list.find(id).remarks.back(), row.remark);
        EXPECT_FALSE(list.checked(id));
    }
    EXPECT_EQ(f.stored(list.rows[1].row.uniqid).isDownload, 0);
    // Each written row keeps what it was made from; the row left alone has nothing.
    const auto copied = copiedOffer(f.db, "520381707");
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->snapshot.title, "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子");
    EXPECT_EQ(copied->snapshot.skus.size(), 12u);
    EXPECT_EQ(copied->snapshot.priceRanges.front().price, "68.00");
    EXPECT_EQ(copied->copiedAt, f.stored(list.rows[0].row.uniqid).remark.substr(7, 19));
    EXPECT_TRUE(copiedOffer(f.db, "610452301").has_value());
    EXPECT_FALSE(copiedOffer(f.db, "520381718").has_value());
    EXPECT_EQ(f.service.countRequests("offerId"), 0u);               // the body is not in the log line
    EXPECT_EQ(f.service.countRequests("/openapi/getdata.aspx"), 3u); // categories + 2 offers

    // Captions: the counter of the run, the progress of the groups, the save.
    EXPECT_EQ(list.captions.front(), "正在处理中...(1/2)");
    EXPECT_THAT(list.captions, ::testing::Contains("正在处理中...(2/2)"));
    EXPECT_THAT(list.captions, ::testing::Contains("正在处理中...(1/2)-完成下载,正在保存中"));
    EXPECT_THAT(list.captions,
                ::testing::Contains(::testing::StartsWith("正在处理中...(1/2)\r\n进度:属性图片1(")));
    EXPECT_THAT(list.reports, ::testing::Contains("2:0:0:0"));
    EXPECT_THAT(list.flows, ::testing::Contains("正在查询..."));
    EXPECT_THAT(list.flows.back(), StartsWith("当月淘宝API剩余流量:"));
}

// With the banned-words rule on, a description that still holds a banned word says so in the
// row's remark (descriptions are left as they are); the title loses the word.
TEST(RunBannedWords, ARowWhoseDescriptionHoldsABannedWordSaysWhich) {
    RunFixture f;
    writeListingRule(f.db, "title.banned", "on");
    writeListingRule(f.db, "title.banned.words", "质量保证\n韩版");
    ListObserver list;
    list.rows = f.listed({"520381707"});
    ASSERT_EQ(f.run(f.settings(PackageKind::Taobao, list), list).written, 1);
    const std::string remark = f.stored(list.rows[0].row.uniqid).remark;
    EXPECT_TRUE(remark.ends_with(":描述含违禁词: 质量保证、韩版")) << remark;
    const nlohmann::json lines = test::readPackage(f.package());
    ASSERT_EQ(lines.size(), 4u);
    const std::string title = lines[3][0];
    EXPECT_EQ(title.find("韩版"), std::string::npos) << title;
    EXPECT_NE(lines[3][20].get<std::string>().find("质量保证"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EndToEndTest,
                         ::testing::Values(KindCase{PackageKind::Taobao, 50, 28, 20, ".tbi"},
                                           KindCase{PackageKind::Alibaba, 25, 3, 7, ".ali"}));

// Relay calls, quota queries, look-ups and pictures go out over connections kept open from one
// request to the next: a run opens about as many connections as it has requests in flight at once,
// not one per request.
TEST(RunConnections, RequestsReuseTheConnectionsOfEarlierOnes) {
    RunFixture f;
    const std::size_t connectsBefore = f.service.connectionCount();
    const std::size_t requestsBefore = f.service.requestLog().size();
    ListObserver list;
    list.rows = f.listed({"520381707", "520381708", "520381709", "520381710", "610452301", "610452302"});
    const DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    const RunResult result = f.run(settings, list);
    ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors[0]);
    EXPECT_EQ(result.written, 6);

    const std::size_t connects = f.service.connectionCount() - connectsBefore;
    const std::size_t requests = f.service.requestLog().size() - requestsBefore;
    // In flight at once: the look-ups, the pictures, the offer, the offer ahead and the quota.
    const std::size_t atOnce =
        static_cast<std::size_t>(settings.parallelLookups + settings.pictureConnections + 3);
    EXPECT_GT(connects, 0u);
    EXPECT_LE(connects, atOnce) << requests << " requests";
    EXPECT_GE(requests, 5 * connects);
}

// The quota queries follow the replies without holding any offer back: at one request on its way
// the next offer leaves as soon as the reply before it arrived, not after the query that follows
// it, and the figure shown last counts every offer (the service's own count).
TEST(RunReplyWindow, NoOfferWaitsForAQuotaQueryAndTheLastFigureCountsThemAll) {
    for (const int parallel : {1, 4}) {
        SCOPED_TRACE(parallel);
        test::ServiceOptions options;
        options.latencyMs = 50;
        RunFixture f(options);
        ListObserver list;
        list.rows = f.listed({"520381707", "520381708", "520381709", "520381710", "610452301"});
        const std::size_t mark = f.service.requestLog().size();
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        settings.parallelOffers = parallel;
        const RunResult result = f.run(settings, list);
        ASSERT_EQ(result.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors[0]);
        EXPECT_EQ(result.written, 5);

        // The service logs a request when it answers it: a chain of offer and query logs "OQOQ...";
        // four on their way at once are answered before the first query after them.
        std::string order;
        const std::vector<std::string> log = f.service.requestLog();
        for (std::size_t i = mark; i < log.size(); ++i) {
            if (log[i].starts_with("POST /openapi/getdata.aspx")) {
                order += 'O';
            } else if (log[i].find("/Quorlin/getflow.asp") != std::string::npos) {
                order += 'Q';
            }
        }
        EXPECT_EQ(std::count(order.begin(), order.end(), 'O'), 5) << order;
        if (parallel == 4) {
            EXPECT_EQ(order.rfind("OOOO", 0), 0u) << order;
        }
        // 100000 units, one spent by the category download and one by each offer.
        EXPECT_EQ(list.flows.back(), "当月淘宝API剩余流量:99994");
    }
}

} // namespace
} // namespace quorlin
