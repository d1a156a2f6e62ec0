#include "items/item_sort.h"

#include "base/text_utils.h"

#include <algorithm>
#include <numeric>

namespace quorlin {

namespace {

// digits "+1" for a decimal text of digits only.
void incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// A number text rounded to a whole number, halves to the even neighbour, worked on the digits
// so that no value loses precision.
std::string roundHalfEven(std::string_view number) {
    const std::size_t point = number.find('.');
    std::string whole(number.substr(0, point));
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (!fraction.empty()) {
        const bool aboveHalf =
            fraction[0] > '5' ||
            (fraction[0] == '5' && fraction.find_first_not_of('0', 1) != std::string_view::npos);
        const bool exactlyHalf = fraction[0] == '5' && !aboveHalf;
        const bool odd = !whole.empty() && (whole.back() - '0') % 2 == 1;
        if (aboveHalf || (exactlyHalf && odd)) {
            incrementDigits(whole);
        }
    }
    const std::size_t firstNonZero = whole.find_first_not_of('0');
    return firstNonZero == std::string::npos ? std::string("0") : whole.substr(firstNonZero);
}

} // namespace

std::string itemSortValue(const ItemRow& row, int column) {
    return column == 0 ? std::string(itemStateCaption(row.state)) : row.subItem(column - 1);
}

std::string sortKey(std::string_view value) {
    // Whole numbers of up to ten digits (sales figures, mostly) need no rounding: padded as they
    // are, they read as the rounding below would make them, without its copies.
    if (!value.empty() && value.size() <= 10 &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::string digits(10 - value.size(), '0');
        digits += value;
        return digits;
    }
    if (isNumberText(value)) {
        std::string digits = roundHalfEven(value);
        if (digits.size() < 10) {
            digits.insert(0, 10 - digits.size(), '0');
        }
        return digits;
    }
    return lowerAscii(value);
}

void sortItemRows(std::vector<ItemRow>& rows, int column, bool ascending) {
    // One key per row, sorted together with the row's position: the comparisons then touch only
    // the keys, which sit side by side in memory.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ItemRow& row = rows[i];
        std::string_view value;
        std::string key;
        switch (column) {
        case 0:
            value = itemStateCaption(row.state);
            break;
        case 1:
            value = row.detailUrl;
            break;
        case 2:
            value = row.title;
            break;
        case 3:
            value = row.saleNum;
            break;
        case 4:
            value = row.salePrice;
            break;
        case 5:
            value = row.numIid;
            break;
        case 6:
            value = row.remark;
            break;
        default:
            key = sortKey(itemSortValue(row, column));
            break;
        }
        keyed.emplace_back(key.empty() ? sortKey(value) : std::move(key), i);
    }
    if (ascending) {
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    }
    // Rows move into place along the permutation's cycles: no second copy of the list is made
    // (at 100,000 rows that copy, not the comparisons, would cost most of the time).
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (placed[start]) {
            continue;
        }
        ItemRow held = std::move(rows[start]);
        std::size_t to = start;
        while (true) {
            placed[to] = true;
            const std::size_t from = keyed[to].second;
            if (from == start) {
                rows[to] = std::move(held);
                break;
            }
            rows[to] = std::move(rows[from]);
            to = from;
        }
    }
}

} // namespace quorlin
