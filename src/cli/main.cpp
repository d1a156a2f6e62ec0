#include "base/hidden_values.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "cli/cli_command.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorlin::cli {

std::filesystem::path programDir() {
    return runningProgramFolder();
}

} // namespace quorlin::cli

int main(int argc, char** argv) {
    quorlin::disableCrashDumps(); // before the first secret is read
    quorlin::cli::CommandLine line;
    // The program's text is UTF-8: so are the arguments it reads and what it prints.
    quorlin::useUtf8Console();
    const std::vector<std::string> args = quorlin::programArguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(args.size());
    for (const auto& arg : args) {
        pointers.push_back(arg.c_str());
    }
    return line.run(static_cast<int>(args.size()), pointers.data());
}
