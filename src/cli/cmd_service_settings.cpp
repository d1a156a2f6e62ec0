#include "catalog/service_settings_rows.h"
#include "cli/cli_command.h"
#include "cli/cli_database.h"

#include <iostream>
#include <string>

namespace quorlin::cli {
namespace {

// Sets the data service host, user code and app key at once, creating their settings rows on a
// database the main program has not started on yet. "-" for the app key reads it from the first
// line of standard input, so that it need not appear in the process list.
const CliCommand serviceSettingsCommand(
    "service-settings", "service-settings HOST USERCODE APPKEY|-", [](const Args& args) {
        if (args.size() != 3) {
            std::cerr << "usage: quorlin2-cli service-settings HOST USERCODE APPKEY|-\n";
            return 2;
        }
        ServiceSettings settings{args[0], args[1], args[2]};
        if (settings.appKey == "-") {
            std::getline(std::cin, settings.appKey);
            if (!settings.appKey.empty() && settings.appKey.back() == '\r') {
                settings.appKey.pop_back();
            }
        }
        if (!isValidServiceHost(settings.host)) {
            std::cerr << "quorlin2-cli service-settings: not a host[:port]: " << settings.host << "\n";
            return 2;
        }
        writeServiceSettings(openProgramDbForWriting(), settings);
        return 0;
    });

} // namespace
} // namespace quorlin::cli
