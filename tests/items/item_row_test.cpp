#include "items/item_row.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

// What the list shows of a watch's remark: only a downloaded row carries the mark, and the
// findings come apart at "; " whatever colons the time holds.
TEST(ItemRow, WatchRemarksAreReadBack) {
    const struct {
        ItemState state;
        const char* remark;
        const char* caption;
        std::vector<std::string> findings;
    } cases[] = {
        {ItemState::Downloaded,
         "有变动-2024:05:01 12:30:00:价格 25.00→27.00; 白色/M 库存 50→0",
         "有变动",
         {"价格 25.00→27.00", "白色/M 库存 50→0"}},
        {ItemState::Downloaded,
         "已下架-2024:05:01 12:30:00:宝贝不存在或已下架",
         "已下架",
         {"宝贝不存在或已下架"}},
        {ItemState::Downloaded, "无变动-2024:05:01 12:30:00", "已下载", {}},
        {ItemState::Downloaded, "完成-2024:05:01 12:30:00:产品类别:T恤", "已下载", {}},
        {ItemState::NotDownloaded, "有变动-2024:05:01 12:30:00:价格 1→2", "未下载", {"价格 1→2"}},
        {ItemState::Downloaded, "有变动-", "有变动", {}},
    };
    for (const auto& c : cases) {
        ItemRow row;
        row.state = c.state;
        row.remark = c.remark;
        EXPECT_STREQ(shownStateCaption(row), c.caption) << c.remark;
        EXPECT_EQ(watchFindings(row.remark), c.findings) << c.remark;
    }
    EXPECT_EQ(watchCountsText(0, 0), "");
    EXPECT_EQ(watchCountsText(3, 0), "有变动 3 项");
    EXPECT_EQ(watchCountsText(0, 1), "已下架 1 项");
    EXPECT_EQ(watchCountsText(3, 1), "有变动 3 项  ,  已下架 1 项");
}

} // namespace
} // namespace quorlin
