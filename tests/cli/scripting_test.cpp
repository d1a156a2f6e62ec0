// What a script relies on from quorlin2-cli: a name that is not there fails and changes nothing,
// rows stay one a line whatever their fields hold (escaped tab-separated fields, or --json), Ctrl+C
// ends a run with status 130 and keeps what it wrote, and a terminal gets one progress line.

#include "acquire/run_fixture.h"
#include "base/hidden_values.h"
#include "catalog/category_download.h"
#include "cli_home.h"
#include "items/group_store.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "support/cli_runner.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlin {
namespace {

using test::CliRun;

std::string password() {
    return loadHiddenValues(test::shippedIniPath()).databasePassword;
}

Database openHome(const std::filesystem::path& home) {
    return openFolderDatabase(home, password()).database;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// What a reader of the escaped fields gets back.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return out;
}

// Every row a command may change, as text: equal before and after means nothing changed.
std::string storedRows(const std::filesystem::path& home) {
    const Database db = openHome(home);
    std::string text;
    for (const char* sql :
         {"select * from TB_Groups order by rowid", "select * from TB_URL order by rowid",
          "select * from _Parameter order by rowid", "select * from TB_Mapping order by rowid"}) {
        Statement st = db.prepare(sql);
        while (st.step()) {
            for (int column = 0; column < st.columnCount(); ++column) {
                text += st.text(column) + "|";
            }
            text += "\n";
        }
    }
    return text;
}

using ServiceHome = test::CliHome;

// quorlin2-cli as a child process, its output read as it comes. stderrFd, when given, is its
// standard error (a terminal); otherwise standard error is a pipe like standard output.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;

    Child(const std::vector<std::string>& environment, const std::vector<std::string>& args,
          int stderrFd = -1) {
        int outPipe[2];
        int errPipe[2] = {-1, -1};
        EXPECT_EQ(pipe(outPipe), 0);
        if (stderrFd < 0) {
            EXPECT_EQ(pipe(errPipe), 0);
        }
        pid = fork();
        if (pid == 0) {
            const int devNull = ::open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(stderrFd >= 0 ? stderrFd : errPipe[1], STDERR_FILENO);
            test::setEnv("QUORLIN2_KEYRING", "off");
            for (const std::string& assignment : environment) {
                const auto eq = assignment.find('=');
                test::setEnv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1));
            }
            std::vector<char*> argv = {const_cast<char*>(QUORLIN2_CLI_BIN)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(QUORLIN2_CLI_BIN, argv.data());
            _exit(127);
        }
        close(outPipe[1]);
        out = outPipe[0];
        if (stderrFd < 0) {
            close(errPipe[1]);
            err = errPipe[0];
        }
    }

    // Reads fd until `count` lines holding `marker` came (or the stream ended); what was read is
    // added to `text`.
    static int readUntil(int fd, std::string& text, const std::string& marker, int count) {
        int seen = 0;
        std::string line;
        for (char c; seen < count && read(fd, &c, 1) == 1;) {
            text += c;
            line += c;
            if (c == '\n') {
                seen += line.find(marker) != std::string::npos ? 1 : 0;
                line.clear();
            }
        }
        return seen;
    }
    static void readAll(int fd, std::string& text) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // The exit status, -1 when a signal ended the process.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        close(out);
        if (err >= 0) {
            close(err);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Every command that names a group, a setting or a rule that is not there: exit 1, the reason in
// Chinese on standard error, nothing on standard output, no stored row changed. Deleting groups
// of which one is missing deletes none of them.
TEST(ScriptingTest, ANameThatIsNotThereFailsAndChangesNothing) {
    test::TempDir home;
    {
        const Database db = openProgramDatabase(home.path(), password());
        (void)createGroup(db, "甲");
        addOfferLines(db, findGroupId(db, "甲").value(), {"http://detail.1688.com/offer/520381707.html"});
    }
    // A shop search that went ahead anyway would fail on the closed proxy, with another reason.
    const std::vector<std::string> environment = {"QUORLIN2_HOME=" + home.path().string(),
                                                  "http_proxy=http://127.0.0.1:9"};
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"group", "rename", "没有这个组", "乙"}, "没有名为 没有这个组 的组"},
        {{"group", "delete", "没有这个组"}, "没有名为 没有这个组 的组"},
        {{"group", "delete", "甲", "没有这个组"}, "没有名为 没有这个组 的组"},
        {{"add", "--group", "没有这个组"}, "没有名为 没有这个组 的组"},
        {{"check", "--group", "没有这个组"}, "没有名为 没有这个组 的组"},
        {{"list", "--group", "甲", "--group", "没有这个组"}, "没有名为 没有这个组 的组"},
        {{"watch", "--yes", "--group", "没有这个组"}, "没有名为 没有这个组 的组"},
        {{"search-shop", "http://shop1.1688.com", "--group", "没有这个组", "--add"},
         "没有名为 没有这个组 的组"},
        {{"settings", "get", "12"}, "没有编号为 12 的设置"},
        {{"settings", "set", "12", "1"}, "没有编号为 12 的设置"},
        {{"rules", "set", "price.nothing", "1"}, "没有名为 price.nothing 的规则"},
    };
    const std::string before = storedRows(home.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const CliRun run =
            test::runCli(home.path(), environment, c.args, "http://detail.1688.com/offer/1.html\n");
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(storedRows(home.path()), before);
    }
}

