#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "cli/cli_output.h"
#include "store/settings.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace quorlin::cli {
namespace {

std::optional<int> parseKey(const std::string& text) {
    int key = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return key;
}

// The user code and app key are secrets: they are never printed in clear.
bool isSecret(int key) {
    return key == ParamKey::UserCode || key == ParamKey::AppKey;
}

// The settings key as the line gives it; a usage error when it is not a whole number.
std::optional<int> keyOf(const std::string& text) {
    const auto key = parseKey(text);
    if (!key) {
        std::cerr << "quorlin2-cli settings: 设置编号必须是整数: " << text << "\n";
    }
    return key;
}

int getSetting(const std::string& keyText) {
    const auto key = keyOf(keyText);
    if (!key) {
        return kExitUsage;
    }
    const Database db = openProgramDb();
    // A row that is not there is not an empty value: a script must be able to tell them apart.
    if (!hasParameter(db, *key)) {
        std::cerr << noSettingText(*key) << "\n";
        return kExitFailed;
    }
    const std::string value = readParameter(db, *key);
    std::cout << (isSecret(*key) && !value.empty() ? std::string("********") : value) << "\n";
    return 0;
}

int setSetting(const std::string& keyText, std::string value) {
    const auto key = keyOf(keyText);
    if (!key) {
        return kExitUsage;
    }
    takeWriterLock();
    const Database db = openProgramDb();
    // A secret need not appear on the command line (shell history, process list): "-" reads
    // the value from the first line of standard input.
    if (value == "-") {
        std::getline(std::cin, value);
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
    }
    if (!hasParameter(db, *key)) {
        std::cerr << noSettingText(*key) << "\n";
        return kExitFailed;
    }
    writeParameter(db, *key, value);
    return 0;
}

struct SettingOptions {
    std::string key;
    std::string value;
};

} // namespace

void addSettingsCommand(CommandLine& line) {
    auto o = std::make_shared<SettingOptions>();
    CLI::App* group = line.addGroup(line.app(), "settings", "The numbered program settings.");
    line.addCommand(*group, "get",
                    "Prints one setting (secrets as ********); fails when there is no such setting.",
                    [o] { return getSetting(o->key); })
        ->add_option("N", o->key, "the setting's number")
        ->required();
    CLI::App* set = line.addCommand(
        *group, "set", "Changes one stored setting; fails, changing nothing, when there is no such setting.",
        [o] { return setSetting(o->key, o->value); });
    set->add_option("N", o->key, "the setting's number")->required();
    set->add_option("VALUE", o->value, "the new value; - reads it from standard input")->required();
}

} // namespace quorlin::cli
