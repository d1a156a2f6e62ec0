#include "support/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// Starts the very first command of a fresh data folder, its output thrown away.
pid_t startFirstCommand(const fs::path& home) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("QUORLIN2_HOME", home.c_str(), 1);
        setenv("QUORLIN2_KEYRING", "off", 1);
        execl(QUORLIN2_CLI_BIN, QUORLIN2_CLI_BIN, "group", "new", "First", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A first start killed at any moment (making the folder's id, its key, the database and its
// tables) leaves a folder whose next command works. The moments are spread evenly over the time a
// whole first start takes on this machine, measured first, and a little beyond its end, so that
// every step of it is met by some of the kills however fast or slow the machine is.
TEST(FirstStartKillTest, AFolderKilledAtAnyMomentOfItsFirstStartWorksAfter) {
    test::TempDir root;
    const auto started = std::chrono::steady_clock::now();
    const pid_t whole = startFirstCommand(root / "whole");
    ASSERT_GT(whole, 0);
    waitpid(whole, nullptr, 0);
    const auto firstStart =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    constexpr int kFolders = 40;
    const std::chrono::microseconds spread = firstStart * 6 / 5;
    for (int i = 0; i < kFolders; ++i) {
        const fs::path home = root / ("home" + std::to_string(i));
        const std::chrono::microseconds moment = spread * i / kFolders;
        const pid_t pid = startFirstCommand(home);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(moment);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        const auto cli = [&](const std::vector<std::string>& args) {
            return test::runCli(root.path(), {"QUORLIN2_HOME=" + home.string()}, args);
        };
        const test::CliRun added = cli({"group", "new", "Later"});
        EXPECT_EQ(added.exitCode, 0) << "killed after " << moment.count() << " us of " << firstStart.count()
                                     << ": " << added.err;
        const test::CliRun listed = cli({"group", "list"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_NE(listed.out.find("Later"), std::string::npos) << listed.out;
    }
}

} // namespace
} // namespace quorlin
