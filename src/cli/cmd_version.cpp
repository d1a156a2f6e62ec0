/*
 * Adds the version command, which prints QUORLIN2_VERSION on a line of its own and returns 0.
 */
#include "cli/cli_command.h"
#include "quorlin_version.h"

#include <iostream>

namespace quorlin::cli {

void addVersionCommand(CommandLine& line) {
    line.addCommand(line.app(), "version", "Prints the program's version.", [] {
        std::cout << QUORLIN2_VERSION << "\n";
        return 0;
    });
}

} // namespace quorlin::cli
