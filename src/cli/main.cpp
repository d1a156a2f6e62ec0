#include "base/hidden_values.h"
#include "base/text_files.h"
#include "cli/cli_command.h"

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#endif

namespace quorlin::cli {

std::filesystem::path programDir() {
    return runningProgramFolder();
}

} // namespace quorlin::cli

int main(int argc, char** argv) {
    quorlin::cli::CommandLine line;
#ifdef _WIN32
    // Windows hands main its arguments in the ANSI code page, which loses Chinese file names on
    // other systems; the program's text is UTF-8, so the arguments are taken from the wide
    // command line, and the console is told that what we print is UTF-8.
    (void)argc;
    (void)argv;
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(quorlin::utf8FromPath(std::filesystem::path(wide[i])));
    }
    LocalFree(wide);
    std::vector<const char*> pointers;
    for (const auto& arg : args) {
        pointers.push_back(arg.c_str());
    }
    return line.run(count, pointers.data());
#else
    return line.run(argc, argv);
#endif
}
