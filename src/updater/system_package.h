#pragma once

// A copy of the programs installed into the system (the Debian package, or an install with the
// prefix /usr) is updated by the package manager: its files belong to it, and replacing them
// would leave the package manager's records wrong, or fail for a user who may not write them. Such
// an install puts a marker file beside the programs; the update program then says so and installs
// nothing. A copy the user installed by hand (the Windows setup, a zip, a build folder) has no
// marker and keeps updating itself.

#include <filesystem>
#include <string_view>

namespace quorlin::updater {

inline constexpr std::string_view kSystemPackageText = "本程序由系统软件包管理器安装,请用它升级 (例如 apt).";

// The marker's name, beside the programs.
inline constexpr std::string_view kSystemPackageMarker = "system-package";

// Whether the programs in the folder were installed into the system.
bool installedBySystemPackage(const std::filesystem::path& programFolder);

} // namespace quorlin::updater
