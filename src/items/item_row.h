#pragma once

// One row of the item table TB_URL as the list shows it: every text already trimmed.

#include <cstdint>
#include <string>

namespace quorlin {

// The partition number of groups and item rows; the program uses a single partition.
inline constexpr int ListTag = 0;

// The row's state image index and caption.
enum class ItemState : std::uint8_t { NotDownloaded = 0, Downloaded = 1, Downloading = 2 };

// "未下载", "已下载" or "下载中".
const char* itemStateCaption(ItemState state);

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
