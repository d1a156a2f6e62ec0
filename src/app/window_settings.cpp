/*
 * Reads and writes the window's saved options in the database and makes up a default path for the
 * data package when none is stored. loadSaveLocation prefers the stored path; otherwise it builds
 * one from the default folder and the current minute and stores it, so later loads return the same
 * path.
 */
#include "app/window_settings.h"

#include "base/environment.h"
#include "base/text_utils.h"
#include "store/settings.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quorlin::app {

namespace {

// Errors are ignored and a missing parent is not created, so the folder may still be absent
// afterwards.
void createOneLevel(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
}

} // namespace

// A missing option is written as "1" and counts as on; once stored, any value other than "1" means
// off.
bool loadClearLinkOption(const Database& db) {
    if (!hasParameter(db, ParamKey::ClearLinks)) {
        insertParameter(db, ParamKey::ClearLinks, "1");
        return true;
    }
    return readParameter(db, ParamKey::ClearLinks) == "1";
}

std::filesystem::path defaultPackageFolder(const std::filesystem::path& programDir) {
#ifdef _WIN32
    // A program in D:\Tools gives D:\NVDownload\; the empty last part adds the closing separator.
    return programDir.root_name() / "\\" / "NVDownload" / "";
#else
    (void)programDir;
    const std::filesystem::path home = environmentPath("HOME");
    const std::filesystem::path base = home.empty() ? std::filesystem::current_path() : home;
    return base / "NVDownload" / "";
#endif
}

std::string defaultPackagePath(const std::filesystem::path& folder, const std::tm& localTime) {
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are written as 24 and 03. Two calls
    // within the same minute give the same name.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", localTime.tm_year % 100, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
    std::string path = utf8FromPath(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return path + "数据包_" + stamp + ".csv";
}

std::string freshDefaultPackagePath(const std::filesystem::path& programDir) {
    const auto folder = defaultPackageFolder(programDir);
    createOneLevel(folder);
    return defaultPackagePath(folder, localTime(std::chrono::system_clock::now()));
}

std::string loadSaveLocation(const Database& db, const std::filesystem::path& programDir) {
    const std::string stored = trimControls(readParameter(db, ParamKey::SaveLocation));
    if (!stored.empty()) {
        const auto folder = pathFromUtf8(stored).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
            createOneLevel(folder);
        }
        // The stored path is returned even if its folder could not be created.
        return stored;
    }
    const std::string path = freshDefaultPackagePath(programDir);
    writeParameter(db, ParamKey::SaveLocation, path);
    return path;
}

void storeWindowSettings(const Database& db, const std::string& saveLocation, bool clearLinks,
                         const std::string& preferredCategory) {
    writeParameter(db, ParamKey::SaveLocation, saveLocation);
    writeParameter(db, ParamKey::ClearLinks, clearLinks ? "1" : "0");
    writeParameter(db, ParamKey::PreferredCategory, preferredCategory);
}

} // namespace quorlin::app
