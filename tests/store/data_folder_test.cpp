#include "base/text_files.h"
#include "store/owner_only.h"
#include "store/program_database.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

namespace quorlin {
namespace {

// Sets (or, with nullopt, removes) an environment variable for the scope of a test.
class EnvVar {
  public:
    EnvVar(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~EnvVar() { set(m_old); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            quorlin::test::setEnv(m_name, value->c_str());
        } else {
            quorlin::test::unsetEnv(m_name);
        }
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DataFolderTest, HomeVariableOverridesEverything) {
    test::TempDir program;
    EnvVar home("QUORLIN2_HOME", "/srv/quorlin-data");
    EXPECT_EQ(dataFolder(program.path()), "/srv/quorlin-data");
}

TEST(DataFolderTest, WritableProgramFolderIsThePortableLayout) {
    test::TempDir program;
    EnvVar home("QUORLIN2_HOME", std::nullopt);
    EXPECT_EQ(dataFolder(program.path()), program.path());
    EXPECT_TRUE(std::filesystem::is_empty(program.path())) << "the write probe was left behind";
}

#ifdef _WIN32
// Windows: the per-user folder is under %APPDATA%, read wide, so a Chinese user name survives.
TEST(DataFolderTest, UnwritableProgramFolderFallsBackToAppData) {
    test::TempDir user;
    EnvVar quorlinHome("QUORLIN2_HOME", std::nullopt);
    const auto appData = user / pathFromUtf8("用户 张三") / "AppData" / "Roaming";
    EnvVar env("APPDATA", utf8FromPath(appData));
    EXPECT_EQ(dataFolder(user / "no-such-folder"), appData / "Quorlin2");
}
#else
// A folder counts as writable only when a file can really be made in it: /proc refuses even
// root, whatever its permission bits say.
TEST(DataFolderTest, UnwritableProgramFolderFallsBackToTheUserDataFolder) {
    test::TempDir user;
    EnvVar quorlinHome("QUORLIN2_HOME", std::nullopt);
    EnvVar home("HOME", utf8FromPath(user.path()));
    struct Case {
        const char* programDir;
        std::optional<std::string> xdg;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"/proc", std::nullopt, user / ".local/share/Quorlin2"},
        {"/no/such/folder", std::nullopt, user / ".local/share/Quorlin2"},
        {"/proc", "/var/xdg-data", "/var/xdg-data/Quorlin2"},
        {"/proc", "relative/xdg", user / ".local/share/Quorlin2"},
    };
    for (const auto& c : cases) {
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(dataFolder(c.programDir), c.expected) << c.programDir << " " << c.xdg.value_or("(unset)");
    }
}

#endif
#ifndef _WIN32
// The message names the folder and the user it belongs to, whoever that is.
TEST(DataFolderTest, AFolderOfAnotherUserIsNamedWithItsOwner) {
    for (const uid_t owner : {uid_t{65534}, ::getuid()}) {
        test::TempDir dir;
        const auto folder = dir / "数据";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
        const passwd* user = ::getpwuid(owner);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(folderDeniedText(folder), "无法使用数据文件夹 " + utf8FromPath(folder) +
                                                ": 该文件夹属于用户 " + std::string(user->pw_name) +
                                                ",当前用户无权写入.");
    }
}
#endif

} // namespace
} // namespace quorlin
