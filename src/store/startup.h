#pragma once

// Opening the program's database at start-up: the settings file, its hidden values, the data
// folder and the database, in that order. Every failure arrives as an exception whose message
// is meant for the start-up's "错误" box.

#include "base/hidden_values.h"
#include "store/database.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorlin {

struct OpenedProgram {
    HiddenValues hidden;              // the tips address for the status line; the password is wiped
    std::filesystem::path dataFolder; // where TBData lives
    Database database;
    std::vector<std::string> notes; // for the diagnostic box: rights narrowed, database re-keyed
};

// programDir is the folder of the running program file. Throws SettingsFileError when the
// settings file is missing or unusable, DbError (SQLite's message, or ours led by Chinese when the
// folder's key does not open it) when the database cannot be opened; an existing database file is
// never recreated or changed by a failed open. The data folder is narrowed to its owner first,
// and the database opened with the folder's own key (see store/database_key.h).
OpenedProgram openDatabaseForProgram(const std::filesystem::path& programDir);

} // namespace quorlin
