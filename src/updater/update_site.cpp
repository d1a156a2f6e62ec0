#include "updater/update_site.h"

#include "base/environment.h"
#include "base/host_address.h"
#include "base/ini_file.h"
#include "base/platform.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorlin::updater {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    // For " ab\n" first is 1 and last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, last - first + 1);
}

std::string readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base(const UpdateSite& site) {
    return hostBaseUrl(site.host) + "/Quorlin2/";
}

} // namespace

std::string UpdateSite::versionCheckAddress() const {
    return base(*this) + "versioninfo.asp";
}
std::string UpdateSite::packageAddress() const {
    return base(*this) + programFileName;
}
std::string UpdateSite::signatureAddress() const {
    return packageAddress() + std::string(kSignatureSuffix);
}

std::string mainProgramFileName() {
    return executableFileName(kProgramName);
}

bool isValidHost(std::string_view setting) {
    const std::string host = parseHostAddress(setting).hostPort;
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string updateHostFromIni(std::string_view iniText) {
    return IniFile::parse(iniText).value("Update", "Host").value_or(std::string());
}

UpdateSite updateSiteFor(const std::filesystem::path& folder) {
    UpdateSite site{std::string(kDefaultUpdateHost), mainProgramFileName()};
    // A variable that is unset, blank or invalid falls through to the settings file. A valid one
    // returns at once, and the file is not read.
    if (const char* env = std::getenv("QUORLIN2_UPDATE_HOST"); env != nullptr && isValidHost(trimmed(env))) {
        site.host = std::string(trimmed(env));
        return site;
    }
    const std::string fromIni = updateHostFromIni(readTextFile(folder / std::string(kSettingsFileName)));
    if (isValidHost(fromIni)) {
        site.host = fromIni;
    }
    return site;
}

} // namespace quorlin::updater
