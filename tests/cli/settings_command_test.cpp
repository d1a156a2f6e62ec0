/*
 * Runs the settings and service-settings commands of quorlin2-cli against a data folder that
 * belongs to one test, then opens that folder's database in the test process to see what was
 * stored. Checking both sides separates what a command prints from what it saves, which matters
 * for the app key: it has to reach the database without showing up in the output. Each command
 * finishes before the test opens the database, so the two take turns on the file.
 */
#include "base/hidden_values.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorlin {
namespace {

using test::CliRun;

// Runs quorlin2-cli with its data folder in home; input arrives as one line.
CliRun runCli(const std::filesystem::path& home, const std::vector<std::string>& args,
              const std::string& input = {}) {
    // The added newline ends the last line only, so input that already holds a line break reaches
    // the program as several lines; empty input is passed on without one.
    return test::runCli(home, {"QUORLIN2_HOME=" + home.string()}, args, input.empty() ? input : input + "\n");
}

// GoogleTest builds a new fixture object for each test, so rows stored by one test are not seen by
// another.
class SettingsCommandTest : public ::testing::Test {
  protected:
    test::TempDir m_home;
};

TEST_F(SettingsCommandTest, SetThenGetRoundTripsThroughTheEncryptedDatabase) {
    // Backslashes, single quotes and non-ASCII text would show up a quoting or encoding slip on
    // the way in or out.
    const std::string value = "C:\\NVDownload\\数据包_'x'.csv";
    const CliRun set = runCli(m_home.path(), {"settings", "set", "500", value});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const CliRun get = runCli(m_home.path(), {"settings", "get", "500"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, value + "\n");

    // The file the command made opens as the program opens it (the data folder's own key).
    const auto password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    EXPECT_EQ(readParameter(openFolderDatabase(m_home.path(), password).database, 500), value);
}

TEST_F(SettingsCommandTest, MissingRowAndBadKeyAreErrors) {
    const CliRun missing = runCli(m_home.path(), {"settings", "set", "12", "0"});
    EXPECT_EQ(missing.exitCode, 1);
    // The leading newline in the expected ending means the reason must stand on a line of its own,
    // as the last one, after other error output.
    EXPECT_TRUE(missing.err.ends_with("\n没有编号为 12 的设置\n")) << missing.err;
    const CliRun get = runCli(m_home.path(), {"settings", "get", "12"});
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_EQ(get.out, "");

    // No digits, digits with a trailing letter, and nothing at all: a parser that stopped at the
    // first non-digit would take 5x as 5.
    for (const char* key : {"abc", "5x", ""}) {
        const CliRun bad = runCli(m_home.path(), {"settings", "get", key});
        EXPECT_NE(bad.exitCode, 0) << key;
        EXPECT_FALSE(bad.err.empty()) << key;
    }
}

TEST_F(SettingsCommandTest, SecretsAreReadFromStdinAndNeverPrinted) {
    const auto password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    // The set command refuses a number that has no row, as 12 shows above, so the row for 602 is
    // inserted first. The temporary database closes at the end of this statement, before the
    // command starts.
    insertParameter(openFolderDatabase(m_home.path(), password).database, ParamKey::AppKey, "");
    const CliRun set = runCli(m_home.path(), {"settings", "set", "602", "-"}, "app-key-12345");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const CliRun get = runCli(m_home.path(), {"settings", "get", "602"});
    EXPECT_EQ(get.out.find("app-key-12345"), std::string::npos);
    EXPECT_EQ(readParameter(openFolderDatabase(m_home.path(), password).database, ParamKey::AppKey),
              "app-key-12345");
}

// The user code and the app key can each come from standard input instead of the command line,
// where every local user could read them in the process list.
TEST_F(SettingsCommandTest, ServiceSettingsTakeTheUserCodeAndAppKeyFromStdin) {
    // With two dashes the user code is the first input line and the app key the second:
    // "user-4\r\nkey-4" must give user-4, without the carriage return, and key-4.
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string userCode;
        std::string appKey;
    } cases[] = {
        {{"user-1", "key-1"}, "", "user-1", "key-1"},
        {{"user-2", "-"}, "key-2", "user-2", "key-2"},
        {{"-", "key-3"}, "user-3", "user-3", "key-3"},
        {{"-", "-"}, "user-4\r\nkey-4", "user-4", "key-4"},
    };
    const auto password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    // The cases share one data folder, so later ones overwrite stored values; the differing codes
    // and keys keep a leftover from passing as a new value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<std::string> args = {"service-settings", "127.0.0.1:8080"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun set = runCli(m_home.path(), args, c.input);
        ASSERT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(set.out.find(c.userCode), std::string::npos);
        EXPECT_EQ(set.out.find(c.appKey), std::string::npos);
        const Database db = openFolderDatabase(m_home.path(), password).database;
        EXPECT_EQ(readParameter(db, ParamKey::ServiceHost), "127.0.0.1:8080");
        EXPECT_EQ(readParameter(db, ParamKey::UserCode), c.userCode);
        EXPECT_EQ(readParameter(db, ParamKey::AppKey), c.appKey);
    }

    const CliRun help = runCli(m_home.path(), {"service-settings", "--help"});
    EXPECT_NE(help.out.find("USERCODE"), std::string::npos);
    EXPECT_NE(help.out.find("the user code; - reads it from standard input"), std::string::npos) << help.out;
}

} // namespace
} // namespace quorlin
