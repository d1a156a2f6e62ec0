#include "items/item_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// The rows in the order the sort gives them.
std::vector<ItemRow> sorted(std::vector<ItemRow>& rows, int column, bool ascending) {
    std::vector<ItemRow*> order;
    for (ItemRow& row : rows) {
        order.push_back(&row);
    }
    sortItemOrder(order, column, ascending);
    std::vector<ItemRow> result;
    for (const ItemRow* row : order) {
        result.push_back(*row);
    }
    return result;
}

TEST(ItemSortTest, SortKeys) {
    struct Case {
        const char* value;
        const char* key;
    };
    const Case cases[] = {
        {"12", "0000000012"},
        {"0", "0000000000"},
        {"007", "0000000007"},
        {"2.5", "0000000002"},  // half to even, down
        {"3.5", "0000000004"},  // half to even, up
        {"3.50", "0000000004"}, // trailing zeros are still a half
        {"2.51", "0000000003"},
        {"2.49", "0000000002"},
        {"99.9", "0000000100"},
        {"12345678901", "12345678901"}, // at least 10 digits, never cut
        {"ABC-Def", "abc-def"},
        {"1e5", "1e5"},
        {".5", ".5"},
        {"未下载", "未下载"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sortKey(c.value), c.key) << c.value;
    }
}

TEST(ItemSortTest, SortsNumbersByValueAndTextsWithoutCase) {
    std::vector<ItemRow> rows(5);
    const char* sales[] = {"9", "100", "10", "2.5", "3"};
    const char* titles[] = {"b", "A", "c", "B", "a"};
    for (int i = 0; i < 5; ++i) {
        rows[i].uniqid = i;
        rows[i].saleNum = sales[i];
        rows[i].title = titles[i];
    }
    rows = sorted(rows, 3, false); // column 3 "总销量" shows sub-item 2
    std::vector<std::string> order;
    for (const ItemRow& r : rows) {
        order.push_back(r.saleNum);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"100", "10", "9", "3", "2.5"}));

    rows = sorted(rows, 2, true);
    std::string joined;
    for (const ItemRow& r : rows) {
        joined += r.title;
    }
    EXPECT_EQ(joined, "AabBc") << "equal values keep the order the sales sort gave them";

    rows[0].state = ItemState::Downloaded;
    rows = sorted(rows, 0, true);
    EXPECT_EQ(rows.front().state, ItemState::Downloaded) << "已 (U+5DF2) comes before 未 (U+672A)";
}

// A column of whole numbers only sorts by value too, as their padded keys order them: leading
// zeros, ten digits and numbers beyond 32 bits included.
TEST(ItemSortTest, WholeNumbersOnlySortAsTheirKeys) {
    const std::vector<std::string> sales = {"9", "100", "010", "0", "4294967296", "9999999999", "11"};
    for (const bool ascending : {true, false}) {
        std::vector<ItemRow> rows(sales.size());
        for (std::size_t i = 0; i < sales.size(); ++i) {
            rows[i].saleNum = sales[i];
        }
        rows = sorted(rows, 3, ascending);
        std::vector<std::string> keys;
        for (const ItemRow& r : rows) {
            keys.push_back(sortKey(r.saleNum));
        }
        EXPECT_TRUE(ascending ? std::is_sorted(keys.begin(), keys.end())
                              : std::is_sorted(keys.rbegin(), keys.rend()))
            << (ascending ? "ascending" : "descending");
        EXPECT_EQ(rows.front().saleNum, ascending ? "0" : "9999999999");
    }
}

} // namespace
} // namespace quorlin
