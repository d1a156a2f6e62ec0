/*
 * Runs the command-line program as a child process on a temporary data folder and checks its exit
 * codes, its messages and what is left on disk. State is built up by the commands themselves, so
 * the order inside a test matters: a group exists before lines are added to it, and later counts
 * depend on earlier adds. The tests share nothing, since each makes its own folder. One test also
 * overwrites bytes of the database file between two commands, and another forks and gives up root
 * to run the program under a different user.
 */
#include "support/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using test::CliRun;

CliRun cli(const test::TempDir& home, const std::vector<std::string>& args, const std::string& input = {}) {
    return test::runCli(home.path(), {"QUORLIN2_HOME=" + home.path().string()}, args, input);
}

TEST(ItemCommandsTest, GroupsAddListAndCheck) {
    test::TempDir home;
    EXPECT_EQ(cli(home, {"group", "new", "Shop A"}).exitCode, 0);
    EXPECT_EQ(cli(home, {"group", "new", "B"}).exitCode, 0);
    const CliRun exists = cli(home, {"group", "new", "B"});
    EXPECT_EQ(exists.exitCode, 1);
    EXPECT_EQ(exists.err, "\"B\"该组已存在,请重新输入组名.\n");

    // One unreadable line refuses the whole input. The message gives the line's number counted
    // from 1, and the valid first line is not stored either: the next add still reports offer 1 as
    // new, with 0 already listed.
    const CliRun bad =
        cli(home, {"add", "--group", "Shop A"}, "http://detail.1688.com/offer/1.html\nnonsense\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("第 2 行:nonsense\n\n"), std::string::npos) << bad.err;

    // The blank line in the middle is skipped and counts neither as an item nor as an error, so
    // three lines give 2 added.
    const CliRun added =
        cli(home, {"add", "--group", "Shop A", "-"},
            "https://detail.1688.com/offer/1.html?x=1\n\nhttp://detail.1688.com/offer/2.html,Cup,5,9.5\n");
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.err, "已添加 2 个, 0 个已在列表中\n");
    // Offer 2 already sits in "Shop A", and adding it to "B" counts it as listed: duplicates are
    // looked for across groups, not within one.
    const CliRun again = cli(home, {"add", "--group", "B"}, "http://detail.1688.com/offer/2.html\n");
    EXPECT_EQ(again.err, "已添加 0 个, 1 个已在列表中\n");

    const CliRun listed = cli(home, {"list", "--group", "Shop A", "--keyword", "Cup"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "未下载\thttp://detail.1688.com/offer/2.html\tCup\t5\t9.5\t2\t\t2\n");
    EXPECT_EQ(listed.err, " 共 2 项  ,  当前显示1 项\n");

    EXPECT_EQ(cli(home, {"check", "--group", "Shop A"}).err, "已勾选 2 个\n");
    EXPECT_EQ(cli(home, {"check", "--none"}).exitCode, 0);
    EXPECT_EQ(cli(home, {"list", "--status", "已下载"}).out, "");

    EXPECT_EQ(cli(home, {"group", "rename", "B", "Shop A"}).err, "\"Shop A\"该组已存在,请重新输入组名.\n");
    EXPECT_EQ(cli(home, {"group", "delete", "Shop A"}).err, "删除组完成,请确认.\n");
    EXPECT_EQ(cli(home, {"group", "list"}).out.find("Shop A"), std::string::npos);
    // Deleting the group took its two items along. "B" holds none, because its only add was a
    // duplicate, so the whole list is empty.
    EXPECT_EQ(cli(home, {"list"}).out, "");
}

// A page damaged in the middle of the file: the command refuses the database as the window does,
// with the opening lead and the engine's reason, instead of listing what it can still read; the
// file is left as it was.
TEST(ItemCommandsTest, DamagedDatabaseIsRefusedAndKept) {
    test::TempDir home;
    ASSERT_EQ(cli(home, {"group", "new", "Shop A"}).exitCode, 0);
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "http://detail.1688.com/offer/" + std::to_string(600000000 + i) + ".html,批发 商品 标题 " +
                 std::to_string(i) + ",5,9.5\n";
    }
    ASSERT_EQ(cli(home, {"add", "--group", "Shop A", "-"}, lines).exitCode, 0);
    const auto file = home.path() / "TBData" / "TBDataQRL2.db";
    {
        // The block closes the stream, which flushes the damage before the file is read back.
        // Opening with both in and out keeps the old content; out alone would truncate it. A file
        // of 409600 bytes gives 400 pages, and the 64 bytes go to 200 * 1024 + 300 = 205100.
        const auto pages = static_cast<long>(std::filesystem::file_size(file) / 1024);
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(pages / 2 * 1024 + 300);
        out << std::string(64, '\xff');
    }
    // Taken after the damage and before the command, so the comparison at the end shows whether
    // the command itself wrote to the file.
    std::ifstream in(file, std::ios::binary);
    const std::string damaged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const CliRun listed = cli(home, {"list"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.out.empty()) << "rows listed from a damaged database: " << listed.out.size()
                                    << " bytes";
    EXPECT_TRUE(listed.err.starts_with("quorlin2-cli list: 打开数据库失败: database disk image is malformed"))
        << listed.err;
    EXPECT_NE(listed.err.find("请用备份替换这个文件"), std::string::npos) << listed.err;
    std::ifstream after(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), damaged);
}

// Runs the command line as another user (root may), its stderr returned.
std::string stderrAsUser(uid_t user, const std::filesystem::path& program, const std::filesystem::path& home,
                         const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        // The group goes first: once the user id is no longer root, setgid would be refused.
        if (setgid(user) != 0 || setuid(user) != 0) {
            _exit(126);
        }
        setenv("QUORLIN2_HOME", home.c_str(), 1);
        setenv("QUORLIN2_KEYRING", "off", 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own write end, or read would never see the end of the pipe. Reading
    // comes before waitpid, since a child blocked on a full pipe would not exit.
    close(fds[1]);
    std::string err;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return err;
}

// A data folder of another user: a reading and a writing command say whose folder it is, in the
// words the window shows too.
TEST(ItemCommandsTest, ADataFolderOfAnotherUserIsRefusedWithItsOwner) {
    if (getuid() != 0) {
        GTEST_SKIP() << "only root can run the program as another user";
    }
    test::TempDir root;
    const auto home = root / "home";
    std::filesystem::create_directory(home);
    // The other user reaches the folder but may not write into it.
    for (const auto& folder : {root.path(), home}) {
        std::filesystem::permissions(
            folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                        std::filesystem::perms::others_exec);
    }
    const auto program = test::cliCopyForOtherUsers(root / "program");
    const std::string expected =
        "无法使用数据文件夹 " + home.string() + ": 该文件夹属于用户 root,当前用户无权写入.\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"group", "list"}, std::vector<std::string>{"group", "new", "A"}}) {
        const std::string err = stderrAsUser(65534, program, home, args);
        EXPECT_NE(err.find(expected), std::string::npos) << args.back() << ": " << err;
    }
    // The writing command was refused before it left even a partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(home));
}

} // namespace
} // namespace quorlin
