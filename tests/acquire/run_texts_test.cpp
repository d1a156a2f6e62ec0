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

} // namespace
} // namespace quorlin
