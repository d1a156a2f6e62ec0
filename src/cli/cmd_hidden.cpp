/*
 * Builds the command group "hidden" with encode and decode, which share one options object that
 * the parser fills before either function runs. encode takes each value from the options or else
 * from the current settings file, encodes them, decodes the result again and prints the section
 * only if both values come back unchanged. It does not write the settings file itself. decode
 * loads the values from the file, then looks up the data folder's key and reports on both.
 */
#include "base/hidden_values.h"
#include "base/text_files.h"
#include "cli/cli_command.h"
#include "store/database_key.h"
#include "store/program_database.h"

#include <openssl/rand.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorlin::cli {
namespace {

// Maintainers' tool for section [Hidden] of Quorlin2.ini. "encode" prints a complete section for
// new values (each value not given is kept from the current settings file); "decode" checks a
// settings file and names the key of the data folder in use. The settings file's password only
// opens databases made before data folders had keys of their own. Secrets are printed only on
// request.

struct Options {
    std::optional<std::string> ini;
    // For the password and the tips address, the optional tells "not given" from "given but
    // empty": encode fills in the first from the current file and refuses the second.
    std::optional<std::string> password;
    std::optional<std::string> tipsAddress;
    bool passwordStdin = false;
    bool randomPassword = false;
    bool newKey = false;
    bool showPassword = false;
};

// A path from --ini is returned without a look at whether the file exists, so the callers' test
// for no file concerns only the search that starts from the program's folder.
std::optional<std::filesystem::path> settingsFile(const Options& o) {
    if (o.ini) {
        return pathFromUtf8(*o.ini);
    }
    return findSettingsFile(programDir());
}

// 24 letters and digits: as long as the stored password text allows (32 characters).
std::string randomPassword() {
    constexpr std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < 24) {
        unsigned char byte = 0;
        // RAND_bytes returns 1 only on success; going on after a failure would use the 0 in byte
        // and put an "A" into the password.
        if (RAND_bytes(&byte, 1) != 1) {
            throw std::runtime_error("随机数生成失败");
        }
        // Byte 247 gives 247 % 62 = 61, the "9". Bytes 248 to 255 would give "A" to "H" a fifth
        // chance, so they are dropped and the loop draws again.
        if (byte < 248) { // 248 = 4 * 62: no bias
            out.push_back(chars[byte % chars.size()]);
        }
    }
    return out;
}

int encode(const Options& o) {
    if (int(o.password.has_value()) + int(o.passwordStdin) + int(o.randomPassword) > 1) {
        std::cerr << "quorlin2-cli hidden encode: give at most one of --password, --password-stdin, "
                     "--random-password\n";
        return kExitUsage;
    }
    const auto file = settingsFile(o);
    std::optional<StoredHiddenTexts> current;
    std::optional<HiddenValues> currentValues;
    // False only when --new-key, a password source and --tips-address are all given; --new-key
    // with --random-password alone still lacks the address. The uses of current and currentValues
    // below have no check of their own, so a new use of either must be covered by this condition
    // too.
    const bool needsCurrent =
        !o.newKey || !(o.password || o.passwordStdin || o.randomPassword) || !o.tipsAddress;
    if (needsCurrent) {
        if (!file) {
            throw std::runtime_error(
                "找不到设置文件; 请用 --ini FILE 指定, 或同时给出 --new-key、密码和 --tips-address");
        }
        // Two reads for two needs: the stored texts supply the key pieces, the loaded values
        // supply the password and address to keep.
        current = readStoredHiddenTexts(*file);
        currentValues = loadHiddenValues(*file);
    }

    HiddenValues values;
    if (o.password) {
        values.databasePassword = *o.password;
    } else if (o.passwordStdin) {
        std::getline(std::cin, values.databasePassword);
        // getline takes off the "\n" but leaves the "\r" of a Windows line end, which would become
        // part of the password. If there is no input, the password stays empty and is refused
        // below.
        if (!values.databasePassword.empty() && values.databasePassword.back() == '\r') {
            values.databasePassword.pop_back();
        }
    } else if (o.randomPassword) {
        values.databasePassword = randomPassword();
    } else {
        values.databasePassword = currentValues->databasePassword;
    }
    values.tipsBaseAddress = o.tipsAddress ? *o.tipsAddress : currentValues->tipsBaseAddress;
    if (values.databasePassword.empty() || values.tipsBaseAddress.empty()) {
        throw std::invalid_argument("密码和提示地址都不能为空");
    }

    const HiddenKeyPieces pieces = o.newKey ? newHiddenKeyPieces() : current->keyPieces;
    const StoredHiddenTexts stored = encodeHiddenValues(values, pieces);
    // The round trip comes before any output, so a value that the encoding cannot carry ends in an
    // exception and no section is printed.
    const HiddenValues check = decodeHiddenValues(stored);
    if (check.databasePassword != values.databasePassword ||
        check.tipsBaseAddress != values.tipsBaseAddress) {
        throw std::runtime_error("这些值编码后无法还原 (密码以 NUL 字节结尾?)");
    }
    std::cout << hiddenSettingsSection(stored);
    return 0;
}

