#include "base/hidden_values.h"
#include "store/program_database.h"
#include "store/settings.h"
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

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs quorlin2-cli with its data folder in home.
CliRun runCli(const std::filesystem::path& home, const std::vector<std::string>& args,
              const std::string& input = {}) {
    const auto errFile = home / "stderr.txt";
    std::string command = "QUORLIN2_HOME=" + shellQuoted(home.string()) + " " + shellQuoted(QUORLIN2_CLI_BIN);
    for (const auto& a : args) {
        command += " " + shellQuoted(a);
    }
    command += " 2>" + shellQuoted(errFile.string());
    if (!input.empty()) {
        command = "printf '%s\\n' " + shellQuoted(input) + " | " + command;
    }
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
}

class SettingsCommandTest : public ::testing::Test {
  protected:
    test::TempDir m_home;
};

TEST_F(SettingsCommandTest, SetThenGetRoundTripsThroughTheEncryptedDatabase) {
    const std::string value = "C:\\NVDownload\\数据包_'x'.csv";
    const CliRun set = runCli(m_home.path(), {"settings", "set", "500", value});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const CliRun get = runCli(m_home.path(), {"settings", "get", "500"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, value + "\n");

    // The file the command made opens with the shipped database password.
    const auto password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    EXPECT_EQ(ReadParameter(openProgramDatabase(m_home.path(), password), 500), value);
}

TEST_F(SettingsCommandTest, MissingRowAndBadKeyAreErrors) {
    const CliRun missing = runCli(m_home.path(), {"settings", "set", "12", "0"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no settings row 12"), std::string::npos) << missing.err;
    EXPECT_EQ(runCli(m_home.path(), {"settings", "get", "12"}).out, "\n");

    for (const char* key : {"abc", "5x", ""}) {
        const CliRun bad = runCli(m_home.path(), {"settings", "get", key});
        EXPECT_NE(bad.exitCode, 0) << key;
        EXPECT_FALSE(bad.err.empty()) << key;
    }
}

TEST_F(SettingsCommandTest, SecretsAreReadFromStdinAndNeverPrinted) {
    const auto password = loadHiddenValues(test::shippedIniPath()).databasePassword;
    InsertParameter(openProgramDatabase(m_home.path(), password), ParamKey::AppKey, "");
    const CliRun set = runCli(m_home.path(), {"settings", "set", "602", "-"}, "app-key-12345");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const CliRun get = runCli(m_home.path(), {"settings", "get", "602"});
    EXPECT_EQ(get.out.find("app-key-12345"), std::string::npos);
    EXPECT_EQ(ReadParameter(openProgramDatabase(m_home.path(), password), ParamKey::AppKey), "app-key-12345");
}

} // namespace
} // namespace quorlin
