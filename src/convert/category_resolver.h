#pragma once

// Which Taobao category an offer goes into: the marketplace's product category (and gender) is
// mapped through tb_mapping to a Taobao category name, and the leaf categories of TB_Itemcats
// whose name contains it are candidates; the preferred top-level category breaks ties.

#include "store/database.h"

#include <string>

namespace quorlin {

struct ResolvedCategory {
    std::string cid;     // "0" when no leaf matches
    std::string caption; // product category, or product category + "->" + mapped name
};

class CategoryResolver {
  public:
    explicit CategoryResolver(const Database& db) : m_db(db) {}

    // Throws DbError when a query fails.
    ResolvedCategory resolve(const std::string& productCategory, const std::string& gender,
                             const std::string& preferredTopCid) const;

    // The cid of the top-level ancestor of cid. A cid without a row is its own answer. The climb
    // stops at a cid met before (a damaged table with a loop), answering that cid.
    std::string parentCategoryId(const std::string& cid) const;

  private:
    const Database& m_db;
};

} // namespace quorlin
