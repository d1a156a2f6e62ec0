#pragma once

// The list's column sort: number texts compare by their value rounded to a whole number (halves
// to the even neighbour) and written with at least 10 digits; everything else compares by code
// value with the letters a-z folded to lower case. Keys are made once per sort.

#include "items/item_row.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// The value of a row for column c: the caption for column 0, else sub-item c - 1.
std::string itemSortValue(const ItemRow& row, int column);

// The comparison key of one value.
std::string sortKey(std::string_view value);

// Reorders rows, given in their current order, by the column; rows with equal values keep their
// order. Every row gets its key once.
void sortItemOrder(std::vector<ItemRow*>& order, int column, bool ascending);

} // namespace quorlin
