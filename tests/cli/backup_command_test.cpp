/*
 * Runs the command-line program against temporary data folders to check that a backup carries one
 * folder's data into another, and that a damaged database is reported and replaced. Both tests
 * fill a folder through the program's own commands, then judge each run by its exit code, its
 * messages and the bytes on disk. Runs share nothing but the files they leave behind, so the order
 * of the commands matters.
 */
#include "support/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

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

// A file that cannot be opened reads as an empty string, so two missing files compare equal.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ASSERT macros need a function that returns void; a failure here ends this helper but not the
// test that called it.
void fillHome(const test::TempDir& home) {
    ASSERT_EQ(cli(home, {"group", "new", "春装"}).exitCode, 0);
    std::string lines;
    for (int i = 0; i < 2000; ++i) {
        // Each line gets its own offer number, 600000000 up to 600001999, so the tests can expect
        // exactly 2000 items. The title holds spaces but no comma, which separates the fields.
        lines += "http://detail.1688.com/offer/" + std::to_string(600000000 + i) + ".html,批发 商品 标题 " +
                 std::to_string(i) + ",5,9.5\n";
    }
    ASSERT_EQ(cli(home, {"add", "--group", "春装", "-"}, lines).exitCode, 0);
    ASSERT_EQ(cli(home, {"rules", "set", "price.factor", "1.3"}).exitCode, 0);
}

std::string dataOf(const test::TempDir& home) {
    return cli(home, {"list"}).out + cli(home, {"group", "list"}).out + cli(home, {"rules", "show"}).out;
}

// The password twice on standard input; a mismatch writes nothing. Restored in another data
// folder (another key), the list, the groups and the rules are the same; a wrong password says
// so and changes nothing.
TEST(BackupCommandTest, BackupAndRestoreIntoAnotherFolder) {
    test::TempDir from;
    test::TempDir into;
    fillHome(from);
    const std::string file = (from.path() / "carry.qbak").string();

    const CliRun mismatch = cli(from, {"backup", file}, "secret one\nsecret two\n");
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_NE(mismatch.err.find("两次输入的密码不一致"), std::string::npos) << mismatch.err;
    EXPECT_FALSE(std::filesystem::exists(file));

    const CliRun made = cli(from, {"backup", file}, "secret one\nsecret one\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("2000 个宝贝"), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find("secret one"), std::string::npos);
    EXPECT_EQ(made.err.find("secret one"), std::string::npos);

    // A group that the backup does not hold: if the restore merged instead of replacing, the group
    // lists compared at the end would differ.
    ASSERT_EQ(cli(into, {"group", "new", "别的"}).exitCode, 0);
    const std::string before = readBytes(into.path() / "TBData" / "TBDataQRL2.db");
    const CliRun wrong = cli(into, {"restore", file}, "secret two\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("密码不正确"), std::string::npos) << wrong.err;
    EXPECT_EQ(readBytes(into.path() / "TBData" / "TBDataQRL2.db"), before);

    const CliRun restored = cli(into, {"restore", file}, "secret one\n");
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("已恢复 2000 个宝贝"), std::string::npos) << restored.out;
    EXPECT_EQ(dataOf(into), dataOf(from));
    // Different keys show that the restored data is readable under the target's own key. Were both
    // key files missing, the two empty strings would fail this check.
    EXPECT_NE(readBytes(from.path() / "TBData" / "TBDataQRL2.key"),
              readBytes(into.path() / "TBData" / "TBDataQRL2.key"));
}

// verify: 0 on a sound database; 1 on a damaged one, naming the backup it could use; with
// --restore-latest the backup goes in, the damaged file stays beside it, and verify passes again.
TEST(BackupCommandTest, VerifyFindsDamageAndRestoresTheLatestBackup) {
    test::TempDir home;
    test::TempDir other;
    fillHome(home);
    fillHome(other);
    const std::string file = (other.path() / "carry.qbak").string();
    ASSERT_EQ(cli(other, {"backup", "--password-once", file}, "pw\n").exitCode, 0);
    // The restore keeps the folder's own database as an automatic backup first.
    ASSERT_EQ(cli(home, {"restore", file}, "pw\n").exitCode, 0);
    EXPECT_EQ(cli(home, {"verify"}).exitCode, 0);

    const auto database = home.path() / "TBData" / "TBDataQRL2.db";
    {
        // Dividing before multiplying lands on a multiple of 1024: a file of 409600 bytes gives
        // 400 blocks, and writing starts at 200 * 1024 + 300 = 205100. The 64 bytes stay inside
        // that block.
        const auto pages = static_cast<long>(std::filesystem::file_size(database) / 1024);
        // Opening for reading as well keeps the contents; binary output alone would empty the
        // file. The enclosing scope closes the stream, so the bytes are written out before the
        // file is read again.
        std::fstream out(database, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(pages / 2 * 1024 + 300);
        out << std::string(64, '\xff');
    }
    // Compared twice: a plain verify must leave these bytes alone, and the file set aside by the
    // restore must still hold them.
    const std::string damaged = readBytes(database);
    const CliRun found = cli(home, {"verify"});
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_NE(found.err.find("数据库文件已损坏"), std::string::npos) << found.err;
    EXPECT_NE(found.err.find("(2,000 个宝贝) 恢复: quorlin2-cli verify --restore-latest"), std::string::npos)
        << found.err;
    EXPECT_EQ(readBytes(database), damaged);

    const CliRun restored = cli(home, {"verify", "--restore-latest"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("损坏的文件保留为 "), std::string::npos) << restored.out;
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(database.parent_path())) {
        // The end of the name is not known beforehand, so the prefix and the contents identify the
        // file.
        kept = kept || (entry.path().filename().string().starts_with("TBDataQRL2.db.damaged-") &&
                        readBytes(entry.path()) == damaged);
    }
    EXPECT_TRUE(kept) << "the damaged file was not kept";
    EXPECT_EQ(cli(home, {"verify"}).exitCode, 0);
    // Both folders were filled with the same lines, so the undamaged one supplies the expected
    // list.
    EXPECT_EQ(cli(home, {"list"}).out, cli(other, {"list"}).out);
}

} // namespace
} // namespace quorlin
