#pragma once

// The data folder holds the service credentials and the item lists, so on a shared machine it
// must be readable by its owner only: folders 0700, files 0600. The single files and folders are
// made and narrowed through base/platform.h (createOwnerOnlyFolder, narrowToOwner, ...); this is
// the whole folder's check at start.

#include <filesystem>
#include <string>
#include <vector>

namespace quorlin {

// The message for a data folder the current user may not write into:
// "无法使用数据文件夹 <path>: 该文件夹属于用户 <owner>,当前用户无权写入." (without the owner where the
// system does not name it).
std::string folderDeniedText(const std::filesystem::path& folder);

// Creates a folder of the data folder (it, its TBData) owner-only when missing; when the current user
// may not, throws std::runtime_error with folderDeniedText of the nearest folder above that exists,
// the one whose owner keeps the user out.
void createDataFolder(const std::filesystem::path& folder);

// Narrows the data folder at start: the folder itself and every file directly in it when it is a
// folder of its own, only the program's own files when it is the program's folder (portable
// layout, where the programs must stay runnable); the TBData folder and every file in it always.
// Returns one line per change, for the diagnostic box.
std::vector<std::string> secureDataFolder(const std::filesystem::path& dataFolder,
                                          const std::filesystem::path& programDir);

} // namespace quorlin
