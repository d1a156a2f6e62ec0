#pragma once

// A small downloaded category tree: two top categories that both hold a leaf named T恤, so a
// name alone does not say where a leaf is.

#include "store/database.h"

#include <cstdint>
#include <string>

namespace quorlin::test {

struct TreeRow {
    std::int64_t cid;
    std::int64_t parent;
    const char* name;
    bool isParent;
    int level;
    int sort;
};

inline constexpr TreeRow kSmallTree[] = {
    {16, 0, "女装/女士精品", true, 1, 1},    {30, 0, "男装", true, 1, 2},
    {50000671, 16, "T恤", false, 2, 1},      {162104, 16, "毛针织衫", true, 2, 2},
    {50000697, 162104, "毛衣", false, 3, 1}, {50000436, 30, "T恤", false, 2, 1},
    {50010167, 30, "牛仔裤", false, 2, 2},
};

inline void storeSmallTree(const Database& db) {
    Statement insert = db.prepare("insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,"
                                  "status,sort_order) values(?,?,?,?,?,1,?)");
    for (const TreeRow& row : kSmallTree) {
        insert.reset();
        insert.bind(1, row.cid)
            .bind(2, row.parent)
            .bind(3, std::string(row.name))
            .bind(4, std::int64_t{row.isParent ? 1 : 0})
            .bind(5, std::int64_t{row.level})
            .bind(6, std::int64_t{row.sort});
        insert.run();
    }
}

} // namespace quorlin::test
