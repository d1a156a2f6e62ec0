#pragma once

// The entries of the preferred-category drop-down: the top level of the local category tree.

#include "store/database.h"

#include <string>
#include <vector>

namespace quorlin {

struct TopCategory {
    std::string cid;
    std::string name;
};

struct TopCategoryChoice {
    std::vector<TopCategory> entries; // in sort_order
    int selected = -1;                // the entry named by key 502, -1 when none
};

// Reads the top-level categories and picks the one whose name equals the trimmed value of key 502,
// letter case ignored.
TopCategoryChoice loadTopCategories(const Database& db);

} // namespace quorlin
