#include "acquire/package_journal.h"
#include "base/hidden_values.h"
#include "run_fixture.h"
#include "store/database_key.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kOffers = {"520381707", "520381708", "520381710", "520381711",
                                          "520381712", "610452301", "610452302", "610452303"};

struct CliProcess {
    pid_t pid = -1;
    int out = -1;
};

CliProcess startDownload(const fs::path& home, const test::ServiceProcess& service,
                         const std::string& package) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        quorlin::test::setEnv("QUORLIN2_HOME", home.c_str());
        quorlin::test::setEnv("QUORLIN2_KEYRING", "off");
        quorlin::test::setEnv("http_proxy", service.proxyUrl().c_str());
        quorlin::test::setEnv("no_proxy", "127.0.0.1");
        execl(QUORLIN2_CLI_BIN, QUORLIN2_CLI_BIN, "download", "--kind", "taobao", "--out", package.c_str(),
              "--append", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Reads stdout lines until count lines said "written" (or the program ended).
std::vector<std::string> readWritten(int fd, std::size_t count) {
    std::vector<std::string> written;
    std::string buffer;
    char c;
    while (written.size() < count && read(fd, &c, 1) == 1) {
        if (c != '\n') {
            buffer += c;
            continue;
        }
        if (buffer.find(" written ") != std::string::npos) {
            written.push_back(buffer.substr(buffer.find(' ') + 1, 9));
        }
        buffer.clear();
    }
    return written;
}

std::set<std::string> packageOffers(const std::string& package) {
    std::set<std::string> offers;
    if (!fs::exists(package)) {
        return offers;
    }
    const nlohmann::json lines = test::readPackage(package);
    for (std::size_t i = 3; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 50u) << "partial row " << i;
        const std::string offer = lines[i].size() > 36 ? lines[i][36].get<std::string>() : "";
        EXPECT_TRUE(offers.insert(offer).second) << "row twice: " << offer;
    }
    return offers;
}

std::set<std::string> markedOffers(const Database& db) {
    std::set<std::string> offers;
    Statement st = db.prepare("select num_iid from TB_URL where IsDownload=1");
    while (st.step()) {
        offers.insert(st.text(0));
    }
    return offers;
}

TEST(RunKillTest, KilledDownloadLeavesWholeRowsAndTheNextRunAppendsTheRest) {
    test::ServiceOptions options;
    options.latencyMs = 60;
    test::RunFixture f(options);
    const std::string password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    // A fresh data folder for the command line, opened as the command line opens it.
    test::TempDir home;
    {
        const Database db = openFolderDatabase(home.path(), password).database;
        test::storeConnection(db, f.app);
        ASSERT_EQ(downloadCategories(f.app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        std::vector<std::string> lines;
        for (const std::string& n : kOffers) {
            lines.push_back(test::offerAddress(n));
        }
        addOfferLines(db, 0, lines);
        db.exec("update TB_URL set bcheck=1");
    }
    const std::string package = f.package();
    std::set<std::string> reported;

    // Killed at different moments: right after a row was reported, and somewhere inside an offer.
    for (const auto& [rowsFirst, extraMs] :
         std::vector<std::pair<std::size_t, int>>{{1, 0}, {1, 170}, {0, 250}}) {
        CliProcess cli = startDownload(home.path(), f.service, package);
        for (const std::string& offer : readWritten(cli.out, rowsFirst)) {
            reported.insert(offer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(extraMs));
        kill(cli.pid, SIGKILL);
        int status = 0;
        waitpid(cli.pid, &status, 0);
        close(cli.out);

        const std::set<std::string> inPackage = packageOffers(package);
        for (const std::string& offer : reported) {
            EXPECT_TRUE(inPackage.count(offer)) << offer << " was reported written";
        }
        // What the next start does first: a save cut short is taken out again.
        const Database db = openFolderDatabase(home.path(), password).database;
        recoverPackageJournal(db, package);
        EXPECT_EQ(packageOffers(package), markedOffers(db));
    }

    CliProcess cli = startDownload(home.path(), f.service, package);
    readWritten(cli.out, kOffers.size());
    int status = 0;
    waitpid(cli.pid, &status, 0);
    close(cli.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::set<std::string> all(kOffers.begin(), kOffers.end());
    EXPECT_EQ(packageOffers(package), all);
    const Database db = openFolderDatabase(home.path(), password).database;
    EXPECT_EQ(markedOffers(db), all);
    EXPECT_FALSE(fs::exists(package + ".journal"));
}

// The window keeps its check marks in the list and stores them when it closes; a window killed
// mid-run never closes. Each written row's unchecking is stored with its 已下载 state, so the
// restarted window's list (the stored marks) holds only the rows still to do, and the append run
// writes each offer once and spends one quota unit per offer.
TEST(RunKillTest, AKilledWindowRunDoesNotTakeWrittenRowsAgain) {
    const std::vector<std::string> offers(kOffers.begin(), kOffers.begin() + 6);
    test::ServiceOptions options;
    options.latencyMs = 40;
    test::RunFixture f(options);
    test::ListObserver list;
    list.rows = f.listed(offers);
    f.db.exec("update TB_URL set bcheck=1"); // as the window's last close stored them
    const DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    const std::size_t logMark = f.service.requestLog().size();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
        close(fds[0]);
        list.onDone = [&](const OfferDone& done) {
            const char c = done.written ? 'w' : 's';
            (void)!write(fds[1], &c, 1);
        };
        (void)f.run(settings, list); // the parent kills this process before the run ends
        _exit(0);
    }
    close(fds[1]);
    char c = 0;
    for (int written = 0; written < 2 && read(fds[0], &c, 1) == 1;) {
        written += c == 'w' ? 1 : 0;
    }
    kill(window, SIGKILL);
    waitpid(window, nullptr, 0);
    close(fds[0]);

    // The restarted window lists the stored marks.
    const std::string package = f.package();
    {
        const Database db = Database::open(f.db.path(), test::kPassword);
        recoverPackageJournal(db, package);
    }
    int done = 0;
    for (ListedRow& r : list.rows) {
        const test::StoredRow row = f.stored(r.row.uniqid);
        r.checked = row.bcheck == 1;
        if (row.isDownload == 1) {
            ++done;
            EXPECT_FALSE(r.checked) << r.numIid << " was written but is still checked";
        }
    }
    ASSERT_GE(done, 2);
    const RunResult again = f.run(f.settings(PackageKind::Taobao, list), list);
    EXPECT_EQ(again.end, RunEnd::Completed);
    EXPECT_EQ(again.written, static_cast<int>(offers.size()) - done);

    const std::set<std::string> inPackage = packageOffers(package);
    EXPECT_EQ(inPackage, std::set<std::string>(offers.begin(), offers.end()));
    EXPECT_EQ(test::readPackage(package).size(), 3 + offers.size()); // no row twice
    std::size_t offerRequests = 0;
    const std::vector<std::string> log = f.service.requestLog();
    for (std::size_t i = logMark; i < log.size(); ++i) {
        offerRequests += log[i].starts_with("POST /openapi/") ? 1 : 0;
    }
    // One request per offer, and at most one more for the offer in hand when the window died.
    EXPECT_LE(offerRequests, offers.size() + 1);
}

} // namespace
} // namespace quorlin
