#include "updater/system_package.h"

#include "base/text_files.h"

#include <fstream>
#include <string>
#include <system_error>

namespace quorlin::updater {

std::filesystem::path systemPackageDatabase() {
#ifdef _WIN32
    return {};
#else
    return "/var/lib/dpkg/info";
#endif
}

bool ownedBySystemPackage(const std::filesystem::path& programFile, const std::filesystem::path& packageDatabase) {
    if (packageDatabase.empty()) {
        return false;
    }
    std::ifstream list(packageDatabase / "quorlin2.list", std::ios::binary);
    if (!list) {
        return false;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(programFile, ec).lexically_normal();
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(programFile, ec);
    for (std::string line; std::getline(list, line);) {
        const std::filesystem::path listed = pathFromUtf8(line);
        if (listed == absolute || (!ec && listed == resolved)) {
            return true;
        }
    }
    return false;
}

} // namespace quorlin::updater
