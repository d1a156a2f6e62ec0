#pragma once

// Where the program keeps its data, and the opening of its database: created with every table
// when missing, upgraded when older, never recreated when it cannot be opened.

#include "store/database.h"

#include <filesystem>
#include <string>

namespace quorlin {

// The data folder: $QUORLIN2_HOME when set; else the program's own folder when it is writable
// (the portable layout); else the per-user data folder (~/.local/share/Quorlin2 on Linux,
// %APPDATA%\Quorlin2 on Windows). programDir is the folder of the running program file.
std::filesystem::path dataFolder(const std::filesystem::path& programDir);

// <data folder>/TBData/TBDataQRL2.db
std::filesystem::path databaseFile(const std::filesystem::path& dataFolder);

// Opens the program's database with the password; creates the file with all tables and the
// required settings rows when it does not exist (made whole beside its place and renamed into it:
// the caller holds the folder's key lock), and gives them to a file without a single table; adds the upgrade
// columns of TB_URL and the download run's tables when missing. Throws DbError with SQLite's message on a
// wrong password or a damaged file, and leaves such a file as it was.
Database openProgramDatabase(const std::filesystem::path& dataFolder, const std::string& password);

} // namespace quorlin
