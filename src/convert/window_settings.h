#pragma once

// The main window's settings: read when it is created (keys 501, 500 and 504 to 506) and
// written, all of them, whenever it closes; 504 to 506 also when it goes to the tray.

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

// Keys 504 to 506 as stored; empty texts when never stored. Whoever shows them checks them.
struct WindowLayoutTexts {
    std::string geometry;     // the window's size, place and maximised state, base64
    std::string columnWidths; // "80,300,360,60,60,1,119"
    std::string sortOrder;    // "3,desc", or empty when the list keeps its own order
};

WindowLayoutTexts loadWindowLayout(const Database& db);
// Writes 504 to 506, creating the rows that are missing.
void storeWindowLayout(const Database& db, const WindowLayoutTexts& layout);

} // namespace quorlin
