/*
 * Turns a row's state and fields into display text by plain switches, with a fallback text for
 * values they do not list.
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
        // Leaving the switch lets a value outside the enum share this caption.
        break;
    }
    return "未下载";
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
    default:
        return {};
    }
}

} // namespace quorlin
