#pragma once

// The engine's own integrity checks, with their real findings: the full one behind
// "检查数据库...", and the quick one that refuses a damaged database when the window or a
// command-line command opens it (a damaged page would otherwise show as an empty list, which
// looks like lost data).

#include "store/database.h"

#include <string>
#include <vector>

namespace quorlin {

// The problems found by PRAGMA integrity_check and PRAGMA cipher_integrity_check (page
// authentication of the encrypted file); empty when the database is sound. Throws DbError when
// the checks cannot run at all.
std::vector<std::string> checkDatabaseIntegrity(const Database& db, int maxProblems = 100);

// PRAGMA quick_check: reads every page (and so authenticates it), without the index-content
// comparison of the full check. Throws DbError (SQLITE_CORRUPT) carrying the engine's reason,
// the file and what to do when a page is damaged; changes nothing in the file.
void refuseDamagedDatabase(const Database& db);

} // namespace quorlin
