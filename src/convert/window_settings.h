#pragma once

// The main window's settings: read when it is created (keys 501 and 500) and written, all
// three (500, 501, 502), whenever it closes.

#include "store/database.h"

#include <ctime>
#include <filesystem>
#include <string>

namespace quorlin {

// Key 501: true when its value is exactly "1". A missing row is created with "1".
bool loadClearLinkOption(const Database& db);

// Key 500, trimmed. Set: its folder is created when missing (one level, a failure ignored).
// Empty: the default path, stored in key 500 at once so that it survives a crash.
std::string loadSaveLocation(const Database& db, const std::filesystem::path& programDir);

// Writes 500 (save location), 501 ("1"/"0") and 502 (preferred category); missing rows are not
// created.
void storeWindowSettings(const Database& db, const std::string& saveLocation, bool clearLinks,
                         const std::string& preferredCategory);

} // namespace quorlin
