#pragma once

// The program's hidden values: the database password and the tips page address. They are kept
// in the settings file Quorlin2.ini in hidden form (our own base64 alphabet, a key assembled
// from four stored pieces, DES), never in the program itself.

#include <array>
#include <cstddef>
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

// The four stored pieces of the key, in the order they are joined.
using HiddenKeyPieces = std::array<std::string, 4>;
inline constexpr std::array<std::size_t, 4> kHiddenKeyPieceLengths = {10, 5, 6, 10};

// The hidden forms as section [Hidden] of the settings file holds them.
struct StoredHiddenTexts {
    HiddenKeyPieces keyPieces; // entries Piece1 to Piece4
    std::string password;      // entry Password: base64EncodeOwn of the DES ciphertext
    std::string tipsAddress;   // entry Tips: base64EncodeOwn applied twice
};

// Joins the pieces (31 characters) and decodes them: 23 bytes, of which DES uses the first 8.
std::string hiddenTextKey(const HiddenKeyPieces& pieces);

// Reads section [Hidden]; throws SettingsFileError when the file cannot be read or an entry is
// missing or malformed.
StoredHiddenTexts readStoredHiddenTexts(const std::filesystem::path& iniFile);

// The password is base64DecodeOwn then desDecryptText under hiddenTextKey; the tips address is
// base64DecodeOwn twice.
HiddenValues decodeHiddenValues(const StoredHiddenTexts& stored);

// The inverse of decodeHiddenValues, for maintainers who change the values. The password must
// not be empty (std::invalid_argument) or end with a NUL byte (DesError).
StoredHiddenTexts encodeHiddenValues(const HiddenValues& values, const HiddenKeyPieces& pieces);

// Pieces of a fresh random key (OpenSSL's random generator).
HiddenKeyPieces newHiddenKeyPieces();

// The [Hidden] section of the settings file for these texts, lines ending in "\n".
std::string hiddenSettingsSection(const StoredHiddenTexts& stored);

} // namespace quorlin
