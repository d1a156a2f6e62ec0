#pragma once

// The main window's settings: read when it is created (keys 501, 500, 507 and 504 to 506) and
// written, all of them, whenever it closes; 504 to 506 also when it goes to the tray.

#include "convert/package_writer.h"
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

// The stored package path of the kind, trimmed: key 500 for the Taobao package; key 507 for the
// Alibaba package, or key 500 when 507 is empty or missing. What the window starts with for each
// kind, and where the command line's download writes without --out.
std::string storedPackagePath(const Database& db, PackageKind kind);

// Writes 500 (the Taobao package's path), 507 (the Alibaba package's, created when missing; empty
// when it is the same as the Taobao one), 501 ("1"/"0") and 502 (preferred category); the other
// missing rows are not created.
void storeWindowSettings(const Database& db, const std::string& taobaoPackage,
                         const std::string& alibabaPackage, bool clearLinks,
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
