/*
 * Starts the command-line program as a user would and judges it from outside, by exit code,
 * standard output, standard error and whether a data folder appeared. Three results are kept
 * apart: 2 for a line that does not parse, 0 for help and for commands that succeed, and 1 for a
 * line that parses but whose value a rule refuses. The tables of refused lines and help lines use
 * a new scratch folder per row; the last test keeps one folder, since its later run must see what
 * the earlier ones stored.
 */
#include "support/cli_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using test::CliRun;

// The data folder is named but not created here, so if it exists after a run, the program made it.
CliRun cli(const test::TempDir& scratch, const std::vector<std::string>& args) {
    return test::runCli(scratch.path(), {"QUORLIN2_HOME=" + (scratch / "data").string()}, args);
}

// A line that does not parse is refused before anything runs: exit 2, the reason and the
// command's usage on standard error, nothing on standard output, no data folder made.
TEST(CommandLineTest, LinesThatDoNotParseAreUsageErrors) {
    // The usage expected is that of the deepest command recognised on the line: settings get names
    // both words, while group alone stops at group.
    const struct {
        std::vector<std::string> args;
        const char* reason;
        const char* usage;
    } cases[] = {
        {{"add", "--group", "G", "--bogus"}, "unknown option --bogus", "usage: quorlin2-cli add"},
        {{"add", "--group"}, "--group needs a value", "usage: quorlin2-cli add"},
        {{"add", "--group", "G", "a.txt", "b.txt"}, "unexpected argument b.txt", "usage: quorlin2-cli add"},
        {{"add", "a.txt"}, "--group is required", "usage: quorlin2-cli add"},
        {{"version", "now"}, "unexpected argument now", "usage: quorlin2-cli version"},
        {{"settings", "get"}, "N is required", "usage: quorlin2-cli settings get"},
        {{"settings", "get", "500", "--all"}, "unknown option --all", "usage: quorlin2-cli settings get"},
        {{"group", "rename", "A"}, "NEW is required", "usage: quorlin2-cli group rename"},
        {{"group"}, "a command must follow", "usage: quorlin2-cli group"},
        {{"rules", "show", "--page-price"}, "unknown option --page-price", "usage: quorlin2-cli rules show"},
        {{"check"}, "--all,--group,--none", "usage: quorlin2-cli check"},
        {{"download", "--kind", "ebay"}, "ebay", "usage: quorlin2-cli download"},
        {{"download", "--kind", "taobao", "--append", "--new"},
         "--append excludes --new",
         "usage: quorlin2-cli download"},
        {{"convert", "--kind", "taobao"}, "OFFER_REPLY_FILE is required", "usage: quorlin2-cli convert"},
        {{"frobnicate"}, "unknown command 'frobnicate'", "usage: quorlin2-cli"},
        {{}, "", "usage: quorlin2-cli"},
    };
    for (const auto& c : cases) {
        test::TempDir scratch;
        std::string line;
        for (const std::string& arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        const CliRun run = cli(scratch, c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // The empty command line has an empty reason, which find reports at position 0, so that
        // row is checked by its usage alone.
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.usage), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch / "data"));
    }
}

// --help of the app and of every level names what can follow, on standard output, and runs nothing.
TEST(CommandLineTest, HelpAtEveryLevel) {
    const struct {
        std::vector<std::string> args;
        std::vector<const char*> shown;
    } cases[] = {
        {{"--help"}, {"usage: quorlin2-cli", "search-shop", "service-settings", "download", "version"}},
        {{"help"}, {"usage: quorlin2-cli", "categories", "mapping", "hidden"}},
        {{"group", "--help"}, {"usage: quorlin2-cli group", "list", "new", "rename", "delete"}},
        {{"rules", "set", "--help"}, {"usage: quorlin2-cli rules set", "NAME", "VALUE"}},
        {{"download", "--help"}, {"--kind", "--out", "--append", "--overwrite", "--new", "--page-price"}},
        {{"hidden", "encode", "-h"}, {"--ini", "--new-key", "--password-stdin", "--tips-address"}},
        // --help wins over a mistake elsewhere on the line.
        {{"add", "--bogus", "--help"}, {"usage: quorlin2-cli add", "--group", "--no-correction"}},
    };
    for (const auto& c : cases) {
        test::TempDir scratch;
        // The label takes at most two words; the size check keeps a single word such as help from
        // reading past the end.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const CliRun run = cli(scratch, c.args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Each text only has to occur somewhere in the output, so help may gain lines without a
        // change to the table.
        for (const char* text : c.shown) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
        EXPECT_FALSE(std::filesystem::exists(scratch / "data"));
    }
}

// Values are values even when they look like a command's name or a negative number.
TEST(CommandLineTest, ValuesThatLookLikeCommandsOrNumbers) {
    test::TempDir scratch;
    ASSERT_EQ(cli(scratch, {"group", "new", "list"}).exitCode, 0);
    ASSERT_EQ(cli(scratch, {"group", "new", "version"}).exitCode, 0);
    const CliRun groups = cli(scratch, {"group", "list"});
    // The tab before and the line end after pin the name as the whole last field of its row, so
    // the word list inside other text would not pass.
    EXPECT_NE(groups.out.find("\tlist\n"), std::string::npos) << groups.out;
    EXPECT_NE(groups.out.find("\tversion\n"), std::string::npos) << groups.out;

    // A negative number reaches the rule, which refuses it by name.
    const CliRun negative = cli(scratch, {"rules", "set", "title.limit", "-3"});
    // Exit 1 instead of 2 shows that the parser took -3 as a value and not as an unknown option.
    EXPECT_EQ(negative.exitCode, 1);
    EXPECT_NE(negative.err.find("title.limit"), std::string::npos) << negative.err;
}

} // namespace
} // namespace quorlin
