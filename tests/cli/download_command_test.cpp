#include "acquire/address_entry.h"
#include "base/codepage.h"
#include "base/hidden_values.h"
#include "base/text_files.h"
#include "catalog/category_download.h"
#include "cli_home.h"
#include "convert/package_journal.h"
#include "convert/package_writer.h"
#include "items/group_store.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/cli_runner.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlin {
namespace {

// Rows and fields per row of a package, as Python's csv module reads it.
std::string packageShape(const std::filesystem::path& package) {
    const std::string command =
        "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],encoding=\"utf-16\",newline=\"\"),"
        "delimiter=\"\\t\")); print(len(r), sorted({len(x) for x in r}))' \"" +
        package.string() + "\"";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

using test::CliHome;

// A run whose pictures on the main picture host all fail (four main pictures and one of the
// description) ends written, and says how many pictures are missing.
TEST(DownloadCommandTest, SaysHowManyPicturesFailed) {
    test::ServiceOptions options;
    options.fault = "http500,host=img.demo-pictures.example";
    CliHome h(options, {"520381707"});
    const auto package = h.out / "数据包.csv";
    const test::CliRun run = h.cli({"download", "--kind", "taobao", "--out", package.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(
        run.err.find("完成下载并生成数据包.\n已写入 1 个宝贝.\n另有 5 张图片下载失败,数据包中缺少这些图片."),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(":5 张图片下载失败 图片 7 张, 失败 5 张"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, package.string() + "\n");
    EXPECT_EQ(packageShape(package), "4 [50]\n");
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --append onto a package of the other kind, or onto a file that is no package of ours, is refused
// before anything is fetched: the reason on stderr, exit 1, the file as it was. Onto a package of
// the same kind the row is appended.
TEST(DownloadCommandTest, AppendsOnlyToAPackageOfTheSameKind) {
    test::ServiceProcess service;
    service.start();
    test::TempDir home;
    test::TempDir out;
    {
        const Database db =
            openProgramDatabase(home.path(), loadHiddenValues(test::shippedIniPath()).databasePassword);
        const ServiceConnection app = test::demoConnection(service.host());
        test::storeConnection(db, app);
        ASSERT_EQ(downloadCategories(app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        addOfferLines(db, 0, {"http://detail.1688.com/offer/520381707.html"});
        db.exec("update TB_URL set bcheck=1");
    }
    const auto taobao = out / "淘宝.csv";
    const auto alibaba = out / "阿里.csv";
    const auto other = out / "其他.csv";
    ASSERT_TRUE(writeTaobaoRow("a{[,]}b", taobao, PackageWriteMode::Create).ok());
    ASSERT_TRUE(writeAlibabaRow("a{[,]}b", alibaba, PackageWriteMode::Create).ok());
    std::ofstream(other) << "offer,price\n";
    const auto download = [&](const std::string& kind, const std::filesystem::path& package) {
        return test::runCli(home.path(),
                            {"QUORLIN2_HOME=" + home.path().string(), "http_proxy=" + service.proxyUrl(),
                             "no_proxy=127.0.0.1"},
                            {"download", "--kind", kind, "--out", package.string(), "--append"});
    };

    const struct {
        const char* kind;
        std::filesystem::path package;
        std::string reason;
    } refused[] = {
        {"alibaba", taobao, "该文件是淘宝助理数据包,不能追加阿里巴巴商机助理数据。"},
        {"taobao", alibaba, "该文件是阿里巴巴商机助理数据包,不能追加淘宝助理数据。"},
        {"taobao", other, "该文件不是本程序生成的数据包,不能追加。"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.package.string());
        const std::string before = fileBytes(c.package);
        const test::CliRun run = download(c.kind, c.package);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(fileBytes(c.package) == before) << "the file changed";
    }

    const std::string before = fileBytes(alibaba);
    const test::CliRun run = download("alibaba", alibaba);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fileBytes(alibaba).starts_with(before + std::string("\r\0\n\0", 4)));
    // The header, the two-field row written above and the offer's 25 fields.
    EXPECT_EQ(packageShape(alibaba), "5 [2, 25]\n");
}

// --new makes a file that did not exist, whose name says its kind: runs of both kinds in one
// minute beside the same package each write a package of their own, holding only rows of its kind.
TEST(DownloadCommandTest, NewTwiceInOneMinuteMakesTwoPackagesOfTheirKinds) {
    CliHome h(test::ServiceOptions{}, {"520381707"});
    const auto package = h.out / "p.csv";
    ASSERT_TRUE(writeTaobaoRow("a{[,]}b", package, PackageWriteMode::Create).ok());
    const std::string before = fileBytes(package);
    const struct {
        const char* kind;
        const char* prefix;
        const char* shape;
    } runs[] = {
        {"taobao", "淘宝数据包_", "4 [50]\n"},
        {"alibaba", "阿里数据包_", "4 [25]\n"},
        {"taobao", "淘宝数据包_", "4 [50]\n"},
    };
    std::vector<std::string> made;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.kind);
        ASSERT_EQ(h.cli({"check", "--all"}).exitCode, 0);
        const test::CliRun run = h.cli({"download", "--kind", r.kind, "--out", package.string(), "--new"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string out = run.out;
        out.pop_back(); // the path is the last line
        const std::filesystem::path written = pathFromUtf8(out.substr(out.rfind('\n') + 1));
        EXPECT_EQ(written.parent_path(), h.out.path());
        EXPECT_TRUE(utf8FromPath(written.filename()).starts_with(r.prefix)) << written;
        EXPECT_EQ(std::count(made.begin(), made.end(), written.string()), 0) << written;
        made.push_back(written.string());
        EXPECT_EQ(packageShape(written), r.shape);
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(packageShape(made[i]), runs[i].shape) << made[i];
    }
    EXPECT_EQ(fileBytes(package), before);
}

// An offer the service no longer knows is skipped with its remark; the run writes the others and
// ends as a completed run does. The 失败 filter then lists that row alone.
TEST(DownloadCommandTest, SkipsATakenDownOfferAndListsItUnderFailed) {
    CliHome h({}, {"520381707", "599999999", "520381710"});
    const auto package = h.out / "数据包.csv";
    const test::CliRun run = h.cli({"download", "--kind", "taobao", "--out", package.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("2/3 599999999 已跳过 失败-"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(":宝贝不存在或已下架\n"), std::string::npos) << run.err;
    EXPECT_NE(
        run.err.find("完成下载并生成数据包.\n已写入 2 个宝贝.\n已跳过 1 个宝贝(宝贝不存在或已下架 1).\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(packageShape(package), "5 [50]\n");

    const test::CliRun failed = h.cli({"list", "--status", "失败"});
    ASSERT_EQ(failed.exitCode, 0) << failed.err;
    EXPECT_TRUE(failed.out.starts_with("未下载\thttp://detail.1688.com/offer/599999999.html\t"))
        << failed.out;
    EXPECT_EQ(std::count(failed.out.begin(), failed.out.end(), '\n'), 1) << failed.out;
    EXPECT_NE(failed.out.find("\t失败-"), std::string::npos) << failed.out;
}

// Written rows, one offer's price raised at the source: `watch` prints that row alone, marks the
// rows, and says what it did; with the service gone it stops with exit 1.
TEST(WatchCommandTest, PrintsTheChangedRowsAndStopsOnAServiceFailure) {
    test::TempDir set;
    std::filesystem::copy(test::demoDataDir(), set / "data", std::filesystem::copy_options::recursive);
    CliHome h(test::ServiceOptions{.dataDir = set / "data"}, {"520381707", "520381712"});
    const auto package = h.out / "数据包.csv";
    ASSERT_EQ(h.cli({"download", "--kind", "taobao", "--out", package.string()}).exitCode, 0);

    const auto offer = set / "data" / "offers" / "520381707.json";
    std::string text = fileBytes(offer);
    text.replace(text.find("\"68.00\""), 7, "\"71.00\"");
    std::ofstream(offer, std::ios::binary | std::ios::trunc) << text;

    const test::CliRun run = h.cli({"watch", "--yes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "520381707\t有变动\t价格 68.00→71.00\n");
    EXPECT_NE(run.err.find("将复查 2 个已下载宝贝, 每个消耗 1 次流量 (当月剩余 "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("复查完成: 共复查 2 个, 有变动 1 个, 已下架 0 个, 失败 0 个"), std::string::npos)
        << run.err;
    const test::CliRun listed = h.cli({"list"});
    EXPECT_NE(listed.out.find("\t有变动-"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\t无变动-"), std::string::npos) << listed.out;

    h.service.stop();
    const test::CliRun failed = h.cli({"watch", "--yes"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("复查中断: "), std::string::npos) << failed.err;
}

// A watch killed part-way leaves every row either compared (its whole remark) or as it was; a
// second watch compares the rest.
TEST(WatchCommandTest, AKilledWatchLeavesEveryRowComparedOrNot) {
    test::TempDir set;
    std::filesystem::copy(test::demoDataDir(), set / "data", std::filesystem::copy_options::recursive);
    const std::vector<std::string> offers = {"520381707", "520381708", "520381709", "520381710",
                                             "520381711", "610452301", "610452302", "610452303"};
    CliHome h(test::ServiceOptions{.dataDir = set / "data", .latencyMs = 40}, offers);
    ASSERT_EQ(h.cli({"download", "--kind", "taobao", "--out", (h.out / "数据包.csv").string()}).exitCode, 0);
    // Every offer's title changes at the source: each compared row reads 有变动.
    for (const std::string& offer : offers) {
        const auto file = set / "data" / "offers" / (offer + ".json");
        std::string text = fileBytes(file);
        text.replace(text.find("\"subject\":\"") + 11, 0, "新");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        test::setEnv("QUORLIN2_HOME", h.home.path().c_str());
        test::setEnv("QUORLIN2_KEYRING", "off");
        test::setEnv("no_proxy", "127.0.0.1");
        execl(QUORLIN2_CLI_BIN, QUORLIN2_CLI_BIN, "watch", "--yes", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int lines = 0;
    for (char c; lines < 3 && read(fds[0], &c, 1) == 1;) {
        lines += c == '\n' ? 1 : 0;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    ASSERT_EQ(lines, 3);

    const auto remarks = [&h] {
        const Database db =
            openFolderDatabase(h.home.path(), loadHiddenValues(test::shippedIniPath()).databasePassword)
                .database;
        std::vector<std::string> out;
        Statement st = db.prepare("select remark from TB_URL order by rowid");
        while (st.step()) {
            out.push_back(st.text(0));
        }
        return out;
    };
    int compared = 0;
    for (const std::string& remark : remarks()) {
        if (remark.starts_with("有变动-")) {
            EXPECT_TRUE(remark.ends_with(":标题已改")) << remark;
            ++compared;
        } else {
            EXPECT_TRUE(remark.starts_with("完成-")) << remark;
        }
    }
    EXPECT_GE(compared, 3);
    EXPECT_LT(compared, static_cast<int>(offers.size()));

    ASSERT_EQ(h.cli({"watch", "--yes"}).exitCode, 0);
    for (const std::string& remark : remarks()) {
        EXPECT_TRUE(remark.starts_with("有变动-") && remark.ends_with(":标题已改")) << remark;
    }
}

#ifdef QUORLIN2_SYNC_RECORDER
// A power cut must never leave a row marked 已下载 whose package row is gone, nor a package row
// without the journal that takes it out again. Read from the writes and flushes of a real run
// (a preload library records them): each row's journal, and its name in the folder, are on the disk
// before the package is written; the package's bytes, and the name of a new package, before the
// next database commit (the one that marks the row).
TEST(DownloadCommandTest, FlushesJournalAndRowBeforeTheRowIsMarked) {
    CliHome h({}, {"520381707", "520381710"});
    test::TempDir logs;
    const auto folder = std::filesystem::canonical(h.out.path());
    const auto package = folder / "数据包.csv";
    auto journalPart = packageJournalPath(package);
    journalPart += ".part";
    const auto log = logs / "sync.log";
    // A sanitizer build's runtime must come first among the libraries, unless told otherwise.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        (inherited != nullptr ? std::string(inherited) + ":" : std::string()) + "verify_asan_link_order=0";
    const test::CliRun run = test::runCli(
        h.home.path(),
        {"QUORLIN2_HOME=" + h.home.path().string(), "http_proxy=" + h.service.proxyUrl(),
         "no_proxy=127.0.0.1", "LD_PRELOAD=" + std::string(QUORLIN2_SYNC_RECORDER),
         "ASAN_OPTIONS=" + asanOptions, "QUORLIN_SYNC_LOG=" + log.string(),
         "QUORLIN_SYNC_WATCH=" + std::filesystem::canonical(h.home.path()).string() + ":" + folder.string()},
        {"download", "--kind", "taobao", "--out", package.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(packageShape(package), "5 [50]\n");

    bool journalFlushed = false;
    bool journalNamed = false;
    bool rowUnflushed = false;
    bool packageSeen = false;
    bool packageNamed = true;
    bool rowSinceCommit = false;
    int markingCommits = 0;
    std::ifstream in(log);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        SCOPED_TRACE(std::to_string(n) + ": " + line);
        const bool flush = line.starts_with("sync ");
        const std::filesystem::path path = line.substr(line.find(' ') + 1);
        if (flush && path == journalPart) {
            journalFlushed = true;
        } else if (flush && path == folder) {
            journalNamed = journalFlushed;
            packageNamed = true;
        } else if (path == package) {
            if (!flush) {
                EXPECT_TRUE(journalNamed);
                packageNamed = packageNamed && packageSeen; // the first write makes the file
                packageSeen = true;
                rowUnflushed = rowSinceCommit = true;
            } else {
                rowUnflushed = false;
            }
        } else if (!flush && path.string().ends_with("-wal")) {
            EXPECT_FALSE(rowUnflushed);
            EXPECT_TRUE(packageNamed);
            markingCommits += rowSinceCommit ? 1 : 0;
            rowSinceCommit = journalFlushed = journalNamed = false;
        }
    }
    EXPECT_EQ(markingCommits, 2);
}
#endif

// The process's current folder for a test's length: the command line starts in it.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder) : m_before(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(m_before); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

  private:
    std::filesystem::path m_before;
};

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The local file each "file:" link of a text names: the link up to the end of its attribute,
// percent-decoded, read as a POSIX path ("file:///tmp/a" and "file:///./a" are /tmp/a and /./a).
std::vector<std::filesystem::path> fileLinks(const std::string& text) {
    std::vector<std::filesystem::path> files;
    const std::string scheme = "file://";
    for (auto pos = text.find(scheme); pos != std::string::npos; pos = text.find(scheme, pos + 1)) {
        const auto start = pos + scheme.size();
        const auto end = text.find_first_of("\"' <>\t", start);
        files.push_back(pathFromUtf8(percentDecoded(text.substr(start, end - start))));
    }
    return files;
}

// A package's text, without its byte-order mark.
std::string packageText(const std::filesystem::path& package) {
    const std::string bytes = fileBytes(package);
    return utf16LeToUtf8(std::string_view(bytes).substr(std::min<std::size_t>(2, bytes.size())));
}

// --out as people type it, relative to the folder the command runs in: the package, its picture
// folders and every description link name that folder, absolute, and each link's file exists.
TEST(DownloadCommandTest, RelativeOutPathsLinkTheSavedPictures) {
    CliHome h({}, {"520381707"});
    std::filesystem::create_directories(h.out / "sub");
    const CurrentFolder here(h.out.path());
    const struct {
        const char* out;
        const char* package; // under h.out
    } cases[] = {
        {"./p1.csv", "p1.csv"},
        {"sub/../p2.csv", "p2.csv"},
        {"p3.csv", "p3.csv"},
        {"sub/./p4.csv", "sub/p4.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_EQ(h.cli({"check", "--all"}).exitCode, 0);
        const test::CliRun run = h.cli({"download", "--kind", "taobao", "--out", c.out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::filesystem::path package = h.out / c.package;
        // The package's path is the command's whole output.
        EXPECT_EQ(run.out, package.string() + "\n");
        EXPECT_EQ(packageShape(package), "4 [50]\n");

        std::filesystem::path descFolder = package;
        descFolder.replace_extension();
        descFolder += "_DESC";
        const std::vector<std::filesystem::path> links = fileLinks(packageText(package));
        ASSERT_FALSE(links.empty());
        for (const std::filesystem::path& file : links) {
            EXPECT_EQ(file.parent_path(), descFolder) << file;
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        }
    }
}

// A reply file named relative to the current folder: the description's links name the picture
// folder beside it, absolute, where the listed picture jobs save.
TEST(DownloadCommandTest, ConvertOfARelativeReplyFileLinksAbsoluteFolders) {
    test::TempDir home;
    test::TempDir work;
    std::filesystem::create_directories(work / "sub");
    std::filesystem::copy_file(test::fixturesDir() / "convert" / "ali_full.json", work / "offer.json");
    const CurrentFolder here(work.path());
    const struct {
        std::vector<std::string> args;
        std::filesystem::path descFolder;
    } cases[] = {
        {{"offer.json"}, work / "offer_DESC"},
        {{"./sub/../offer.json"}, work / "offer_DESC"},
        {{"--folder", "sub/pics", "offer.json"}, work / "sub" / "pics_DESC"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert", "--kind", "alibaba"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const std::string& arg : args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        const test::CliRun run = test::runCli(home.path(), {"QUORLIN2_HOME=" + home.path().string()}, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::filesystem::path> links = fileLinks(run.out);
        ASSERT_FALSE(links.empty()) << run.out;
        for (const std::filesystem::path& file : links) {
            EXPECT_EQ(file.parent_path(), c.descFolder) << file;
        }
        EXPECT_NE(run.err.find(" -> " + (c.descFolder / "").string()), std::string::npos) << run.err;
    }
}

// A package name the file system takes but whose description picture folder it does not is
// refused before anything is fetched, with the longest name allowed; nothing is written.
TEST(DownloadCommandTest, RefusesANameWhosePictureFoldersCannotExist) {
    CliHome h({}, {"520381707"});
    const std::string name = std::string(251, 'a') + ".csv"; // 255 bytes: its _DESC folder is 256
    const test::CliRun run = h.cli({"download", "--kind", "taobao", "--out", (h.out / name).string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("数据包文件名太长(255 字节),图片文件夹无法创建.文件名最长 254 字节(一个汉字占 3 "
                           "字节),请改用短一些的名称."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(h.out.path()));
}

// Where the kernel writes a core file: a plain name in the crashed program's current folder, or
// empty when the pattern pipes to a collector or names another folder.
std::string plainCorePattern() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    if (pattern.empty() || pattern.front() == '|' || pattern.find('/') != std::string::npos) {
        return {};
    }
    return pattern.substr(0, pattern.find('%'));
}

// A download that holds every secret (the database key, the app key in its request) when it is
// sent SIGABRT with core files allowed leaves no core file. With a plain core pattern the test
// looks for the core itself. Otherwise (a collector this test cannot redirect) it runs the program
// as another user and checks that the program made itself non-dumpable, which the kernel honours
// for every pattern: the files of a non-dumpable process in its /proc folder belong to root.
TEST(DownloadCommandTest, ACrashedDownloadLeavesNoCoreFile) {
    test::ServiceOptions options;
    options.fault = "stall,offer=520381707,seconds=60";
    options.log = true;
    CliHome h(options, {"520381707"});
    const std::string corePrefix = plainCorePattern();
    const uid_t otherUser = 65534;
    if (corePrefix.empty()) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(h.home.path())) {
            ASSERT_EQ(chown(entry.path().c_str(), otherUser, otherUser), 0);
        }
        ASSERT_EQ(chown(h.home.path().c_str(), otherUser, otherUser), 0);
        ASSERT_EQ(chown(h.out.path().c_str(), otherUser, otherUser), 0);
    }
    const std::string package = (h.out / "数据包.csv").string();
    test::TempDir programFolder;
    const std::string program = corePrefix.empty()
                                    ? test::cliCopyForOtherUsers(programFolder / "program").string()
                                    : QUORLIN2_CLI_BIN;
    const std::size_t connectionsBefore = h.service.connectionCount();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (setrlimit(RLIMIT_CORE, &unlimited) != 0 || chdir(h.out.path().c_str()) != 0 ||
            (corePrefix.empty() && (setgid(otherUser) != 0 || setuid(otherUser) != 0))) {
            _exit(126);
        }
        setenv("QUORLIN2_HOME", h.home.path().c_str(), 1);
        setenv("QUORLIN2_KEYRING", "off", 1);
        setenv("http_proxy", h.service.proxyUrl().c_str(), 1);
        setenv("no_proxy", "127.0.0.1", 1);
        execl(program.c_str(), program.c_str(), "download", "--kind", "taobao", "--out", package.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The offer's request has reached the service, which holds its reply back: the program has
    // opened the database and built the request with the app key.
    int status = 0;
    pid_t ended = 0;
    while (h.service.connectionCount() == connectionsBefore &&
           (ended = waitpid(pid, &status, WNOHANG)) == 0) {
        usleep(10000);
    }
    ASSERT_EQ(ended, 0) << "the download ended early, status " << status;
    if (corePrefix.empty()) {
        struct stat proc {};
        ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &proc), 0);
        EXPECT_EQ(proc.st_uid, 0u) << "the program can still be dumped";
    }
    kill(pid, SIGABRT);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_FALSE(WCOREDUMP(status));
    for (const auto& entry : std::filesystem::directory_iterator(h.out.path())) {
        EXPECT_TRUE(corePrefix.empty() || entry.path().filename().string().rfind(corePrefix, 0) != 0)
            << entry.path() << " was written";
    }
}

} // namespace
} // namespace quorlin
