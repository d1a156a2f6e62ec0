#pragma once

// The tables of the program's database: created complete in a new file, and the upgrades an older
// file may need.

#include "store/database.h"

namespace quorlin {

// Creates every table, its indexes and the settings rows the program only ever updates
// (4, 10, 11, 500, 502, all empty). Runs inside the caller's transaction.
void createSchema(const Database& db);

// Adds SaleNum and SalePrice to TB_URL when a file from before those columns lacks them; existing
// rows get 0. Runs in its own transaction, and only when a column is missing.
void upgradeItemTable(const Database& db);

// Adds the download run's and the watch's tables (TB_JOURNAL, TB_REPLY_CACHE, TB_COPIED, TB_WATCH,
// TB_WATCHED) to a file from before them, empty, and the kept replies' source columns.
void upgradeRunTables(const Database& db);

} // namespace quorlin
