#pragma once

// One row of the item table TB_URL as the list shows it: every text already trimmed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The partition number of groups and item rows; the program uses a single partition.
inline constexpr int ListTag = 0;

// The row's state image index and caption.
enum class ItemState : std::uint8_t { NotDownloaded = 0, Downloaded = 1, Downloading = 2 };

// "未下载", "已下载" or "下载中".
const char* itemStateCaption(ItemState state);

// What the last watch found on a downloaded row, read from its remark: such a row still counts as
// downloaded (its package row is written), but the list shows it apart.
enum class WatchMark : std::uint8_t { None, Changed, TakenDown };

// The remark leads a watch writes: "有变动-<time>:<changes>", "已下架-<time>:<reason>".
inline constexpr std::string_view kChangedRemarkLead = "有变动-";
inline constexpr std::string_view kTakenDownRemarkLead = "已下架-";

struct ItemRow;

WatchMark watchMark(const ItemRow& row);
// "有变动", "已下架", or the state's caption.
const char* shownStateCaption(const ItemRow& row);
// The watch's findings in a remark, one a line ("价格 25.00→27.00", "白色/M 库存 50→0"); empty
// for a remark no watch wrote.
std::vector<std::string> watchFindings(const std::string& remark);

// "有变动 3 项  ,  已下架 1 项" (the parts that are not 0); empty when nothing was found.
std::string watchCountsText(int changed, int takenDown);

struct ItemRow {
    std::int64_t uniqid = 0;
    std::string detailUrl; // sub-item 0
    std::string title;     // sub-item 1
    std::string saleNum;   // sub-item 2
    std::string salePrice; // sub-item 3
    std::string numIid;    // sub-item 4: the offer number cut from the address
    std::string remark;    // sub-item 5
    ItemState state = ItemState::NotDownloaded;
    bool checked = false;
    // The mark as the table holds it (as loaded, or as last stored): storing the marks writes
    // only the rows whose mark differs.
    bool storedChecked = false;

    // Sub-items 0 to 6 in the list's fixed order (6 is the key as text).
    std::string subItem(int index) const;
};

} // namespace quorlin
