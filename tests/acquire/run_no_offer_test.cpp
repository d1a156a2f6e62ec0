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
    EXPECT_EQ(result.question,
              "完成下载并生成数据包.现在是否要打开文件位置?\r\n其中 1 个宝贝没有找到宝贝数据,已跳过.");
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

TEST(RunNoOfferTest, AnUnparsableReplyEndsTheRunWithoutARowAndALaterRunGoesOn) {
    NoOfferData data;
    RunFixture f(data.options());
    ListObserver list;
    list.rows = f.listed({"520381707", "900000001", "520381708"});
    DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    const RunResult first = f.run(settings, list);

    EXPECT_EQ(first.end, RunEnd::Failed);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_THAT(list.errors[0], StartsWith("下载失败.\r\n错误原因: [json.exception.parse_error"));
    const std::int64_t bad = list.rows[1].row.uniqid;
    EXPECT_EQ(f.stored(bad).isDownload, 0);
    EXPECT_EQ(records(f).size(), 1u);

    // The user leaves the bad offer out; the next run appends the good one.
    list.rows[1].checked = false;
    const RunResult second = f.run(settings, list);
    EXPECT_EQ(second.end, RunEnd::Completed);
    const auto rows = records(f);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][36], "520381708");
    EXPECT_EQ(f.stored(list.rows[2].row.uniqid).isDownload, 1);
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
