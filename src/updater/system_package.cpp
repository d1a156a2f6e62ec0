#include "updater/system_package.h"

#include <system_error>

namespace quorlin::updater {

bool installedBySystemPackage(const std::filesystem::path& programFolder) {
    std::error_code ec;
    return std::filesystem::exists(programFolder / kSystemPackageMarker, ec);
}

} // namespace quorlin::updater
