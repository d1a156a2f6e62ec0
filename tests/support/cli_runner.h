#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorlin::test {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A copy of quorlin2-cli with its settings file in `folder` (made, and opened to every user), for
// the tests that run the program as another user: the build folder may be closed to them.
// Returns the copy's path.
std::filesystem::path cliCopyForOtherUsers(const std::filesystem::path& folder);

// Runs the shell command; its standard output and exit code (err stays empty).
CliRun runShell(const std::string& command);

// Runs quorlin2-cli with the arguments, the environment assignments ("NAME=value") put before it,
// and input on its standard input. scratch is a folder for the captured streams.
CliRun runCli(const std::filesystem::path& scratch, const std::vector<std::string>& environment,
              const std::vector<std::string>& args, const std::string& input = {});

} // namespace quorlin::test
