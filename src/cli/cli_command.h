#pragma once

// Commands of quorlin2-cli register themselves: each command file defines one CliCommand at
// namespace scope, so adding a command never touches main.cpp.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorlin::cli {

using Args = std::vector<std::string>;
// Returns the process exit code; messages go to stdout (results) and stderr (errors).
using CommandFn = std::function<int(const Args& args)>;

struct CliCommand {
    CliCommand(std::string name, std::string usage, CommandFn run);
};

struct RegisteredCommand {
    std::string name;
    std::string usage;
    CommandFn run;
};

std::vector<RegisteredCommand>& commandRegistry();

// The folder of the running quorlin2-cli, for the settings file and the data folder.
std::filesystem::path programDir();

} // namespace quorlin::cli
