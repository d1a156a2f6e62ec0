#include "acquire/run_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

namespace quorlin {
namespace {

using std::chrono::milliseconds;

// The time left is the pace of the offers done so far times the offers still to do, rounded up
// to whole seconds; nothing is estimated before the first offer or after the last.
TEST(RunTexts, ProgressLineEstimatesTheRestFromThePaceSoFar) {
    const std::vector<std::tuple<int, int, milliseconds, std::string>> cases = {
        {0, 40, milliseconds(0), "0 / 40"},
        {3, 40, milliseconds(6486), "3 / 40,剩余约 1 分 20 秒"},
        {1, 2, milliseconds(1), "1 / 2,剩余约 1 秒"},
        {2, 3, milliseconds(118000), "2 / 3,剩余约 59 秒"},
        {1, 3, milliseconds(30000), "1 / 3,剩余约 1 分 0 秒"},
        {1, 100, milliseconds(37000), "1 / 100,剩余约 1 小时 1 分"},
        {40, 40, milliseconds(90000), "40 / 40"},
    };
    for (const auto& [done, total, elapsed, line] : cases) {
        EXPECT_EQ(progressLine(done, total, elapsed), line) << done << " of " << total;
    }
}

TEST(RunTexts, QuotaShortAndCancelledTexts) {
    EXPECT_EQ(quotaShortLine(12, 5), "勾选了 12 项,剩余次数只有 5。");
    EXPECT_EQ(runCancelledMessage(3), "已取消下载,本次已写入 3 个宝贝。");
}

// The remark's parts stand between single colons whatever is empty; the start question counts.
TEST(RunTexts, RemarkAndStartQuestionTexts) {
    const auto now = std::chrono::system_clock::now();
    const std::string time = remarkTime(now);
    const struct {
        std::string caption;
        bool noCategory;
        std::string expected;
    } cases[] = {
        {"", true, "完成-" + time + ":产品类别:无:未匹配淘宝类目"},
        {"  ", false, "完成-" + time + ":产品类别:无"},
        {"T恤->T恤", false, "完成-" + time + ":产品类别:T恤->T恤"},
    };
    for (const auto& c : cases) {
        const std::string remark = doneRemark(now, c.caption, 0, false, c.noCategory, false, false, {});
        EXPECT_EQ(remark, c.expected);
        EXPECT_EQ(remark.find("::"), std::string::npos) << remark;
    }
    EXPECT_EQ(startQuestion(PackageKind::Taobao, false, 13),
              "是否开始下载勾选的 13 个宝贝?-生成 [淘宝助理] 数据包");
    EXPECT_EQ(timeLeftText(12, 15, std::chrono::milliseconds(4000)), "剩余约 1 秒");
    EXPECT_EQ(timeLeftText(15, 15, std::chrono::milliseconds(4000)), "");
}

} // namespace
} // namespace quorlin