// Values holding a tab, a line break, a carriage return or a backslash: each row stays one line
// with its fields in place, and reads back as stored, tab-separated and as JSON Lines with
// English keys.
TEST(ScriptingTest, RowsStayOneALineWhateverTheirFieldsHold) {
    test::TempDir home;
    const std::string awkward = "a\tb\nc\rd\\e";
    {
        const Database db = openProgramDatabase(home.path(), password());
        (void)createGroup(db, "组" + awkward);
        addOfferLines(db, findGroupId(db, "组" + awkward).value(),
                      {"http://detail.1688.com/offer/520381707.html"});
        Statement title = db.prepare("update TB_URL set title=?, remark=?");
        title.bind(1, "标题" + awkward).bind(2, awkward).run();
        Statement mapping =
            db.prepare("insert into TB_Mapping(FromValue01,FromValue02,ToValue) values(?,?,?)");
        mapping.bind(1, "裙" + awkward).bind(2, "").bind(3, "女装" + awkward).run();
    }
    const struct {
        std::vector<std::string> args;
        std::size_t fields;
        std::vector<std::pair<std::size_t, std::string>> tsv; // field index, stored value
        std::vector<std::pair<const char*, std::string>> json;
    } cases[] = {
        {{"group", "list"}, 2, {{1, "组" + awkward}}, {{"name", "组" + awkward}}},
        {{"list"},
         8,
         {{0, "未下载"}, {2, "标题" + awkward}, {5, "520381707"}, {6, awkward}},
         {{"state", "未下载"},
          {"title", "标题" + awkward},
          {"offerNumber", "520381707"},
          {"remark", awkward}}},
        {{"mapping", "list"},
         4,
         {{1, "裙" + awkward}, {2, ""}, {3, "女装" + awkward}},
         {{"category", "裙" + awkward}, {"gender", ""}, {"shopCategory", "女装" + awkward}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliRun run = test::runCli(home.path(), {"QUORLIN2_HOME=" + home.path().string()}, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> rows = linesOf(run.out);
        ASSERT_EQ(rows.size(), 1u) << run.out;
        const std::vector<std::string> fields = split(rows[0], '\t');
        ASSERT_EQ(fields.size(), c.fields) << rows[0];
        for (const auto& [index, value] : c.tsv) {
            EXPECT_EQ(unescaped(fields[index]), value) << index;
        }

        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const CliRun json = test::runCli(home.path(), {"QUORLIN2_HOME=" + home.path().string()}, args);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const std::vector<std::string> objects = linesOf(json.out);
        ASSERT_EQ(objects.size(), 1u) << json.out;
        const nlohmann::json row = nlohmann::json::parse(objects[0]);
        EXPECT_TRUE(row.at("key").is_number_integer()) << objects[0];
        for (const auto& [key, value] : c.json) {
            EXPECT_EQ(row.at(key), value) << key;
        }

        // --help says so.
        args.back() = "--help";
        const CliRun help = test::runCli(home.path(), {}, args);
        EXPECT_NE(help.out.find("--json"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("written as \\t, \\r, \\n or \\\\"), std::string::npos) << help.out;
    }
}

// search-shop and watch give the same rows as JSON objects, one a line.
TEST(ScriptingTest, ServiceCommandsGiveJsonRows) {
    test::TempDir set;
    std::filesystem::copy(test::demoDataDir(), set / "data", std::filesystem::copy_options::recursive);
    ServiceHome h(test::ServiceOptions{.dataDir = set / "data"}, {"520381707"});

    const CliRun lines = h.cli({"search-shop", "http://shop2.1688.com"});
    const CliRun objects = h.cli({"search-shop", "http://shop2.1688.com", "--json"});
    ASSERT_EQ(objects.exitCode, 0) << objects.err;
    const std::vector<std::string> plain = linesOf(lines.out);
    const std::vector<std::string> json = linesOf(objects.out);
    ASSERT_EQ(json.size(), 15u) << objects.out;
    ASSERT_EQ(plain.size(), json.size());
    const nlohmann::json first = nlohmann::json::parse(json[0]);
    EXPECT_EQ(first.at("offerNumber"), "610452301");
    EXPECT_EQ(first.at("address"), "http://detail.1688.com/offer/610452301.html");
    EXPECT_EQ(first.at("title"), "男士纯棉短袖T恤 夏季圆领半袖体恤");
    EXPECT_EQ(first.at("sales"), "5");
    EXPECT_EQ(first.at("price"), "25.00");

    ASSERT_EQ(h.cli({"download", "--kind", "taobao", "--out", (h.home / "p.csv").string()}).exitCode, 0);
    const auto offer = set / "data" / "offers" / "520381707.json";
    std::ifstream in(offer, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    text.replace(text.find("\"68.00\""), 7, "\"71.00\"");
    std::ofstream(offer, std::ios::binary | std::ios::trunc) << text;
    const CliRun watched = h.cli({"watch", "--yes", "--json"});
    ASSERT_EQ(watched.exitCode, 0) << watched.err;
    ASSERT_EQ(linesOf(watched.out).size(), 1u) << watched.out;
    const nlohmann::json row = nlohmann::json::parse(watched.out);
    EXPECT_EQ(row.at("offerNumber"), "520381707");
    EXPECT_EQ(row.at("change"), "changed");
    EXPECT_EQ(row.at("details"), "价格 68.00→71.00");
    EXPECT_EQ(row.at("changes"), nlohmann::json::array({"价格 68.00→71.00"}));
}

// Ctrl+C (a real SIGINT) part-way through a run: exit 130, and what the run wrote before it
// stays — the package rows and their marks agree, the compared rows keep their marks, the lines
// found stay printed — while the run did not go on to the end.
TEST(ScriptingTest, CtrlCEndsARunWith130AndKeepsWhatItWrote) {
    const std::vector<std::string> offers = {"520381707", "520381708", "520381709", "520381710",
                                             "520381711", "610452301", "610452302", "610452303"};
    test::TempDir set;
    std::filesystem::copy(test::demoDataDir(), set / "data", std::filesystem::copy_options::recursive);
    ServiceHome h(test::ServiceOptions{.dataDir = set / "data", .latencyMs = 40}, offers);
    const auto package = h.home / "数据包.csv";
    const auto count = [&h](const char* sql) {
        return std::stoll(openHome(h.home.path()).scalarText(sql).value_or("0"));
    };

    {
        Child download(h.environment(), {"download", "--kind", "taobao", "--out", package.string()});
        std::string err;
        ASSERT_EQ(Child::readUntil(download.err, err, " 已写入 ", 1), 1) << err;
        kill(download.pid, SIGINT);
        std::string out;
        Child::readAll(download.out, out);
        Child::readAll(download.err, err);
        EXPECT_EQ(download.wait(), 130) << err;
        EXPECT_NE(err.find("下载已中断."), std::string::npos) << err;
        EXPECT_EQ(out, package.string() + "\n");
        const long long written = count("select count(*) from TB_URL where IsDownload=1");
        EXPECT_GE(written, 1);
        EXPECT_LT(written, static_cast<long long>(offers.size()));
        // Three heading lines, then one line a row written and marked.
        EXPECT_EQ(test::readPackage(package.string()).size(), static_cast<std::size_t>(written) + 3);
    }
    // The rest, then every title changes at the source, so that each compared row reads 有变动.
    ASSERT_EQ(h.cli({"download", "--kind", "taobao", "--out", package.string(), "--append"}).exitCode, 0);
    for (const std::string& offer : offers) {
        const auto file = set / "data" / "offers" / (offer + ".json");
        std::ifstream in(file, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        in.close();
        text.replace(text.find("\"subject\":\"") + 11, 0, "新");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    {
        Child watch(h.environment(), {"watch", "--yes"});
        std::string out;
        ASSERT_EQ(Child::readUntil(watch.out, out, "\t有变动\t", 1), 1) << out;
        kill(watch.pid, SIGINT);
        std::string err;
        Child::readAll(watch.out, out);
        Child::readAll(watch.err, err);
        EXPECT_EQ(watch.wait(), 130) << err;
        const long long compared = count("select count(*) from TB_URL where remark like '有变动-%'");
        EXPECT_EQ(compared, static_cast<long long>(linesOf(out).size())) << out;
        EXPECT_LT(compared, static_cast<long long>(offers.size()));
        const CliRun rest = h.cli({"watch", "--yes"});
        EXPECT_EQ(rest.exitCode, 0) << rest.err;
        EXPECT_NE(rest.err.find("上次复查已完成 " + std::to_string(compared) + " 项"), std::string::npos)
            << rest.err;
    }
    {
        const std::string before = storedRows(h.home.path());
        Child search(h.environment(), {"search-shop", "http://shop2.1688.com", "--group", "默认", "--add"});
        std::string out;
        ASSERT_EQ(Child::readUntil(search.out, out, "http://", 1), 1) << out;
        kill(search.pid, SIGINT);
        std::string err;
        Child::readAll(search.out, out);
        Child::readAll(search.err, err);
        EXPECT_EQ(search.wait(), 130) << err;
        // The first page's lines (6 a page), and nothing added from a search that did not end.
        EXPECT_EQ(linesOf(out).size(), 6u) << out;
        EXPECT_EQ(storedRows(h.home.path()), before);
    }
}

// On a terminal a download and a watch each draw one progress line, rewritten with a carriage
// return, with done / total and the time left; an offer skipped still gets a line of its own,
// a written one does not. Standard output holds the data alone.
TEST(ScriptingTest, OnATerminalProgressIsOneLineRewritten) {
    ServiceHome h({}, {"520381707", "599999999", "520381710"});
    const auto package = h.home / "数据包.csv";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } cases[] = {
        {{"download", "--kind", "taobao", "--out", package.string()},
         {"\r下载 1/3  ", "\r下载 3/3  剩余约 0 秒", "2/3 599999999 已跳过 失败-"},
         {"1/3 520381707 已写入"}},
        {{"watch", "--yes"}, {"\r复查 1/2  ", "\r复查 2/2  剩余约 0 秒"}, {"1/2 520381707 无变动"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        int terminal = -1;
        int side = -1;
        ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
        Child child(h.environment(), c.args, side);
        close(side);
        std::string shown;
        Child::readAll(terminal, shown); // ends with EIO once the program closed its side
        close(terminal);
        std::string out;
        Child::readAll(child.out, out);
        EXPECT_EQ(child.wait(), 0) << shown;
        for (const std::string& text : c.shown) {
            EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
        }
        for (const std::string& text : c.notShown) {
            EXPECT_EQ(shown.find(text), std::string::npos) << text << "\n" << shown;
        }
        EXPECT_EQ(out.find("下载"), std::string::npos) << out;
    }
}

} // namespace
} // namespace quorlin
