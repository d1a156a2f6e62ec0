#include "base/version_text.h"
#include "support/cli_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// Runs the program as a script or a packaging tool would: no display of any kind.
test::CliRun ask(const fs::path& program, const char* option) {
    return test::runShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program.string() + "' " +
                          option + " 2>/dev/null");
}

// Every shipped program answers --version with its name and version, and --help with its usage,
// on standard output and with status 0, before it needs a window.
TEST(ProgramInfoTest, EveryProgramAnswersVersionAndHelpWithoutADisplay) {
    struct Program {
        const char* file;
        const char* name; // as --version names it
    };
    for (const Program& p : {Program{"quorlin2-cli", "quorlin2-cli"}, Program{"Quorlin2", "Quorlin2"},
                             Program{"update", "quorlin2-update"}}) {
        SCOPED_TRACE(p.file);
        const fs::path program = fs::path(QUORLIN2_BIN_DIR) / p.file;
        if (!fs::exists(program)) {
            continue; // a build without the window programs
        }
        const test::CliRun version = ask(program, "--version");
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " + fileVersionText() + "\n");
        for (const char* option : {"--help", "-h"}) {
            const test::CliRun help = ask(program, option);
            EXPECT_EQ(help.exitCode, 0) << option;
            EXPECT_NE(help.out.find("sage: "), std::string::npos) << option << ": " << help.out;
        }
    }
}

} // namespace
} // namespace quorlin
