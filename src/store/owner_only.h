#pragma once

// The data folder holds the service credentials and the item lists, so on a shared machine it
// must be readable by its owner only: folders 0700, files 0600. Windows keeps per-user data
// under the user's profile, whose access list already says so; there these functions only create
// and write.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

// Creates the folder (and missing parents) when missing; the folder itself is made 0700.
void createOwnerOnlyFolder(const std::filesystem::path& folder);

// Creates an empty file 0600 when it does not exist yet, so that whatever writes it later (the
// database engine) starts from a file nobody else can read.
void createOwnerOnlyFile(const std::filesystem::path& file);

// Makes the file with these bytes, durably, only when no file of that name exists: the bytes go to
// a 0600 temporary beside it first and then appear under the name in one step that fails when the
// name is taken (a hard link on POSIX, a move without replacing on Windows). Returns false, and
// changes nothing, when the file already exists: someone else made it first, and theirs counts.
bool createOwnerOnlyFileDurably(const std::filesystem::path& file, std::string_view bytes);

// Takes the group and others' rights away from an existing file or folder (the owner's are kept).
// Returns a line for the diagnostic box when it changed something, else empty text.
std::string narrowToOwner(const std::filesystem::path& path);

// Narrows the data folder at start: the folder itself and every file directly in it when it is a
// folder of its own, only the program's own files when it is the program's folder (portable
// layout, where the programs must stay runnable); the TBData folder and every file in it always.
// Returns one line per change, for the diagnostic box.
std::vector<std::string> secureDataFolder(const std::filesystem::path& dataFolder,
                                          const std::filesystem::path& programDir);

} // namespace quorlin
