#include "acquire/run_texts.h"
#include "base/hidden_values.h"
#include "convert/package_journal.h"
#include "convert/package_writer.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "run_fixture.h"
#include "store/database_key.h"
#include "store/writer_lock.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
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

// The process's standard error (where each offer's line goes) is read from `out`; `parallel`
// (when given) is --parallel's figure.
CliProcess startDownload(const fs::path& home, const test::ServiceProcess& service,
                         const std::string& package, const char* parallel = nullptr) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        (void)!freopen("/dev/null", "w", stdout);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        quorlin::test::setEnv("QUORLIN2_HOME", home.c_str());
        quorlin::test::setEnv("QUORLIN2_KEYRING", "off");
        quorlin::test::setEnv("http_proxy", service.proxyUrl().c_str());
        quorlin::test::setEnv("no_proxy", "127.0.0.1");
        if (parallel != nullptr) {
            execl(QUORLIN2_CLI_BIN, QUORLIN2_CLI_BIN, "download", "--kind", "taobao", "--out",
                  package.c_str(), "--append", "--parallel", parallel, static_cast<char*>(nullptr));
        }
        execl(QUORLIN2_CLI_BIN, QUORLIN2_CLI_BIN, "download", "--kind", "taobao", "--out", package.c_str(),
              "--append", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Reads lines until count lines said "已写入" (or the program ended); what was read is added
// to `seen` when given.
std::vector<std::string> readWritten(int fd, std::size_t count, std::string* seen = nullptr) {
    std::vector<std::string> written;
    std::string buffer;
    char c;
    while (written.size() < count && read(fd, &c, 1) == 1) {
        if (seen != nullptr) {
            *seen += c;
        }
        if (c != '\n') {
            buffer += c;
            continue;
        }
        if (buffer.find(" 已写入 ") != std::string::npos) {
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
    EXPECT_EQ(again.end, RunEnd::Completed) << (list.errors.empty() ? "" : list.errors.back());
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

// Lists the rows as the restarted window does: the stored check marks.
void relist(test::RunFixture& f, test::ListObserver& list) {
    for (ListedRow& r : list.rows) {
        r.checked = f.stored(r.row.uniqid).bcheck == 1;
    }
}

std::size_t offerRequestsSince(const test::RunFixture& f, std::size_t mark) {
    const std::vector<std::string> log = f.service.requestLog();
    std::size_t count = 0;
    for (std::size_t i = mark; i < log.size(); ++i) {
        count += log[i].starts_with("POST /openapi/getdata.aspx") ? 1 : 0;
    }
    return count;
}

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The list of a window run that pauses when it starts saving one row, until the parent says on.
struct PausingList : test::ListObserver {
    std::function<void(std::int64_t, const std::string&)> onRemark;
    void rowRemark(std::int64_t id, const std::string& remark) override {
        ListObserver::rowRemark(id, remark);
        if (onRemark) {
            onRemark(id, remark);
        }
    }
};

// Runs the download in a child process (a window's run) and kills it while it saves the row:
// its journal written and the row appended to the package, its commit held back by another
// connection's write lock. whilePaused runs once the save has begun. The journal the save left.
std::optional<PackageJournalEntry> killWhileSaving(test::RunFixture& f, PausingList& list,
                                                   const DownloadRunSettings& settings, std::int64_t uniqid,
                                                   const std::function<void()>& whilePaused = nullptr) {
    int toParent[2];
    int toChild[2];
    EXPECT_EQ(pipe(toParent), 0);
    EXPECT_EQ(pipe(toChild), 0);
    const pid_t window = fork();
    if (window == 0) {
        list.onRemark = [&](std::int64_t id, const std::string& remark) {
            if (id == uniqid && remark == SavingRemark) {
                char c = 'S';
                (void)!write(toParent[1], &c, 1);
                (void)!read(toChild[0], &c, 1); // until the parent holds the database
            }
        };
        (void)f.run(settings, list); // killed at its commit
        _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(toParent[0], &c, 1), 1);
    if (whilePaused) {
        whilePaused();
    }
    const Database holder = Database::open(f.db.path(), test::kPassword);
    holder.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(write(toChild[1], &c, 1), 1);
    const std::string package = settings.saveFile;
    std::optional<PackageJournalEntry> journal;
    for (int i = 0; i < 1000; ++i) {
        journal = readPackageJournal(package);
        std::error_code ec;
        if (journal && fs::file_size(package, ec) > journal->previousSize.value_or(0) && !ec) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the row's append ends
    kill(window, SIGKILL);
    waitpid(window, nullptr, 0);
    holder.exec("ROLLBACK");
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        close(fd);
    }
    list.onRemark = nullptr;
    return journal;
}

// Four offers on their way at once: a kill costs at most those four requests (their replies, kept
// as they arrive, serve the next run), and no offer is ever written twice.
TEST(RunKillTest, KilledRunsWithFourOffersOnTheirWayAskForNoOfferTwice) {
    test::ServiceOptions options;
    options.latencyMs = 40;
    test::RunFixture f(options);
    const std::string password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    test::TempDir home;
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(test::demoDataDir() / "offers")) {
        lines.push_back(test::offerAddress(entry.path().stem().string()));
    }
    {
        const Database db = openFolderDatabase(home.path(), password).database;
        test::storeConnection(db, f.app);
        ASSERT_EQ(downloadCategories(f.app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        addOfferLines(db, 0, lines);
        db.exec("update TB_URL set bcheck=1");
    }
    const std::string package = f.package();
    const std::size_t mark = f.service.requestLog().size();
    const auto rowsLeft = [&] {
        const Database db = openFolderDatabase(home.path(), password).database;
        return std::stoll(db.scalarText("select count(*) from TB_URL where bcheck=1").value_or("0"));
    };

    // Killed once so many rows were taken off the list in all (written or skipped).
    const std::vector<long long> killAt = {1, 3, 8, 14, 21};
    const auto rows = static_cast<long long>(lines.size());
    for (const long long done : killAt) {
        SCOPED_TRACE(done);
        CliProcess cli = startDownload(home.path(), f.service, package, "4");
        int status = 0;
        while (rows - rowsLeft() < done && waitpid(cli.pid, &status, WNOHANG) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(cli.pid, SIGKILL);
        waitpid(cli.pid, &status, 0);
        close(cli.out);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
        const Database db = openFolderDatabase(home.path(), password).database;
        recoverPackageJournal(db, package);
        EXPECT_EQ(packageOffers(package), markedOffers(db));
    }

    CliProcess cli = startDownload(home.path(), f.service, package, "4");
    readWritten(cli.out, lines.size());
    int status = 0;
    waitpid(cli.pid, &status, 0);
    close(cli.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rowsLeft(), 0);
    const Database db = openFolderDatabase(home.path(), password).database;
    EXPECT_EQ(packageOffers(package), markedOffers(db)); // each row once
    EXPECT_LE(offerRequestsSince(f, mark), lines.size() + 4 * killAt.size());
}

// A window run killed between appending the second offer's row and storing it in the item table;
// after the restart the person chooses 新文件, so the next run writes another package. That run
// first mends the interrupted save of the first package (its journal is recorded in the
// database): the stray row goes, the journal goes, and the offer is written once, to the new
// package. Every reply that arrived before the kill was kept: with the reply fetched ahead stored
// too, the two runs ask for each offer exactly once; killed before that reply was stored, the
// request then on its way is the only one asked again (one per kill, the bound).
TEST(RunKillTest, ASaveKilledBeforeItsCommitIsMendedWhenTheNextRunWritesAnotherPackage) {
    const std::vector<std::string> offers = {"520381707", "520381710", "520381711"};
    for (const bool aheadKept : {true, false}) {
        SCOPED_TRACE(aheadKept ? "reply fetched ahead kept before the kill" : "killed at once");
        test::ServiceOptions options;
        options.latencyMs = 20;
        test::RunFixture f(options);
        PausingList list;
        list.rows = f.listed(offers);
        f.db.exec("update TB_URL set bcheck=1");
        const std::int64_t second = list.rows[1].row.uniqid;
        const std::string first = f.package("第一个.csv");
        DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        settings.saveFile = first;
        const std::size_t logMark = f.service.requestLog().size();

        const std::optional<PackageJournalEntry> journal = killWhileSaving(f, list, settings, second, [&] {
            if (aheadKept) {
                // The third offer's reply, fetched ahead, is stored by its own thread.
                for (int i = 0; i < 1000 && !f.replyKept(offers[2]); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
        ASSERT_TRUE(journal && journal->previousSize) << "the run never appended its second row";
        ASSERT_GT(fs::file_size(first), *journal->previousSize);
        EXPECT_EQ(f.db.scalarText("select count(*) from TB_JOURNAL"), "1");
        EXPECT_EQ(f.stored(second).isDownload, 0);

        relist(f, list);
        DownloadRunSettings next = f.settings(PackageKind::Taobao, list);
        next.saveFile = f.package("第二个.csv");
        const RunResult again = f.run(next, list);
        EXPECT_EQ(again.end, RunEnd::Completed);
        EXPECT_EQ(again.written, 2);
        EXPECT_TRUE(list.errors.empty()) << list.errors[0];

        EXPECT_EQ(packageOffers(first), std::set<std::string>{offers[0]});
        EXPECT_EQ(fs::file_size(first), *journal->previousSize);
        EXPECT_FALSE(fs::exists(packageJournalPath(first)));
        EXPECT_EQ(f.db.scalarText("select count(*) from TB_JOURNAL"), "0");
        EXPECT_EQ(packageOffers(next.saveFile), (std::set<std::string>{offers[1], offers[2]}));
        EXPECT_EQ(markedOffers(f.db), std::set<std::string>(offers.begin(), offers.end()));
        EXPECT_EQ(f.stored(second).isDownload, 1);

        const std::size_t requests = offerRequestsSince(f, logMark);
        if (aheadKept) {
            EXPECT_EQ(requests, offers.size());
        } else {
            EXPECT_LE(requests, offers.size() + 1);
        }
        EXPECT_EQ(f.db.scalarText("select count(*) from TB_REPLY_CACHE"), "0");
    }
}

// A save killed at the package's first row (the save made the file) or at its third; then another
// package is copied over the file, as a person copies a package or saves one from a spreadsheet.
// The mending of the next start (or of check --all) leaves that file byte for byte as it went in,
// says so once, and forgets the save.
TEST(RunKillTest, APackageCopiedOverAnInterruptedSaveIsLeftAsItIs) {
    const std::vector<std::string> offers = {"520381707", "520381710", "520381711"};
    for (const std::size_t killedAt : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE("killed at row " + std::to_string(killedAt + 1));
        test::RunFixture f;
        PausingList list;
        list.rows = f.listed(offers);
        f.db.exec("update TB_URL set bcheck=1");
        const DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
        const std::optional<PackageJournalEntry> journal =
            killWhileSaving(f, list, settings, list.rows[killedAt].row.uniqid);
        ASSERT_TRUE(journal) << "the run never began its save";
        EXPECT_EQ(journal->previousSize.has_value(), killedAt > 0);
        ASSERT_EQ(f.db.scalarText("select count(*) from TB_JOURNAL"), "1");

        const fs::path other = f.out / "另一个数据包.csv";
        for (int i = 0; i < 40; ++i) {
            const std::string record = "标题 " + std::to_string(i) + "{[,]}50010850{[,]}";
            ASSERT_TRUE(
                writeTaobaoRow(record, other, i == 0 ? PackageWriteMode::Create : PackageWriteMode::Append)
                    .ok());
        }
        const std::string package = settings.saveFile;
        fs::copy_file(other, package, fs::copy_options::overwrite_existing);

        const Database db = Database::open(f.db.path(), test::kPassword);
        EXPECT_EQ(mendPackageJournalsAtStart(db),
                  std::vector<std::string>{kJournalChangedLead + package + kJournalChangedTail});
        EXPECT_EQ(fileBytes(package), fileBytes(other));
        EXPECT_EQ(db.scalarText("select count(*) from TB_JOURNAL"), "0");
        EXPECT_FALSE(fs::exists(packageJournalPath(package)));
        EXPECT_TRUE(mendPackageJournalsAtStart(db).empty());
        EXPECT_EQ(fileBytes(package), fileBytes(other));
    }
}

// Tells the parent, through a pipe, when the run takes the watched row.
class TakenSignal : public test::ListObserver {
  public:
    int fd = -1;
    std::int64_t watched = 0;
    void rowState(std::int64_t id, ItemState state) override {
        ListObserver::rowState(id, state);
        if (id == watched && state == ItemState::Downloading) {
            (void)!write(fd, "t", 1);
        }
    }
};

// A window run killed while it waits for an offer's reply. At the next start (the window's list
// and the command line's list read the same table) that row is not "下载中": it has its state from
// before the run, its remark says the run broke off, and the 失败 filter lists it.
TEST(RunKillTest, ARowTakenWhenTheRunWasKilledShowsItsEarlierStateAtTheNextStart) {
    test::ServiceOptions options;
    options.fault = "stall,offer=520381708,seconds=12";
    test::RunFixture f(options);
    TakenSignal list;
    list.rows = f.listed({"520381707", "520381708"});
    list.watched = list.rows[1].row.uniqid;
    const DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
        close(fds[0]);
        list.fd = fds[1];
        (void)f.run(settings, list); // killed while it waits for the stalled reply
        _exit(0);
    }
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    kill(window, SIGKILL);
    waitpid(window, nullptr, 0);
    close(fds[0]);

    const Database db = Database::open(f.db.path(), test::kPassword);
    // The list shows the rows of the groups that exist.
    (void)createGroup(db, "默认");
    moveItemsToGroup(db, findGroupId(db, "默认").value(), {list.rows[0].row.uniqid, list.watched});
    std::map<std::int64_t, ItemRow> listed;
    for (ItemRow& row : loadItemRows(db, ItemFilter{})) {
        listed[row.uniqid] = row;
    }
    EXPECT_EQ(listed.at(list.rows[0].row.uniqid).state, ItemState::Downloaded);
    const ItemRow& taken = listed.at(list.watched);
    EXPECT_EQ(taken.state, ItemState::NotDownloaded);
    EXPECT_TRUE(taken.remark.starts_with("失败-") && taken.remark.ends_with(":下载中断")) << taken.remark;
    ItemFilter failed;
    failed.status = ItemStatusFilter::Failed;
    const std::vector<ItemRow> failedRows = loadItemRows(db, failed);
    ASSERT_EQ(failedRows.size(), 1u);
    EXPECT_EQ(failedRows[0].uniqid, list.watched);
}

// The lock file taken from under a running download (removed, or another file renamed over it) and
// a second download of the folder started into another package: the two never both write. The
// first stops before its next save with the reason and a failure exit, the second takes the folder
// and writes the rest, the row the first had in hand included; no offer is in both packages.
TEST(RunKillTest, ASecondDownloadBesideALockTakenFromUnderTheFirstWritesEachOfferOnce) {
    const struct {
        const char* name;
        void (*takeAway)(const fs::path& lockFile);
    } cases[] = {
        {"removed", [](const fs::path& lockFile) { fs::remove(lockFile); }},
        {"replaced",
         [](const fs::path& lockFile) {
             std::ofstream(lockFile.string() + ".new") << "";
             fs::rename(lockFile.string() + ".new", lockFile);
         }},
    };
    test::ServiceOptions options;
    options.latencyMs = 60;
    test::RunFixture f(options);
    const std::string password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        {
            const Database db = openFolderDatabase(home.path(), password).database;
            test::storeConnection(db, f.app);
            ASSERT_EQ(downloadCategories(f.app, db, nullptr).outcome,
                      ItemcatsDownloadResult::Outcome::Stored);
            std::vector<std::string> lines;
            for (const std::string& n : kOffers) {
                lines.push_back(test::offerAddress(n));
            }
            addOfferLines(db, 0, lines);
            db.exec("update TB_URL set bcheck=1");
        }
        const std::string firstPackage = f.package((std::string(c.name) + "-第一.csv").c_str());
        const std::string secondPackage = f.package((std::string(c.name) + "-第二.csv").c_str());
        std::string firstText;
        std::string secondText;

        // One offer on its way, so the first's rows are not all in hand already: right after a
        // save, its next check is an offer away.
        CliProcess first = startDownload(home.path(), f.service, firstPackage, "1");
        ASSERT_EQ(readWritten(first.out, 1, &firstText).size(), 1u);
        c.takeAway(writerLockFile(home.path()));
        CliProcess second = startDownload(home.path(), f.service, secondPackage);

        // Both read to their end (a few lines each) before they are waited for.
        readWritten(first.out, kOffers.size() + 1, &firstText);
        readWritten(second.out, kOffers.size() + 1, &secondText);
        int firstStatus = 0;
        int secondStatus = 0;
        waitpid(first.pid, &firstStatus, 0);
        waitpid(second.pid, &secondStatus, 0);
        close(first.out);
        close(second.out);

        const std::set<std::string> inFirst = packageOffers(firstPackage);
        const std::set<std::string> inSecond = packageOffers(secondPackage);
        for (const std::string& offer : inFirst) {
            EXPECT_FALSE(inSecond.count(offer)) << offer << " is in both packages";
        }
        std::set<std::string> inEither = inFirst;
        inEither.insert(inSecond.begin(), inSecond.end());
        const std::set<std::string> all(kOffers.begin(), kOffers.end());
        EXPECT_EQ(inEither, all);
        {
            const Database db = openFolderDatabase(home.path(), password).database;
            EXPECT_EQ(markedOffers(db), all);
        }
        // The first took its lock again before the second started: then the second is the one
        // refused, and the first writes everything.
        const bool firstStopped = firstText.find(kNoLongerWriterText) != std::string::npos;
        const bool secondRefused = secondText.find(folderInUseText()) != std::string::npos;
        EXPECT_TRUE(firstStopped || secondRefused) << firstText << "\n" << secondText;
        const auto exitCode = [](int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; };
        if (firstStopped) {
            EXPECT_NE(exitCode(firstStatus), 0);
            EXPECT_EQ(exitCode(secondStatus), 0) << secondText;
            EXPECT_EQ(inFirst.size(), 1u);
        } else {
            EXPECT_NE(exitCode(secondStatus), 0);
            EXPECT_EQ(exitCode(firstStatus), 0) << firstText;
        }
    }
}

} // namespace
} // namespace quorlin
