#pragma once

// A copy of the programs installed by the system's package manager (the Debian package) is
// updated by the package manager: its files belong to dpkg, and replacing them would leave dpkg's
// records wrong (or fail for a user who may not write them). The update program then says so and
// installs nothing; a copy the user installed by hand (the Windows setup, a zip, a build folder)
// keeps updating itself.

#include <filesystem>
#include <string_view>

namespace quorlin::updater {

inline constexpr std::string_view kSystemPackageText = "本程序由系统软件包管理器安装,请用它升级 (例如 apt).";

// Where dpkg lists the files of each installed package (<package>.list); empty on systems without it.
std::filesystem::path systemPackageDatabase();

// Whether the quorlin2 package's file list in that folder names the program file (as given, or
// with its links resolved).
bool ownedBySystemPackage(const std::filesystem::path& programFile, const std::filesystem::path& packageDatabase);

} // namespace quorlin::updater
