#include "base/hidden_values.h"

#include "base/des.h"
#include "base/environment.h"
#include "base/ini_file.h"
#include "base/own_base64.h"
#include "base/text_files.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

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
    if (!isOwnBase64Text(*value)) {
        throw SettingsFileError("the entry " + std::string(entry) + " in section [" + kSection +
                                "] of the settings file " + quoted(file) + " is damaged");
    }
    return *value;
}

} // namespace

std::filesystem::path runningProgramFolder() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (length == 0) {
            return std::filesystem::current_path(ec);
        }
        if (length < file.size()) {
            file.resize(length);
            return std::filesystem::path(file).parent_path();
        }
        file.resize(file.size() * 2); // the name was cut off: ask again with more room
    }
#else
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path(ec);
    }
    return self.parent_path();
#endif
}

std::optional<std::filesystem::path> findSettingsFile(const std::filesystem::path& programDir) {
    if (auto explicitFile = environmentPath("QUORLIN2_INI"); !explicitFile.empty()) {
        // Named on purpose: a missing file should be reported as that file, not replaced by another.
        return explicitFile;
    }
    if (auto beside = existingFile(programDir / kSettingsFileName)) {
        return beside;
    }
#ifdef _WIN32
    if (const auto appData = environmentPath("APPDATA"); !appData.empty()) {
        return existingFile(appData / kProgramName / kSettingsFileName);
    }
#else
    std::filesystem::path configDir = environmentPath("XDG_CONFIG_HOME");
    if (configDir.empty()) {
        if (const auto home = environmentPath("HOME"); !home.empty()) {
            configDir = home / ".config";
        }
    }
    if (!configDir.empty()) {
        return existingFile(configDir / kProgramName / kSettingsFileName);
    }
#endif
    return std::nullopt;
}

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
    values.databasePassword =
        desDecryptText(base64DecodeOwn(stored.password), hiddenTextKey(stored.keyPieces));
    values.tipsBaseAddress = base64DecodeOwn(base64DecodeOwn(stored.tipsAddress));
    return values;
}

HiddenValues loadHiddenValues(const std::filesystem::path& iniFile) {
    HiddenValues values = decodeHiddenValues(readStoredHiddenTexts(iniFile));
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
    if (values.databasePassword.empty()) {
        throw std::invalid_argument("the database password is empty");
    }
    StoredHiddenTexts stored;
    stored.keyPieces = pieces;
    stored.password = base64EncodeOwn(desEncryptText(values.databasePassword, hiddenTextKey(pieces)));
    std::string inner = base64EncodeOwn(values.tipsBaseAddress);
    if (inner.size() < kTipsInnerLength) {
        inner.resize(kTipsInnerLength, '=');
    }
    stored.tipsAddress = base64EncodeOwn(inner);
    return stored;
}

HiddenKeyPieces newHiddenKeyPieces() {
    unsigned char key[23];
    if (RAND_bytes(key, sizeof key) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    const std::string text =
        base64EncodeOwn(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
    HiddenKeyPieces pieces;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i] = text.substr(offset, kHiddenKeyPieceLengths[i]);
        offset += kHiddenKeyPieceLengths[i];
    }
    return pieces;
}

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
