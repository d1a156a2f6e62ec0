/*
 * Runs the program's hidden commands and compares what they print with what the library's own
 * readers find in the same settings text and database. The output of encode is written to a file
 * in a temporary folder and read back with loadHiddenValues; the first test also hands that file
 * to decode. The data folder test calls runCli directly, because it needs QUORLIN2_HOME, and looks
 * at the key before and after another command makes the database. The last test goes through
 * mistaken calls, which must leave standard output empty.
 */
#include "base/hidden_values.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using CliResult = test::CliRun;

// Runs "quorlin2-cli hidden ..."; only the settings file beside the program can be found by default.
CliResult runHidden(const test::TempDir& dir, const std::vector<std::string>& args) {
    // The command word goes in front, so callers pass just the subcommand and its options:
    // {"decode"} runs as "hidden decode".
    std::vector<std::string> all{"hidden"};
    all.insert(all.end(), args.begin(), args.end());
    return test::runCli(dir.path(), {"QUORLIN2_INI=", "XDG_CONFIG_HOME=" + dir.path().string()}, all);
}

TEST(HiddenCommand, EncodedSectionDecodesToTheGivenValues) {
    test::TempDir dir;
    const std::string shipped = test::shippedIniPath().string();
    const HiddenValues shippedValues = loadHiddenValues(shipped);

    // A new tips address; the password and key are kept from the shipped file.
    const CliResult encoded =
        runHidden(dir, {"encode", "--ini", shipped, "--tips-address", "http://127.0.0.1:8080/t/"});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test: the section header must be the first line, with no text before it.
    EXPECT_EQ(encoded.out.rfind("[Hidden]\n", 0), 0u) << encoded.out;
    EXPECT_EQ(encoded.out.find(shippedValues.databasePassword), std::string::npos);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadHiddenValues reads it on the next line.
    std::ofstream(dir / "new.ini") << encoded.out;
    const HiddenValues changed = loadHiddenValues(dir / "new.ini");
    EXPECT_EQ(changed.tipsBaseAddress, "http://127.0.0.1:8080/t/");
    EXPECT_EQ(changed.databasePassword, shippedValues.databasePassword);

    // decode hides the password unless asked.
    const CliResult decoded = runHidden(dir, {"decode", "--ini", (dir / "new.ini").string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_NE(decoded.out.find("tips address: http://127.0.0.1:8080/t/\n"), std::string::npos) << decoded.out;
    EXPECT_EQ(decoded.out.find(shippedValues.databasePassword), std::string::npos) << decoded.out;
    const CliResult shown =
        runHidden(dir, {"decode", "--ini", (dir / "new.ini").string(), "--show-password"});
    EXPECT_NE(shown.out.find("database password: " + shippedValues.databasePassword + "\n"),
              std::string::npos);
}

// No --ini is given here: a new key, a random password and an address together supply all that
// encode would otherwise keep from an existing file.
TEST(HiddenCommand, NewKeyAndRandomPasswordNeedNoSettingsFile) {
    test::TempDir dir;
    const CliResult encoded =
        runHidden(dir, {"encode", "--new-key", "--random-password", "--tips-address", "http://a/"});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    std::ofstream(dir / "fresh.ini") << encoded.out;
    const HiddenValues values = loadHiddenValues(dir / "fresh.ini");
    EXPECT_EQ(values.databasePassword.size(), 24u);
    EXPECT_EQ(values.tipsBaseAddress, "http://a/");
    // The stored text is not the password itself: it has 32 characters where the decoded password
    // has 24.
    EXPECT_EQ(readStoredHiddenTexts(dir / "fresh.ini").password.size(), 32u);
}

// The key shown is the one of the data folder the programs use, the one that opens the database
// the command line made; the shared password of the settings file no longer does.
TEST(HiddenCommand, DecodeShowsTheKeyOfTheDataFolderInUse) {
    test::TempDir dir;
    const std::vector<std::string> env = {"QUORLIN2_INI=", "QUORLIN2_HOME=" + (dir / "data").string()};
    const CliResult before = test::runCli(dir.path(), env, {"hidden", "decode", "--show-password"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_NE(before.out.find("data folder: " + (dir / "data").string() + "\n"), std::string::npos);
    EXPECT_NE(before.out.find("database key: none yet"), std::string::npos) << before.out;
    // Asking for the key must not create the database as a side effect, or "none yet" would be
    // untrue from the next call on.
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "TBData" / "TBDataQRL2.db"));

    // An ordinary command makes the database and its key; the value of setting 500 does not matter
    // here.
    const CliResult made = test::runCli(dir.path(), env, {"settings", "get", "500"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto key = findFolderKey(dir / "data");
    // Has to be an ASSERT, since key is dereferenced in the checks that follow.
    ASSERT_TRUE(key);
    const CliResult hidden = test::runCli(dir.path(), env, {"hidden", "decode"});
    EXPECT_EQ(hidden.out.find(key->key), std::string::npos) << hidden.out;
    const CliResult shown = test::runCli(dir.path(), env, {"hidden", "decode", "--show-password"});
    EXPECT_NE(shown.out.find("database key: " + key->key + "\n"), std::string::npos) << shown.out;
    // The key is opened in its rawKeyText form, while the shared password below is passed as it is
    // and must be refused.
    EXPECT_NO_THROW(Database::open(databaseFile(dir / "data"), rawKeyText(key->key)));
    const std::string shared = loadHiddenValues(test::shippedIniPath()).databasePassword;
    EXPECT_THROW(Database::open(databaseFile(dir / "data"), shared), DbError);
}

TEST(HiddenCommand, MistakesGoToStandardErrorWithNonZeroExit) {
    test::TempDir dir;
    // Each case pairs the arguments after "hidden" with a piece of text that standard error must
    // contain; the file cases look for the file's name, so the message has to say which file was
    // meant.
    const struct {
        std::vector<std::string> args;
        const char* messagePart;
    } cases[] = {
        {{"encode", "--ini", (dir / "missing.ini").string(), "--tips-address", "http://a/"}, "missing.ini"},
        {{"decode", "--ini", (dir / "missing.ini").string()}, "missing.ini"},
        {{"encode", "--bogus"}, "unknown option --bogus"},
        {{"encode", "--password"}, "--password needs a value"},
        {{"encode", "--password", "a", "--random-password"}, "at most one"},
        {{"frobnicate"}, "usage"},
    };
    for (const auto& c : cases) {
        // The size check is needed for the "frobnicate" case, which has no second argument to
        // show.
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const CliResult run = runHidden(dir, c.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.messagePart), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace quorlin
