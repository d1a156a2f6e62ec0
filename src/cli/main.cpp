#include "cli/cli_command.h"

#include <filesystem>

namespace quorlin::cli {

std::string programDir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path().string();
    }
    return self.parent_path().string();
}

} // namespace quorlin::cli

int main(int argc, char** argv) {
    quorlin::cli::CommandLine line;
    return line.run(argc, argv);
}
