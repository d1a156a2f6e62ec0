/*
 * Moves the main window's choices between the parameter table and plain values, keeping no state
 * between calls. Loading can also write: a missing link option or an empty save path gets its
 * default on the spot. The empty Alibaba path that storing may leave is what makes
 * storedPackagePath fall back to the shared path.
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
    // Compared untrimmed, unlike the paths: "0", an empty value or " 1" all read as false.
    return readParameter(db, ParamKey::ClearLinks) == "1";
}

std::string loadSaveLocation(const Database& db, const std::filesystem::path& programDir) {
    const std::string stored = trimControls(readParameter(db, ParamKey::SaveLocation));
    if (!stored.empty()) {
        const auto folder = pathFromUtf8(stored).parent_path();
        std::error_code ec;
        // A bare file name has an empty parent and skips this. The error-code overloads report
        // failure without throwing, so the stored path is still returned.
        if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directory(folder, ec); // one level; a failure is ignored
        }
        return stored;
    }
    const std::string path = freshDefaultPackagePath(programDir);
    writeParameter(db, ParamKey::SaveLocation, path);
    return path;
}

std::string storedPackagePath(const Database& db, PackageKind kind) {
    if (kind == PackageKind::Alibaba) {
        if (std::string own = trimControls(readParameter(db, ParamKey::AlibabaSaveLocation)); !own.empty()) {
            return own;
        }
    }
    return trimControls(readParameter(db, ParamKey::SaveLocation));
}

void storeWindowSettings(const Database& db, const std::string& taobaoPackage,
                         const std::string& alibabaPackage, bool clearLinks,
                         const std::string& preferredCategory) {
    writeParameter(db, ParamKey::SaveLocation, taobaoPackage);
    // Nothing of its own while both kinds write the same file: a key 500 set later by hand, or by
    // an older version, then counts for both again.
    const std::string alibabaOwn = alibabaPackage == taobaoPackage ? std::string() : alibabaPackage;
    // With 507 holding "b.csv" and both paths now "a.csv", the row is overwritten with an empty
    // text; left alone, it would keep giving "b.csv".
    if (!alibabaOwn.empty() || hasParameter(db, ParamKey::AlibabaSaveLocation)) {
        writeParameterCreating(db, ParamKey::AlibabaSaveLocation, alibabaOwn, "阿里巴巴数据包存放位置");
    }
    writeParameter(db, ParamKey::ClearLinks, clearLinks ? "1" : "0");
    writeParameter(db, ParamKey::PreferredCategory, preferredCategory);
}

WindowLayoutTexts loadWindowLayout(const Database& db) {
    // Filled by position: all three members are texts, so a changed order would still compile and
    // mix up the settings.
    return {readParameter(db, ParamKey::WindowGeometry), readParameter(db, ParamKey::ListColumnWidths),
            readParameter(db, ParamKey::ListSortOrder)};
}

void storeWindowLayout(const Database& db, const WindowLayoutTexts& layout) {
    writeParameterCreating(db, ParamKey::WindowGeometry, layout.geometry, "主窗口位置");
    writeParameterCreating(db, ParamKey::ListColumnWidths, layout.columnWidths, "列表列宽");
    writeParameterCreating(db, ParamKey::ListSortOrder, layout.sortOrder, "列表排序");
}

} // namespace quorlin
