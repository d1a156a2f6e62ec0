/*
 * Lists the top-level categories in sort order, then looks for the one the settings prefer.
 */
#include "catalog/top_categories.h"

#include "base/text_utils.h"
#include "store/settings.h"

#include <algorithm>
#include <cctype>

namespace quorlin {

TopCategoryChoice loadTopCategories(const Database& db) {
    TopCategoryChoice choice;
    Statement rows = db.prepare("select cid,name from tb_itemcats where parent_cid=0 order by sort_order");
    while (rows.step()) {
        choice.entries.push_back({rows.text(0), rows.text(1)});
    }
    const std::string wanted = trimBlanks(readParameter(db, ParamKey::PreferredCategory));
    for (std::size_t i = 0; i < choice.entries.size(); ++i) {
        // The first match wins: names A, B, B with the setting " b " give 1. Without a match
        // selected stays -1.
        if (equalsIgnoringAsciiCase(choice.entries[i].name, wanted)) {
            choice.selected = static_cast<int>(i);
            break;
        }
    }
    return choice;
}

} // namespace quorlin
