// Watches of the command line killed at different rows: each next watch goes on with the rows the
// killed ones left, so that all the watches together ask for each offer once, plus at most the
// request each kill caught on its way.

#include "acquire/address_entry.h"
#include "acquire/watch_run.h"
#include "base/hidden_values.h"
#include "store/database_key.h"
#include "support/cli_runner.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

pid_t startWatch(const fs::path& home) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        quorlin::test::setEnv("QUORLIN2_HOME", home.c_str());
        quorlin::test::setEnv("QUORLIN2_KEYRING", "off");
        quorlin::test::setEnv("no_proxy", "127.0.0.1");
        execl(QUORLIN2_CLI_BIN, QUORLIN2_CLI_BIN, "watch", "--yes", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

std::int64_t countOf(const Database& db, const char* sql) {
    return std::stoll(db.scalarText(sql).value_or("0"));
}

TEST(WatchKillTest, KilledWatchesGoOnWhereTheyStopped) {
    test::ServiceOptions options;
    options.latencyMs = 40;
    options.log = true;
    test::ServiceProcess service(options);
    service.start();
    const std::string password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    test::TempDir home;
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(test::demoDataDir() / "offers")) {
        lines.push_back("http://detail.1688.com/offer/" + entry.path().stem().string() + ".html");
    }
    const Database db = openFolderDatabase(home.path(), password).database;
    test::storeConnection(db, test::demoConnection(service.host()));
    addOfferLines(db, 0, lines);
    db.exec("update TB_URL set IsDownload=1");
    const auto rows = static_cast<std::int64_t>(lines.size());
    ASSERT_EQ(countOf(db, "select count(*) from TB_URL"), rows);

    // Killed once it has compared so many rows in all; every kill may catch the requests on their
    // way (four by default).
    const std::vector<std::int64_t> killAt = {2, 7, 8, 15, 23};
    for (const std::int64_t compared : killAt) {
        SCOPED_TRACE(compared);
        const pid_t cli = startWatch(home.path());
        int status = 0;
        while (countOf(db, "select count(*) from TB_WATCHED") < compared &&
               waitpid(cli, &status, WNOHANG) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(cli, SIGKILL);
        waitpid(cli, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the watch ended before it was killed";
    }
    // The last one says where it goes on, and asks for the quota of the rows left only.
    const std::int64_t done = countOf(db, "select count(*) from TB_WATCHED");
    const test::CliRun last = test::runCli(
        home.path(), {"QUORLIN2_HOME=" + home.path().string(), "no_proxy=127.0.0.1"}, {"watch", "--yes"});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_NE(last.err.find("上次复查已完成 " + std::to_string(done) + " 项,继续复查其余 " +
                            std::to_string(rows - done) + " 项\n将复查 " + std::to_string(rows - done) +
                            " 个已下载宝贝"),
              std::string::npos)
        << last.err;

    EXPECT_LE(service.countRequests("/openapi/getdata.aspx"),
              lines.size() + static_cast<std::size_t>(kParallelOffersDefault) * killAt.size());
    EXPECT_EQ(
        countOf(db, "select count(*) from TB_URL where remark like '无变动-%' or remark like '已下架-%'"),
        rows);
    // Finished: the next watch compares every row again.
    EXPECT_EQ(countOf(db, "select count(*) from TB_WATCH"), 0);
    EXPECT_EQ(countOf(db, "select count(*) from TB_WATCHED"), 0);
}

} // namespace
} // namespace quorlin