int decode(const Options& o) {
    const auto file = settingsFile(o);
    if (!file) {
        throw std::runtime_error("找不到设置文件; 请用 --ini FILE 指定");
    }
    const HiddenValues values = loadHiddenValues(*file);
    std::cout << "settings file: " << file->string() << "\n";
    std::cout << "tips address: " << values.tipsBaseAddress << "\n";
    if (o.showPassword) {
        std::cout << "legacy database password: " << values.databasePassword << "\n";
    } else {
        std::cout << "legacy database password: " << values.databasePassword.size()
                  << " bytes (--show-password prints it)\n";
    }

    // Looked up only: nothing is created or re-keyed by looking.
    const std::filesystem::path folder = dataFolder(programDir());
    std::cout << "data folder: " << utf8FromPath(folder) << "\n";
    const std::optional<FolderKey> key = findFolderKey(folder);
    if (!key) {
        std::cout << "database key: none yet (made at the next start; a database made before opens with the "
                     "legacy password and is then re-keyed)\n";
    } else if (o.showPassword) {
        std::cout << "database key: " << key->key << "\n";
        std::cout << "database key kept in: " << key->location << "\n";
    } else {
        std::cout << "database key: " << key->key.size() << " characters, kept in " << key->location
                  << " (--show-password prints it)\n";
    }
    return 0;
}

} // namespace

void addHiddenCommand(CommandLine& line) {
    // Both callbacks hold a copy of this pointer because they run after this function has
    // returned; the options below are bound to fields of the same object, which has to live until
    // then.
    auto o = std::make_shared<Options>();
    CLI::App* hidden =
        line.addGroup(line.app(), "hidden", "Section [Hidden] of Quorlin2.ini (for maintainers).");
    CLI::App* enc = line.addCommand(*hidden, "encode", "Prints a complete [Hidden] section for new values.",
                                    [o] { return encode(*o); });
    enc->add_option("--ini", o->ini, "the settings file to start from (default: the one the program finds)");
    enc->add_flag("--new-key", o->newKey, "a new key for the stored texts");
    enc->add_option("--password", o->password, "the legacy database password");
    enc->add_flag("--password-stdin", o->passwordStdin,
                  "read the password from the first line of standard input");
    enc->add_flag("--random-password", o->randomPassword, "a random password of 24 letters and digits");
    enc->add_option("--tips-address", o->tipsAddress, "the tips address");
    CLI::App* dec = line.addCommand(*hidden, "decode",
                                    "Checks a settings file and names the key of the data folder in use.",
                                    [o] { return decode(*o); });
    dec->add_option("--ini", o->ini, "the settings file (default: the one the program finds)");
    dec->add_flag("--show-password", o->showPassword, "print the password and the key");
}

} // namespace quorlin::cli
