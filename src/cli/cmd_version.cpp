#include "cli/cli_command.h"
#include "quorlin_version.h"

#include <iostream>

namespace quorlin::cli {
namespace {

const CliCommand versionCommand("version", "version", [](const Args&) {
    std::cout << QUORLIN2_VERSION << "\n";
    return 0;
});

} // namespace
} // namespace quorlin::cli
