#include "items/item_sort.h"

#include "base/text_utils.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>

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

namespace {

// The text a column shows, for columns 1 to 6; empty for the others.
std::string_view columnText(const ItemRow& row, int column) {
    switch (column) {
    case 1:
        return row.detailUrl;
    case 2:
        return row.title;
    case 3:
        return row.saleNum;
    case 4:
        return row.salePrice;
    case 5:
        return row.numIid;
    case 6:
        return row.remark;
    default:
        return {};
    }
}

// A whole number of up to ten digits, whose sort key is the number padded; nullopt for any other
// text.
std::optional<std::uint64_t> wholeNumber(std::string_view value) {
    if (value.empty() || value.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
}

// Sorts (key, position) pairs by key, equal keys in their positions' order, and puts the rows
// in that order. Only pointers move: at a million rows moving the rows themselves cost more than
// the comparisons.
template <typename Key>
void sortByKeys(std::vector<ItemRow*>& order, std::vector<std::pair<Key, std::size_t>>& keyed,
                bool ascending) {
    if (ascending) {
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
        });
    } else {
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return b.first < a.first || (!(a.first < b.first) && a.second < b.second);
        });
    }
    std::vector<ItemRow*> sorted;
    sorted.reserve(order.size());
    for (const auto& entry : keyed) {
        sorted.push_back(order[entry.second]);
    }
    order = std::move(sorted);
}

} // namespace

void sortItemOrder(std::vector<ItemRow*>& order, int column, bool ascending) {
    // A column of whole numbers only (the sales, usually) sorts by the numbers themselves: the
    // same order as their padded keys, and comparing integers costs far less than comparing texts.
    if (column >= 1 && column <= 6) {
        std::vector<std::pair<std::uint64_t, std::size_t>> numbers;
        numbers.reserve(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto number = wholeNumber(columnText(*order[i], column));
            if (!number) {
                break;
            }
            numbers.emplace_back(*number, i);
        }
        if (numbers.size() == order.size()) {
            sortByKeys(order, numbers, ascending);
            return;
        }
    }
    // One key per row, sorted together with the row's position: the comparisons then touch only
    // the keys, which sit side by side in memory.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ItemRow& row = *order[i];
        keyed.emplace_back(column == 0                  ? sortKey(itemStateCaption(row.state))
                           : column >= 1 && column <= 6 ? sortKey(columnText(row, column))
                                                        : sortKey(itemSortValue(row, column)),
                           i);
    }
    sortByKeys(order, keyed, ascending);
}

} // namespace quorlin
