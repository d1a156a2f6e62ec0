#include "base/hidden_values.h"
#include "cli/cli_command.h"
#include "keyring/desktop_keyring.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

namespace quorlin::cli {

std::vector<RegisteredCommand>& commandRegistry() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}

CliCommand::CliCommand(std::string name, std::string usage, CommandFn run) {
    commandRegistry().push_back({std::move(name), std::move(usage), std::move(run)});
}

std::filesystem::path programDir() {
    return runningProgramFolder();
}

} // namespace quorlin::cli

int main(int argc, char** argv) {
    using namespace quorlin::cli;
    Args args(argv + 1, argv + argc);
    auto usage = [] {
        std::cerr << "usage: quorlin2-cli COMMAND ...\n";
        for (const auto& c : commandRegistry()) {
            std::cerr << "  quorlin2-cli " << c.usage << "\n";
        }
    };
    if (args.empty() || args[0] == "--help" || args[0] == "help") {
        usage();
        return args.empty() ? 2 : 0;
    }
    for (const auto& c : commandRegistry()) {
        if (c.name == args[0]) {
            // The window and the command line find the data folder's database key in the same place.
            quorlin::installDesktopKeyring();
            try {
                return c.run(Args(args.begin() + 1, args.end()));
            } catch (const std::exception& e) {
                std::cerr << "quorlin2-cli " << c.name << ": " << e.what() << "\n";
                return 1;
            } catch (...) {
                std::cerr << "quorlin2-cli " << c.name << ": unknown error\n";
                return 1;
            }
        }
    }
    std::cerr << "quorlin2-cli: unknown command '" << args[0] << "'\n";
    usage();
    return 2;
}
