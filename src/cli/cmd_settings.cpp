#include "cli/cli_command.h"
#include "cli/cli_database.h"
#include "store/settings.h"

#include <charconv>
#include <iostream>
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

int settings(const Args& args) {
    const bool get = args.size() == 2 && args[0] == "get";
    const bool set = args.size() == 3 && args[0] == "set";
    if (!get && !set) {
        std::cerr << "usage: quorlin2-cli settings get N | settings set N VALUE\n";
        return 2;
    }
    const auto key = parseKey(args[1]);
    if (!key) {
        std::cerr << "quorlin2-cli settings: the key must be a whole number: " << args[1] << "\n";
        return 2;
    }
    if (set) {
        takeWriterLock();
    }
    const Database db = openProgramDb();
    if (get) {
        const std::string value = ReadParameter(db, *key);
        std::cout << (isSecret(*key) && !value.empty() ? std::string("********") : value) << "\n";
        return 0;
    }
    // A secret need not appear on the command line (shell history, process list): "-" reads
    // the value from the first line of standard input.
    std::string value = args[2];
    if (value == "-") {
        std::getline(std::cin, value);
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
    }
    if (!HasParameter(db, *key)) {
        std::cerr << "quorlin2-cli settings: no settings row " << *key << "\n";
        return 1;
    }
    WriteParameter(db, *key, value);
    return 0;
}

const CliCommand settingsCommand("settings", "settings get N | settings set N VALUE (VALUE - reads stdin)",
                                 settings);

} // namespace
} // namespace quorlin::cli
