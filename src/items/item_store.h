#pragma once

// Statements of the item list on TB_URL: the filtered load, the totals, the stored check marks,
// delete and move. Every value is a bound parameter; the list query keeps the database's own row
// order (no ordering clause).

#include "items/item_row.h"
#include "store/database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// Failed: rows that the last run to take them skipped or stopped (their remark begins "失败-").
// Changed and TakenDown: rows a watch of the copied offers marked (their remarks begin "有变动-"
// and "已下架-").
enum class ItemStatusFilter { All, Downloaded, NotDownloaded, Failed, Changed, TakenDown };

// The texts of the status drop-down: "全部", "已下载", "未下载", "失败", "有变动", "已下架";
// anything else means all.
ItemStatusFilter itemStatusFilterFromText(std::string_view text);

struct ItemFilter {
    // Checked group names; none means every group that exists.
    std::vector<std::string> groups;
    // Matched anywhere in the address or the title, not trimmed; LIKE wildcards keep their meaning.
    std::string keyword;
    ItemStatusFilter status = ItemStatusFilter::All;
};

// The list statement for the filter, with one placeholder per group name, then the partition,
// then the keyword twice, then the remark pattern of the 失败, 有变动 or 已下架 filter.
std::string itemListSql(const ItemFilter& filter);

// The filtered list, read row by row from one statement.
class ItemListQuery {
  public:
    ItemListQuery(const Database& db, const ItemFilter& filter);
    // Number of rows the query yields (one count statement with the same conditions).
    std::int64_t count() const;
    // The next row, texts trimmed, every field of `row` written (the list reuses the rows of an
    // earlier load); false at the end.
    bool next(ItemRow& row);

  private:
    const Database& m_db;
    ItemFilter m_filter;
    Statement m_stmt;
};

std::vector<ItemRow> loadItemRows(const Database& db, const ItemFilter& filter);

// Rows of the partition, whatever the filters and whether their group still exists.
std::int64_t countRows(const Database& db);

// Stores the check marks of the listed rows: bcheck=1 for the first list, 0 for the second.
// Rows in neither list keep their mark. One transaction.
void saveCheckMarks(const Database& db, const std::vector<std::int64_t>& checkedIds,
                    const std::vector<std::int64_t>& uncheckedIds);

// Deletes the rows; one transaction.
void deleteItems(const Database& db, const std::vector<std::int64_t>& ids);

// Puts the rows into the group; one transaction.
void moveItemsToGroup(const Database& db, std::int64_t groupId, const std::vector<std::int64_t>& ids);

// Sets the stored check mark of every row of the partition.
void checkAllItems(const Database& db, bool checked);

// Checks every row of the named groups (other rows keep their mark). Returns the rows changed.
int checkGroupItems(const Database& db, const std::string& groupName);

} // namespace quorlin
