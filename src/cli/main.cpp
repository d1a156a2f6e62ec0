#include "base/hidden_values.h"
#include "cli/cli_command.h"

#include <filesystem>

namespace quorlin::cli {

std::filesystem::path programDir() {
    return runningProgramFolder();
}

} // namespace quorlin::cli

int main(int argc, char** argv) {
    quorlin::cli::CommandLine line;
    return line.run(argc, argv);
}
