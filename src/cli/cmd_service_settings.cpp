#include "catalog/service_settings_rows.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>
#include <memory>
#include <string>

namespace quorlin::cli {
namespace {

// One line of standard input, without its line end.
std::string readInputLine() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Sets the data service host, user code and app key at once, creating their settings rows on a
// database the main program has not started on yet. "-" for the user code or the app key reads it
// from standard input, so that it need not appear in the process list: the user code from the
// first line, then the app key from the next one.
int setServiceSettings(ServiceSettings settings) {
    if (settings.userCode == "-") {
        settings.userCode = readInputLine();
    }
    if (settings.appKey == "-") {
        settings.appKey = readInputLine();
    }
    if (!isValidServiceHost(settings.host)) {
        std::cerr << "quorlin2-cli service-settings: 不是 [https://]host[:port] 形式的地址: " << settings.host
                  << "\n";
        return kExitUsage;
    }
    writeServiceSettings(openProgramDbForWriting(), settings);
    return 0;
}

} // namespace

void addServiceSettingsCommand(CommandLine& line) {
    auto o = std::make_shared<ServiceSettings>();
    CLI::App* cmd = line.addCommand(line.app(), "service-settings",
                                    "Sets the data service's host, user code and app key at once.",
                                    [o] { return setServiceSettings(*o); });
    cmd->add_option("HOST", o->host,
                    "host[:port] of the data service; https://host[:port] for a host that speaks https")
        ->required();
    cmd->add_option("USERCODE", o->userCode, "the user code; - reads it from standard input")->required();
    cmd->add_option("APPKEY", o->appKey,
                    "the app key; - reads it from standard input (the second line when USERCODE is - too)")
        ->required();
}

} // namespace quorlin::cli
