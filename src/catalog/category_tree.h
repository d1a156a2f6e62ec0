#pragma once

// The downloaded Taobao category tree (TB_Itemcats) as the mapping window offers it: the leaf
// categories with their paths, and whether a mapping's Taobao name leads anywhere. A product's
// category is found by a leaf whose name holds the mapped name; a name that no leaf holds makes
// every offer of the mapping go out with cid 0.

#include "store/database.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorlin {

struct CategoryLeaf {
    std::string name; // the leaf's own name, as the mapping stores it
    std::string path; // the names from the top category down to the leaf, joined by " / "
};

// Every leaf category, in tree order (each level by sort order). A cid is visited once, so a loop
// in the parents cannot hold the walk; a leaf cut off from the top is listed by its name alone.
std::vector<CategoryLeaf> categoryLeaves(const Database& db);

enum class MappingTarget { Found, NotInTree, TreeEmpty };

// Whether the automatic match finds a leaf for the name (the name trimmed; an empty name is Found,
// as a mapping without a Taobao name asks for nothing).
MappingTarget checkMappingTarget(const Database& db, const std::string& target);

// 淘宝类目中没有 "女士T恤"
std::string missingCategoryMessage(const std::string& target);
// The question when no tree is downloaded yet: the name cannot be checked.
std::string uncheckedCategoryQuestion(const std::string& target);
// The mapping window's status line: the count, and how many name no category of the tree.
std::string mappingStatusText(std::size_t count, std::size_t missing);

} // namespace quorlin
