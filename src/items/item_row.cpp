/*
 * Turns a row's state and remark into the texts the list shows. The remark's lead marks what a
 * watch found: watchMark reads it only for downloaded rows, while watchFindings goes by the remark
 * alone. The status filter's patterns in the item store spell the same leads separately, so both
 * must change together.
 */
#include "items/item_row.h"

namespace quorlin {

const char* itemStateCaption(ItemState state) {
    switch (state) {
    case ItemState::Downloaded:
        return "已下载";
    case ItemState::Downloading:
        return "下载中";
    case ItemState::NotDownloaded:
        break;
    }
    // Also reached by a value outside the enum.
    return "未下载";
}

WatchMark watchMark(const ItemRow& row) {
    if (row.state != ItemState::Downloaded) {
        return WatchMark::None;
    }
    if (row.remark.starts_with(kChangedRemarkLead)) {
        return WatchMark::Changed;
    }
    if (row.remark.starts_with(kTakenDownRemarkLead)) {
        return WatchMark::TakenDown;
    }
    return WatchMark::None;
}

const char* shownStateCaption(const ItemRow& row) {
    switch (watchMark(row)) {
    case WatchMark::Changed:
        return "有变动";
    case WatchMark::TakenDown:
        return "已下架";
    case WatchMark::None:
        break;
    }
    return itemStateCaption(row.state);
}

std::vector<std::string> watchFindings(const std::string& remark) {
    std::string_view rest = remark;
    if (rest.starts_with(kChangedRemarkLead)) {
        rest.remove_prefix(kChangedRemarkLead.size());
    } else if (rest.starts_with(kTakenDownRemarkLead)) {
        rest.remove_prefix(kTakenDownRemarkLead.size());
    } else {
        return {};
    }
    // The time has a fixed width ("2024:05:01 12:30:00") and holds colons itself.
    constexpr std::size_t kTimeWidth = 19;
    // In "2024:05:01 12:30:00:价格 25.00→27.00" the colon at index 19 ends the time, so 20
    // characters go. Without that colon the text stays whole.
    if (rest.size() > kTimeWidth && rest[kTimeWidth] == ':') {
        rest.remove_prefix(kTimeWidth + 1);
    }
    std::vector<std::string> findings;
    while (!rest.empty()) {
        const std::size_t gap = rest.find("; ");
        // An empty piece is skipped; without a further separator, substr takes all that is left.
        if (gap != 0) {
            findings.emplace_back(rest.substr(0, gap));
        }
        if (gap == std::string_view::npos) {
            break;
        }
        // The break above must come first, because npos + 2 would wrap round to 1.
        rest.remove_prefix(gap + 2);
    }
    return findings;
}

std::string watchCountsText(int changed, int takenDown) {
    std::string text;
    if (changed > 0) {
        text = "有变动 " + std::to_string(changed) + " 项";
    }
    if (takenDown > 0) {
        // The separator needs a part before it: counts 0 and 1 give just "已下架 1 项".
        text += (text.empty() ? "" : "  ,  ") + std::string("已下架 ") + std::to_string(takenDown) + " 项";
    }
    return text;
}

std::string ItemRow::subItem(int index) const {
    switch (index) {
    case 0:
        return detailUrl;
    case 1:
        return title;
    case 2:
        return saleNum;
    case 3:
        return salePrice;
    case 4:
        return numIid;
    case 5:
        return remark;
    case 6:
        return std::to_string(uniqid);
    // Any index outside 0 to 6, negative ones included, gives an empty text.
    default:
        return {};
    }
}

} // namespace quorlin
