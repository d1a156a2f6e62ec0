#pragma once

// "检查数据库...": the engine's own integrity checks, with their real findings.

#include "store/database.h"

#include <string>
#include <vector>

namespace quorlin::app {

// The problems found by PRAGMA integrity_check and PRAGMA cipher_integrity_check (page
// authentication of the encrypted file); empty when the database is sound. Throws DbError when
// the checks cannot run at all.
std::vector<std::string> checkDatabaseIntegrity(const Database& db, int maxProblems = 100);

} // namespace quorlin::app
