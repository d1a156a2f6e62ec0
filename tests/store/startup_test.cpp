#include "store/settings.h"
#include "store/startup.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorlin {
namespace {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        value ? setenv(m_name, value->c_str(), 1) : unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// A portable install: the shipped settings file beside the program, data under QUORLIN2_HOME.
TEST(StartupTest, OpensTheDatabaseWithTheShippedPassword) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "program");
    std::filesystem::copy_file(test::shippedIniPath(), dir / "program" / "Quorlin2.ini");
    ScopedEnv ini("QUORLIN2_INI", std::nullopt);
    ScopedEnv home("QUORLIN2_HOME", (dir / "data").string());

    const OpenedProgram opened = openDatabaseForProgram(dir / "program");
    EXPECT_EQ(opened.dataFolder, dir / "data");
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "TBData" / "TBDataQRL2.db"));
    EXPECT_TRUE(HasParameter(opened.database, ParamKey::SaveLocation));
    EXPECT_FALSE(opened.hidden.tipsBaseAddress.empty());
}

TEST(StartupTest, MissingSettingsFileIsAClearErrorAndMakesNoDatabase) {
    test::TempDir dir;
    ScopedEnv ini("QUORLIN2_INI", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv home("QUORLIN2_HOME", (dir / "data").string());
    try {
        openDatabaseForProgram(dir.path());
        ADD_FAILURE() << "opened without a settings file";
    } catch (const SettingsFileError& e) {
        EXPECT_NE(std::string(e.what()).find("Quorlin2.ini"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

} // namespace
} // namespace quorlin
