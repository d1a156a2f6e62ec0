#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorlin::updater {

// Where a fresh main program is published. The host is a setting: `Host` in the `[Update]` section
// of Quorlin2.ini beside the programs; the environment variable QUORLIN2_UPDATE_HOST overrides it.
struct UpdateSite {
    std::string host; // host[:port], optionally after "https://" or "http://" (plain http without)
    std::string programFileName;

    std::string versionCheckAddress() const;
    std::string packageAddress() const;
    std::string signatureAddress() const;
};

inline constexpr std::string_view kDefaultUpdateHost = "update.quorlin2.example";
inline constexpr std::string_view kTemporaryFileName = "Quorlin2.tmp~";
inline constexpr std::string_view kSignatureSuffix = ".sig";

// "Quorlin2.exe" on Windows, "Quorlin2" elsewhere.
std::string mainProgramFileName();

// A host name, IPv4 address or bracketed IPv6 address, with an optional port, optionally after
// "https://" or "http://"; nothing that could change the path or the scheme of the addresses built
// from it.
bool isValidHost(std::string_view host);

// The `Host` value of the `[Update]` section of an INI text, empty when there is none.
std::string updateHostFromIni(std::string_view iniText);

// The site for the programs in `folder`: the environment override, else the settings file, else
// the default host. An invalid value is skipped like a missing one.
UpdateSite updateSiteFor(const std::filesystem::path& folder);

} // namespace quorlin::updater
