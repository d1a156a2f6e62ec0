#include "catalog/service_settings_rows.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>
#include <memory>
#include <string>

namespace quorlin::cli {
namespace {

// Sets the data service host, user code and app key at once, creating their settings rows on a
// database the main program has not started on yet. "-" for the app key reads it from the first
// line of standard input, so that it need not appear in the process list.
int setServiceSettings(ServiceSettings settings) {
    if (settings.appKey == "-") {
        std::getline(std::cin, settings.appKey);
        if (!settings.appKey.empty() && settings.appKey.back() == '\r') {
            settings.appKey.pop_back();
        }
    }
    if (!isValidServiceHost(settings.host)) {
        std::cerr << "quorlin2-cli service-settings: not a host[:port]: " << settings.host << "\n";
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
    cmd->add_option("HOST", o->host, "host[:port] of the data service")->required();
    cmd->add_option("USERCODE", o->userCode, "the user code")->required();
    cmd->add_option("APPKEY", o->appKey, "the app key; - reads it from standard input")->required();
}

} // namespace quorlin::cli
