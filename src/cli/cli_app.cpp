#include "cli/cli_command.h"
#include "keyring/desktop_keyring.h"
#include "quorlin_version.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace quorlin::cli {

namespace {

// "unknown option --x" for what looks like an option, "unexpected argument x" for the rest.
std::string describeExtras(const std::vector<std::string>& extras) {
    std::string text;
    for (const std::string& extra : extras) {
        text += text.empty() ? "" : "; ";
        const bool option = extra.size() > 1 && extra[0] == '-';
        text += (option ? "unknown option " : "unexpected argument ") + extra;
    }
    return text;
}

// CLI11 says "--x: 1 required TEXT missing" for an option given last without its value, and
// speaks of subcommands where this program has commands.
std::string describeParseError(const CLI::ParseError& error) {
    const std::string what = error.what();
    if (what == "A subcommand is required") {
        return "a command must follow (see --help)";
    }
    const std::string missing = " missing";
    const auto colon = what.find(": ");
    if (error.get_name() == "ArgumentMismatch" && colon != std::string::npos && what.ends_with(missing) &&
        what.find(" required ", colon) != std::string::npos) {
        return what.substr(0, colon) + " needs a value";
    }
    return what;
}

std::string commandPath(const std::vector<const CLI::App*>& chain) {
    std::string path = "quorlin2-cli";
    for (const CLI::App* command : chain) {
        path += " " + command->get_name();
    }
    return path;
}

} // namespace

CommandLine::CommandLine()
    : m_app("Quorlin2 without the window: the same data folder and core.", "quorlin2-cli") {
    // Inherited by every command added later.
    m_formatter->label("Usage", "usage");
    m_formatter->label("SUBCOMMAND", "COMMAND");
    m_formatter->column_width(24);
    m_app.formatter(m_formatter);
    m_app.require_subcommand(1);
    // The first line help2man and scripts read: the program's name and version.
    m_app.set_version_flag("--version", std::string("quorlin2-cli ") + QUORLIN2_VERSION,
                           "Print the version and exit.");
    m_app.footer("quorlin2-cli COMMAND --help describes one command.");

    addSettingsCommand(*this);
    addServiceSettingsCommand(*this);
    addGroupCommand(*this);
    addAddCommand(*this);
    addListCommand(*this);
    addCheckCommand(*this);
    addSearchShopCommand(*this);
    addCategoriesCommand(*this);
    addMappingCommand(*this);
    addQuotaCommand(*this);
    addConvertCommand(*this);
    addDownloadCommand(*this);
    addWatchCommand(*this);
    addRulesCommand(*this);
    addBackupCommands(*this);
    addOverrideCommand(*this);
    addPackageCommand(*this);
    addHiddenCommand(*this);
    addVersionCommand(*this);
}

CLI::App* CommandLine::addCommand(CLI::App& parent, const std::string& name, const std::string& description,
                                  CommandFn run) {
    CLI::App* command = parent.add_subcommand(name, description);
    command->group("Commands");
    m_runs[command] = std::move(run);
    return command;
}

CLI::App* CommandLine::addGroup(CLI::App& parent, const std::string& name, const std::string& description) {
    CLI::App* group = parent.add_subcommand(name, description);
    group->group("Commands");
    // Exactly one, as on the app itself: CLI11 then reads a later word that happens to be a
    // command's name ("group new list") as a value, not as a second command.
    group->require_subcommand(1);
    return group;
}

bool CommandLine::isCommand(const std::string& word) const {
    const auto named =
        m_app.get_subcommands([&word](const CLI::App* command) { return command->check_name(word); });
    return !named.empty();
}

std::vector<const CLI::App*> CommandLine::chosenChain() const {
    std::vector<const CLI::App*> chain;
    const CLI::App* at = &m_app;
    for (;;) {
        const std::vector<CLI::App*> chosen = at->get_subcommands();
        if (chosen.empty()) {
            return chain;
        }
        at = chosen.front();
        chain.push_back(at);
    }
}

int CommandLine::usageError(const std::string& message) const {
    const std::vector<const CLI::App*> chain = chosenChain();
    const CLI::App* last = chain.empty() ? &m_app : chain.back();
    const std::string path = commandPath(chain);
    std::cerr << path << ": " << message << "\n"
              << m_formatter->make_usage(last, path) << "(" << path << " --help for more)\n";
    return kExitUsage;
}

int CommandLine::run(int argc, const char* const* argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << m_app.help();
        return kExitUsage;
    }
    if (args[0] == "help") {
        args[0] = "--help";
    }
    if (!args[0].starts_with("-") && !isCommand(args[0])) {
        std::cerr << "quorlin2-cli: unknown command '" << args[0] << "'\n" << m_app.help();
        return kExitUsage;
    }

    // CLI11 takes the arguments last first.
    std::reverse(args.begin(), args.end());
    try {
        m_app.parse(args);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return m_app.exit(error); // --help: the help text on stdout
        }
        const std::vector<std::string> extras = m_app.remaining(true);
        return usageError(extras.empty() ? describeParseError(error) : describeExtras(extras));
    }

    const std::vector<const CLI::App*> chain = chosenChain();
    const auto found = chain.empty() ? m_runs.end() : m_runs.find(chain.back());
    if (found == m_runs.end()) {
        return usageError("a command is needed");
    }
    // The window and the command line find the data folder's database key in the same place.
    installDesktopKeyring();
    const std::string name = chain.front()->get_name();
    try {
        return found->second();
    } catch (const std::exception& e) {
        std::cerr << "quorlin2-cli " << name << ": " << e.what() << "\n";
    } catch (...) {
        std::cerr << "quorlin2-cli " << name << ": 未知错误\n";
    }
    return kExitFailed;
}

} // namespace quorlin::cli
