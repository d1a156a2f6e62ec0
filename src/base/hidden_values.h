#pragma once

// The program's hidden values: the database password and the tips page address. They are kept
// in the settings file Quorlin2.ini in hidden form (our own base64 alphabet, a key assembled
// from four stored pieces, DES), never in the program itself.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorlin {

class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HiddenValues {
    std::string databasePassword; // DatabasePassword
    std::string tipsBaseAddress;  // TipsBaseAddress, e.g. "http://host/tips/"
};

// Quorlin2.ini beside the program (portable layout), else in the platform's configuration
// folder (~/.config/Quorlin2/Quorlin2.ini); $QUORLIN2_INI names it explicitly. nullopt when none.
std::optional<std::filesystem::path> findSettingsFile(const std::filesystem::path& programDir);

// Reads and decodes the hidden values. Throws SettingsFileError with a clear message when the
// file is missing, unreadable or lacks an entry.
HiddenValues loadHiddenValues(const std::filesystem::path& iniFile);

} // namespace quorlin
