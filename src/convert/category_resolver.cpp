/*
 * Turns a product category and gender into a leaf category id in two lookups. A row of tb_mapping
 * may replace the category by another name, and that name is then searched for inside the leaf
 * names of tb_itemcats. Each candidate is climbed to its root through parent_cid, and the first
 * one under the preferred root ends the search.
 */
#include "convert/category_resolver.h"

#include "base/text_utils.h"

#include <set>

namespace quorlin {

ResolvedCategory CategoryResolver::resolve(const std::string& productCategory, const std::string& gender,
                                           const std::string& preferredTopCid) const {
    ResolvedCategory result;
    result.caption = productCategory;
    std::string searchName = productCategory;

    Statement mapping = m_db.prepare("select tovalue from tb_mapping\n"
                                     "where FromValue01=?\n"
                                     "and FromValue02=?");
    mapping.bind(1, productCategory).bind(2, gender);
    if (mapping.step()) {
        searchName = trimBlanks(mapping.text(0));
        result.caption += "->" + searchName;
    }

    std::string cid;
    // A mapping to blanks leaves no name, and an empty pattern would match every leaf; cid then
    // becomes "0".
    if (!searchName.empty()) {
        // The name is matched as a part of the leaf name; like the mapping's own text, it is a
        // LIKE pattern, so % and _ in it keep their meaning there.
        Statement leaves =
            m_db.prepare("select cid from tb_itemcats where is_parent=0 and name like '%' || ? || '%'");
        leaves.bind(1, searchName);
        // When no candidate lies under preferredTopCid, cid keeps the last leaf read.
        while (leaves.step()) {
            cid = leaves.text(0);
            if (parentCategoryId(cid) == preferredTopCid) {
                break;
            }
        }
    }
    result.cid = cid.empty() ? "0" : cid;
    return result;
}

std::string CategoryResolver::parentCategoryId(const std::string& cid) const {
    Statement st = m_db.prepare("select cid,parent_cid,name from tb_itemcats where cid=?");
    std::set<std::string> seen;
    std::string current = cid;
    // insert reports false for a cid met before: with 5 under 7 and 7 under 5, the climb from 5
    // returns 5.
    while (seen.insert(current).second) {
        st.reset();
        st.bind(1, current);
        if (!st.step()) {
            return current;
        }
        const std::string parent = st.text(1);
        if (parent == "0") {
            return st.text(0);
        }
        current = parent;
    }
    return current;
}

} // namespace quorlin
