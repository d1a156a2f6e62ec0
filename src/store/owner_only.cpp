/*
 * Keeps the data folder private to its owner at start and turns a refused folder into a message
 * for the user. secureDataFolder first settles whether the data folder is separate from the
 * program's, then creates and narrows it and its TBData, gathering the non-empty lines
 * narrowToOwner returns. Both creations go through createDataFolder, which rewords only permission
 * failures.
 */
#include "store/owner_only.h"

#include "base/platform.h"
#include "base/text_files.h"

#include <array>
#include <stdexcept>
#include <system_error>

namespace quorlin {

namespace {

namespace fs = std::filesystem;

// Files the program writes into its data folder besides TBData: the tips text and the error log.
constexpr std::array<const char*, 3> kOwnRootFiles = {"QRLTips.txt", "QRLTips.txt.part", "Error.log"};

} // namespace

std::string folderDeniedText(const fs::path& folder) {
    const std::string owner = ownerName(folder);
    return "无法使用数据文件夹 " + utf8FromPath(folder) + ": " +
           (owner.empty() ? std::string() : "该文件夹属于用户 " + owner + ",") + "当前用户无权写入.";
}

void createDataFolder(const fs::path& folder) {
    try {
        createOwnerOnlyFolder(folder);
    } catch (const std::system_error& e) {
        if (e.code() != std::errc::permission_denied && e.code() != std::errc::operation_not_permitted) {
            throw;
        }
        fs::path existing = folder;
        std::error_code ec;
        // A root is its own parent, so the second test ends the climb there. If /a exists but /a/b
        // does not, a refused /a/b/c is reported as /a.
        while (existing.has_parent_path() && existing.parent_path() != existing &&
               !fs::exists(existing, ec)) {
            existing = existing.parent_path();
        }
        throw std::runtime_error(folderDeniedText(existing));
    }
}

std::vector<std::string> secureDataFolder(const fs::path& dataFolder, const fs::path& programDir) {
    std::vector<std::string> notes;
    auto note = [&notes](std::string line) {
        if (!line.empty()) {
            notes.push_back(std::move(line));
        }
    };
    std::error_code ec;
    // A path that does not exist makes equivalent fail and return false, so a data folder still to
    // be created counts as separate.
    const bool ownFolder = !fs::exists(programDir, ec) || !fs::equivalent(dataFolder, programDir, ec);
    createDataFolder(dataFolder);
    if (ownFolder) {
        note(narrowToOwner(dataFolder));
        for (const auto& entry : fs::directory_iterator(dataFolder, ec)) {
            // is_regular_file follows links, so the symlink test is what keeps files outside the
            // folder from being narrowed.
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
                note(narrowToOwner(entry.path()));
            }
        }
    } else {
        for (const char* name : kOwnRootFiles) {
            note(narrowToOwner(dataFolder / name));
        }
    }
    const fs::path tbData = dataFolder / "TBData";
    createDataFolder(tbData);
    note(narrowToOwner(tbData));
    for (const auto& entry : fs::directory_iterator(tbData, ec)) {
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
            note(narrowToOwner(entry.path()));
        }
    }
    return notes;
}

} // namespace quorlin
