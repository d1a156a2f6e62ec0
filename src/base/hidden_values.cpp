#include "base/hidden_values.h"

#include "base/des.h"
#include "base/environment.h"
#include "base/ini_file.h"
#include "base/own_base64.h"
#include "base/platform.h"
#include "base/secret_memory.h"
#include "base/text_files.h"
#include "base/text_utils.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quorlin {

namespace {

constexpr char kSection[] = "Hidden";
constexpr std::array<const char*, 4> kPieceEntries = {"Piece1", "Piece2", "Piece3", "Piece4"};
constexpr char kPasswordEntry[] = "Password";
constexpr char kTipsEntry[] = "Tips";

// The first decoding of the tips text yields this many characters when the address is at most
// 37 bytes long; shorter addresses are followed by '=' (outside the alphabet, so the second
// decoding stops there). The stored text then always has 67 characters.
constexpr std::size_t kTipsInnerLength = 50;

// With the error_code overload, a path that cannot be examined counts as no file instead of
// throwing.
std::optional<std::filesystem::path> existingFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        return file;
    }
    return std::nullopt;
}

std::string quoted(const std::filesystem::path& file) {
    return "\"" + utf8FromPath(file) + "\"";
}

std::string requiredEntry(const IniFile& ini, const std::filesystem::path& file, const char* entry) {
    auto value = ini.value(kSection, entry);
    if (!value || value->empty()) {
        throw SettingsFileError("the settings file " + quoted(file) + " has no entry " + entry +
                                " in section [" + kSection + "]");
    }
    // Checked before decoding, because the decoder stops at a foreign character and would return a
    // shortened value without an error.
    if (!isOwnBase64Text(*value)) {
        throw SettingsFileError("the entry " + std::string(entry) + " in section [" + kSection +
                                "] of the settings file " + quoted(file) + " is damaged");
    }
    return *value;
}

} // namespace

std::optional<std::filesystem::path> findSettingsFile(const std::filesystem::path& programDir) {
    // A variable set to an empty text counts as unset.
    if (auto explicitFile = environmentPath("QUORLIN2_INI"); !explicitFile.empty()) {
        // Named on purpose: a missing file should be reported as that file, not replaced by another.
        return explicitFile;
    }
    if (auto beside = existingFile(programDir / kSettingsFileName)) {
        return beside;
    }
    // An empty root would leave a relative path, looked up in the current directory.
    if (const auto configRoot = userConfigRoot(); !configRoot.empty()) {
        return existingFile(configRoot / kProgramName / kSettingsFileName);
    }
    return std::nullopt;
}

// The pieces must be joined before decoding: 10 characters carry 60 bits, which is 7.5 bytes, so
// the first piece ends inside a byte.
std::string hiddenTextKey(const HiddenKeyPieces& pieces) {
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
    }
    return base64DecodeOwn(joined);
}

StoredHiddenTexts readStoredHiddenTexts(const std::filesystem::path& iniFile) {
    IniFile ini;
    try {
        ini = IniFile::load(iniFile);
    } catch (const IniFileError& e) {
        throw SettingsFileError(e.what());
    }
    if (!ini.hasSection(kSection)) {
        throw SettingsFileError("the settings file " + quoted(iniFile) + " has no section [" + kSection +
                                "]");
    }
    StoredHiddenTexts stored;
    for (std::size_t i = 0; i < kPieceEntries.size(); ++i) {
        stored.keyPieces[i] = requiredEntry(ini, iniFile, kPieceEntries[i]);
        // A piece of the wrong length would shift the characters after it and give another key,
        // which DES does not report.
        if (stored.keyPieces[i].size() != kHiddenKeyPieceLengths[i]) {
            throw SettingsFileError("the entry " + std::string(kPieceEntries[i]) + " in section [" +
                                    kSection + "] of the settings file " + quoted(iniFile) + " must have " +
                                    std::to_string(kHiddenKeyPieceLengths[i]) + " characters");
        }
    }
    stored.password = requiredEntry(ini, iniFile, kPasswordEntry);
    stored.tipsAddress = requiredEntry(ini, iniFile, kTipsEntry);
    return stored;
}

HiddenValues decodeHiddenValues(const StoredHiddenTexts& stored) {
    HiddenValues values;
    // The key that deciphers the password is as secret as the password.
    std::string key = hiddenTextKey(stored.keyPieces);
    WipeOnExit wiped;
    wiped.add(key);
    values.databasePassword = desDecryptText(base64DecodeOwn(stored.password), key);
    values.tipsBaseAddress = base64DecodeOwn(base64DecodeOwn(stored.tipsAddress));
    return values;
}

HiddenValues loadHiddenValues(const std::filesystem::path& iniFile) {
    HiddenValues values = decodeHiddenValues(readStoredHiddenTexts(iniFile));
    // Deciphering ignores a tail under 8 bytes and strips NUL bytes, so a damaged entry can end up
    // empty without an error.
    if (values.databasePassword.empty()) {
        throw SettingsFileError("the database password in the settings file " + quoted(iniFile) +
                                " decodes to nothing: section [" + kSection + "] is damaged");
    }
    if (values.tipsBaseAddress.empty()) {
        throw SettingsFileError("the tips address in the settings file " + quoted(iniFile) +
                                " decodes to nothing: section [" + kSection + "] is damaged");
    }
    return values;
}

StoredHiddenTexts encodeHiddenValues(const HiddenValues& values, const HiddenKeyPieces& pieces) {
    // An empty password would be stored as an empty entry, which requiredEntry refuses on reading.
    if (values.databasePassword.empty()) {
        throw std::invalid_argument("the database password is empty");
    }
    StoredHiddenTexts stored;
    stored.keyPieces = pieces;
    stored.password = base64EncodeOwn(desEncryptText(values.databasePassword, hiddenTextKey(pieces)));
    std::string inner = base64EncodeOwn(values.tipsBaseAddress);
    // A 20-byte address encodes to 27 characters and gets 23 '=' signs. A longer text than the
    // fixed length is left whole, since resize would cut it.
    if (inner.size() < kTipsInnerLength) {
        inner.resize(kTipsInnerLength, '=');
    }
    stored.tipsAddress = base64EncodeOwn(inner);
    return stored;
}

HiddenKeyPieces newHiddenKeyPieces() {
    // 23 bytes are 184 bits, which encode to 31 characters: exactly the sum of the piece lengths
    // 10, 5, 6 and 10.
    unsigned char key[23];
    // RAND_bytes returns 1 only on success; after any other result the buffer must not become a
    // key.
    if (RAND_bytes(key, sizeof key) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    const std::string text =
        base64EncodeOwn(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
    HiddenKeyPieces pieces;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The pieces start at offsets 0, 10, 15 and 21, so joining them in order restores the
        // text.
        pieces[i] = text.substr(offset, kHiddenKeyPieceLengths[i]);
        offset += kHiddenKeyPieceLengths[i];
    }
    return pieces;
}

// Uses the same entry names as readStoredHiddenTexts, so the printed section can be read back.
std::string hiddenSettingsSection(const StoredHiddenTexts& stored) {
    std::string out = std::string("[") + kSection + "]\n";
    for (std::size_t i = 0; i < kPieceEntries.size(); ++i) {
        out += std::string(kPieceEntries[i]) + "=" + stored.keyPieces[i] + "\n";
    }
    out += std::string(kPasswordEntry) + "=" + stored.password + "\n";
    out += std::string(kTipsEntry) + "=" + stored.tipsAddress + "\n";
    return out;
}

} // namespace quorlin
