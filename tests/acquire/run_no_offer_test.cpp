#include "acquire/run_texts.h"
#include "run_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The demo set with two replies that hold no usable offer. The service puts an offer file
// between "toReturn":[ and ]: a broken one makes the reply unparsable; the second closes the
// array and adds a later "result" without "toReturn", which the reader takes (the last of two
// equal names counts).
struct NoOfferData {
    test::TempDir dir;
    NoOfferData() {
        fs::copy(test::demoDataDir(), dir.path(), fs::copy_options::recursive);
        std::ofstream(dir / "offers" / "900000001.json") << R"({"subject":"坏的数据","details":)";
        std::ofstream(dir / "offers" / "900000002.json") << R"(]},"result":{"success":false,"total":0,"z":[)";
        // Nested without end; a second broken one; half an emoji; a stray byte.
        std::ofstream(dir / "offers" / "900000003.json")
            << R"({"offerId":"900000003","subject":"深","skuArray":)" << std::string(40000, '[')
            << std::string(40000, ']') << "}";
        std::ofstream(dir / "offers" / "900000004.json") << R"({"subject":"坏的数据",)";
        std::ofstream(dir / "offers" / "900000007.json") << R"({"subject":)";
        std::ofstream(dir / "offers" / "900000005.json")
            << R"({"offerId":"900000005","subject":"半个\ud83d表情"})";
        std::ofstream(dir / "offers" / "900000006.json")
            << "{\"offerId\":\"900000006\",\"subject\":\"坏\xFF字节\"}";
    }
    test::ServiceOptions options() const {
        test::ServiceOptions o;
        o.dataDir = dir.path();
        return o;
    }
};

std::vector<std::vector<std::string>> records(const RunFixture& f) {
    const nlohmann::json lines = test::readPackage(f.package());
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        rows.push_back(lines[i].get<std::vector<std::string>>());
    }
    return rows;
}

TEST(RunNoOfferTest, AReplyWithoutAnOfferIsSkippedAndTheRunGoesOn) {
    NoOfferData data;
    RunFixture f(data.options());
    ListObserver list;
    list.rows = f.listed({"900000002", "520381707"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

    ASSERT_EQ(result.end, RunEnd::Completed);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.question, "完成下载并生成数据包.现在是否要打开文件位置?\r\n已写入 1 个宝贝.\r\n已跳过 1 "
                               "个宝贝(没有找到宝贝数据 1).");
    EXPECT_TRUE(list.errors.empty());

    const std::int64_t skipped = list.rows[0].row.uniqid;
    const test::StoredRow row = f.stored(skipped);
    EXPECT_EQ(row.isDownload, 0);
    EXPECT_TRUE(std::regex_match(row.remark,
                                 std::regex(R"(失败-\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2}:没有找到宝贝数据)")))
        << row.remark;
    EXPECT_FALSE(list.checked(skipped));
    EXPECT_EQ(list.find(skipped).state, ItemState::NotDownloaded);
    EXPECT_EQ(list.find(skipped).remarks.back(), row.remark);

    const auto rows = records(f);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][36], "520381707");
}

// An unreadable reply (broken JSON, nesting without end) makes no row, like an offer without
// data: the row says so, is unchecked (also in the table), and the run goes on. Replies whose
// text alone is at fault (half an emoji, a stray byte) are converted.
TEST(RunNoOfferTest, AnUnreadableReplyIsSkippedAndTheRunGoesOn) {
    NoOfferData data;
    RunFixture f(data.options());
    ListObserver list;
    list.rows = f.listed({"520381707", "900000001", "900000005", "900000003", "900000006", "520381708"});
    DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    const RunResult result = f.run(settings, list);

    ASSERT_EQ(result.end, RunEnd::Completed);
    EXPECT_TRUE(list.errors.empty()) << list.errors.front();
    EXPECT_EQ(result.written, 4);
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.unreadable, 2);
    EXPECT_EQ(result.question,
              "完成下载并生成数据包.现在是否要打开文件位置?\r\n已写入 4 个宝贝.\r\n其中 2 "
              "个宝贝未匹配淘宝类目.\r\n其中 2 个宝贝无价格.\r\n已跳过 2 个宝贝(宝贝数据无法读取 2).");
    for (const std::size_t bad : {1u, 3u}) {
        const std::int64_t id = list.rows[bad].row.uniqid;
        const test::StoredRow row = f.stored(id);
        EXPECT_EQ(row.isDownload, 0);
        EXPECT_EQ(row.bcheck, 0);
        EXPECT_TRUE(std::regex_match(
            row.remark, std::regex(R"(失败-\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2}:宝贝数据无法读取)")))
            << row.remark;
        EXPECT_FALSE(list.checked(id));
        EXPECT_EQ(list.find(id).state, ItemState::NotDownloaded);
    }
    const auto rows = records(f);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][0], "半个\xEF\xBF\xBD表情");
    EXPECT_EQ(rows[2][0], "坏\xEF\xBF\xBD字节");

    // The next run has nothing left to stop on.
    const RunResult again = f.run(settings, list);
    EXPECT_EQ(again.end, RunEnd::Completed);
    EXPECT_EQ(again.written, 0);
}

// Three unreadable replies one after the other: the service is at fault, not an offer. The run
// ends with a reason in Chinese; the rows before stay skipped, the rest stays checked.
TEST(RunNoOfferTest, ThreeUnreadableRepliesInARowEndTheRun) {
    NoOfferData data;
    RunFixture f(data.options());
    ListObserver list;
    list.rows = f.listed({"900000001", "520381707", "900000003", "900000004", "900000007", "520381708"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);

    EXPECT_EQ(result.end, RunEnd::Failed);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_EQ(list.errors[0], std::string("下载失败.\r\n错误原因: ") + UnreadableRepliesReason);
    EXPECT_EQ(result.unreadable, 4);
    EXPECT_EQ(records(f).size(), 1u);
    EXPECT_TRUE(list.checked(list.rows[5].row.uniqid));
    EXPECT_FALSE(list.checked(list.rows[4].row.uniqid));
}

TEST(RunNoOfferTest, AColourWithoutValueIdAddsNoSkuAndTheNextOfferIsWritten) {
    RunFixture f;
    ListObserver list;
    // 雾霾蓝, the middle one of three colours, is unknown to Taobao.
    list.rows = f.listed({"520381709", "520381707"});
    const RunResult result = f.run(f.settings(PackageKind::Taobao, list), list);
    ASSERT_EQ(result.end, RunEnd::Completed);
    ASSERT_EQ(result.written, 2);

    const auto rows = records(f);
    ASSERT_EQ(rows.size(), 2u);
    const std::string skuProps = rows[0][30];
    std::vector<std::string> entries;
    std::set<std::string> properties;
    std::stringstream in(skuProps);
    // price:quantity::size;colour; per SKU
    for (std::string price, rest; std::getline(in, price, ':');) {
        std::string quantity, empty, size, colour;
        std::getline(in, quantity, ':');
        std::getline(in, empty, ':');
        std::getline(in, size, ';');
        std::getline(in, colour, ';');
        entries.push_back(size + ";" + colour);
        properties.insert(size + ";" + colour);
    }
    EXPECT_EQ(entries.size(), 6u) << skuProps; // two known colours x three sizes
    EXPECT_EQ(properties.size(), entries.size()) << "duplicate SKUs: " << skuProps;
    EXPECT_EQ(rows[1][36], "520381707");
}

} // namespace
} // namespace quorlin
