/*
 * Loads and stores the main window's settings as text parameters in the database. Loading can also
 * write: an absent option row or an empty save location is replaced by its default at once, so the
 * next load finds it. The layout texts pass through unparsed in both directions.
 */
#include "convert/window_settings.h"

#include "base/text_files.h"
#include "base/text_utils.h"
#include "convert/package_files.h"
#include "store/settings.h"

#include <system_error>

namespace quorlin {

bool loadClearLinkOption(const Database& db) {
    if (!hasParameter(db, ParamKey::ClearLinks)) {
        insertParameter(db, ParamKey::ClearLinks, "1");
        return true;
    }
    // Any other stored text, such as "0", "true" or an empty one, turns the option off.
    return readParameter(db, ParamKey::ClearLinks) == "1";
}

std::string loadSaveLocation(const Database& db, const std::filesystem::path& programDir) {
    const std::string stored = trimControls(readParameter(db, ParamKey::SaveLocation));
    if (!stored.empty()) {
        // For "C:/data/a.zip" the folder checked is "C:/data". A bare file name has an empty
        // parent path, and then nothing is created.
        const auto folder = pathFromUtf8(stored).parent_path();
        // With an error code these calls report trouble without throwing, so an unreachable folder
        // does not stop the load and the stored path is returned all the same.
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directory(folder, ec); // one level; a failure is ignored
        }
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

WindowLayoutTexts loadWindowLayout(const Database& db) {
    // The order must follow the fields of WindowLayoutTexts, as they are filled by position.
    return {readParameter(db, ParamKey::WindowGeometry), readParameter(db, ParamKey::ListColumnWidths),
            readParameter(db, ParamKey::ListSortOrder)};
}

// Empty texts are written as well, so a sort order that was given up replaces the one stored
// before.
void storeWindowLayout(const Database& db, const WindowLayoutTexts& layout) {
    writeParameterCreating(db, ParamKey::WindowGeometry, layout.geometry, "主窗口位置");
    writeParameterCreating(db, ParamKey::ListColumnWidths, layout.columnWidths, "列表列宽");
    writeParameterCreating(db, ParamKey::ListSortOrder, layout.sortOrder, "列表排序");
}

} // namespace quorlin
