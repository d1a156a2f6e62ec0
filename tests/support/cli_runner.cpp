/*
 * Runs the command-line program through the shell and captures what it leaves behind. Standard
 * output comes back through a pipe, while standard input and standard error pass through files in
 * the caller's scratch folder. These have fixed names, so runs that overlap need separate scratch
 * folders.
 */
#include "support/cli_runner.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace quorlin::test {

namespace {

// Inside single quotes the shell treats each character literally except the quote itself, so that
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text
// becomes '', which still counts as an argument.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

std::filesystem::path cliCopyForOtherUsers(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path program(QUORLIN2_CLI_BIN);
    fs::create_directories(folder);
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    // Set explicitly because the umask may have narrowed the mode of a new folder. Only this last
    // folder is opened; its parents must already let other users through.
    fs::permissions(folder, open);
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, open);
    fs::copy_file(program.parent_path() / "Quorlin2.ini", folder / "Quorlin2.ini",
                  fs::copy_options::overwrite_existing);
    fs::permissions(folder / "Quorlin2.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
    return copy;
}

CliRun runShell(const std::string& command) {
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // A normal exit with code 3 gives 3; a shell ended by a signal has no exit code and gives -1,
    // as does a failed popen.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CliRun runCli(const std::filesystem::path& scratch, const std::vector<std::string>& environment,
              const std::vector<std::string>& args, const std::string& input) {
    const auto inFile = scratch / "cli-stdin.txt";
    const auto errFile = scratch / "cli-stderr.txt";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the shell opens it.
    std::ofstream(inFile, std::ios::binary) << input;

    // Database keys of the temporary data folders go to key files, never the desktop keyring of
    // whoever runs the tests.
    std::string command = "QUORLIN2_KEYRING=off ";
    for (const auto& assignment : environment) {
        const auto eq = assignment.find('=');
        // Only the value is quoted, since the shell would not take a quoted name as an assignment:
        // "LANG=a b" becomes LANG='a b'. A later assignment of the same name wins, so a caller can
        // override the keyring setting above.
        command += assignment.substr(0, eq + 1) + shellQuoted(assignment.substr(eq + 1)) + " ";
    }
    command += shellQuoted(QUORLIN2_CLI_BIN);
    for (const auto& a : args) {
        command += " " + shellQuoted(a);
    }
    command += " <" + shellQuoted(inFile.string()) + " 2>" + shellQuoted(errFile.string());

    CliRun run = runShell(command);
    std::ifstream err(errFile, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
}

} // namespace quorlin::test
