#pragma once

// quorlin2-cli is one CLI11 app: every command is a subcommand with its own options, so each
// gets --help, a usage error for an unknown option, a missing value or an extra argument, and
// the same exit codes. Each cmd_*.cpp registers its own command through one add*Command
// function; cli_app.cpp calls them in the order --help lists them.

#include "store/database.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::cli {

// Runs a parsed command and returns the process exit code; results go to stdout, messages
// to stderr.
using CommandFn = std::function<int()>;

// Exit codes shared by every command.
inline constexpr int kExitFailed = 1; // the command ran and did not succeed
inline constexpr int kExitUsage = 2;  // the command line did not parse

class CommandLine {
  public:
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    CLI::App& app() { return m_app; }

    // A command under parent (the app or a command group) that runs `run` once the line is
    // parsed. Options and positionals are added to the returned app by the caller.
    CLI::App* addCommand(CLI::App& parent, const std::string& name, const std::string& description,
                         CommandFn run);
    // A command that only gathers subcommands (e.g. "group new", "group list"): one must follow.
    CLI::App* addGroup(CLI::App& parent, const std::string& name, const std::string& description);

    // Parses the arguments and runs the chosen command; returns the process exit code.
    int run(int argc, const char* const* argv);

  private:
    int usageError(const std::string& message) const;
    bool isCommand(const std::string& word) const;
    // The subcommands named on the line, outermost first.
    std::vector<const CLI::App*> chosenChain() const;

    std::shared_ptr<CLI::Formatter> m_formatter = std::make_shared<CLI::Formatter>();
    CLI::App m_app;
    std::map<const CLI::App*, CommandFn> m_runs;
};

// One per command file.
void addSettingsCommand(CommandLine& line);
void addServiceSettingsCommand(CommandLine& line);
void addGroupCommand(CommandLine& line);
void addAddCommand(CommandLine& line);
void addListCommand(CommandLine& line);
void addCheckCommand(CommandLine& line);
void addSearchShopCommand(CommandLine& line);
void addCategoriesCommand(CommandLine& line);
void addMappingCommand(CommandLine& line);
void addQuotaCommand(CommandLine& line);
void addConvertCommand(CommandLine& line);
void addDownloadCommand(CommandLine& line);
void addWatchCommand(CommandLine& line);
void addRulesCommand(CommandLine& line);
void addBackupCommands(CommandLine& line); // backup, restore, verify
void addOverrideCommand(CommandLine& line);
void addPackageCommand(CommandLine& line);
void addHiddenCommand(CommandLine& line);
void addVersionCommand(CommandLine& line);

// After a command that wrote rows (a download, a watch): an automatic backup of the database, as
// the window makes one; a failure is said on standard error and does not fail the command.
void backUpAfterWrites(const Database& db);

// The folder of the running quorlin2-cli, for the settings file and the data folder.
std::filesystem::path programDir();

} // namespace quorlin::cli
