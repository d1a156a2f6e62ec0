/*
 * These tests start the program's storage through openDatabaseForProgram and check where the data
 * lands, what a missing settings file does, and which file rights result. Environment variables
 * and the umask belong to the whole process, so scoped objects change them for one test and put
 * them back when it ends. The rights tests are built only where POSIX modes exist. They first
 * produce files with known rights, then open the database and compare the modes found on disk.
 */
#include "store/settings.h"
#include "store/startup.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorlin {
namespace {

// Sets a variable for the life of the object, or removes it when given nullopt, then restores the
// earlier state, including "not set". The name is kept as a pointer and not copied, so it must
// outlive the object; the string literals used here do.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // The old value is copied because the pointer from getenv may stop being valid once
            // the variable is changed.
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    // A copy would restore the variable a second time, possibly after another value had been set.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        value ? quorlin::test::setEnv(m_name, value->c_str()) : quorlin::test::unsetEnv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// A portable install: the shipped settings file beside the program, data under QUORLIN2_HOME.
TEST(StartupTest, OpensTheDatabaseOfANewDataFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "program");
    std::filesystem::copy_file(test::shippedIniPath(), dir / "program" / "Quorlin2.ini");
    ScopedEnv ini("QUORLIN2_INI", std::nullopt);
    ScopedEnv home("QUORLIN2_HOME", (dir / "data").string());

    const OpenedProgram opened = openDatabaseForProgram(dir / "program");
    EXPECT_EQ(opened.dataFolder, dir / "data");
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "TBData" / "TBDataQRL2.db"));
    EXPECT_TRUE(hasParameter(opened.database, ParamKey::SaveLocation));
    EXPECT_FALSE(opened.hidden.tipsBaseAddress.empty());
}

TEST(StartupTest, MissingSettingsFileIsAClearErrorAndMakesNoDatabase) {
    test::TempDir dir;
    ScopedEnv ini("QUORLIN2_INI", std::nullopt);
    // Points at a folder that does not exist, so settings belonging to the user who runs the tests
    // cannot be picked up.
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv home("QUORLIN2_HOME", (dir / "data").string());
    try {
        openDatabaseForProgram(dir.path());
        ADD_FAILURE() << "opened without a settings file";
    } catch (const SettingsFileError& e) {
        // The message has to name the file, so that the user knows what is missing.
        EXPECT_NE(std::string(e.what()).find("Quorlin2.ini"), std::string::npos) << e.what();
    }
    // The settings have to be found before anything is created: not even the data folder may be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

#ifndef _WIN32
// Owner-only rights are POSIX modes; Windows keeps a user's folders to the user by their ACLs.
// The rights a file would get from a common umask, so that the checks below mean something.
class ScopedUmask {
  public:
    // umask sets the new mask and returns the previous one, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t m_old;
};

// lstat looks at the entry itself and does not follow a symbolic link. The mask 07777 drops the
// file type and keeps the permission bits, so a plain file gives 0600 and not 0100600. If the call
// fails, the failure is recorded and 0 is returned.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void copyShippedIni(const std::filesystem::path& programDir) {
    std::filesystem::create_directories(programDir);
    std::filesystem::copy_file(test::shippedIniPath(), programDir / "Quorlin2.ini");
}

TEST(StartupTest, FreshDataFolderAndEveryFileInItAreTheOwnersOnly) {
    // With this mask a file would normally come out as 0644 and a folder as 0755, so 0600 and 0700
    // can only result from deliberate narrowing.
    ScopedUmask mask(022);
    test::TempDir dir;
    copyShippedIni(dir / "program");
    ScopedEnv ini("QUORLIN2_INI", std::nullopt);
    ScopedEnv home("QUORLIN2_HOME", (dir / "data").string());

    // The database must stay open while the folder is listed, because SQLite normally removes the
    // -wal and -shm files when the last connection closes.
    const OpenedProgram opened = openDatabaseForProgram(dir / "program");
    opened.database.exec("update _Parameter set ParaValue='x' where NM=10"); // the WAL is written
    EXPECT_EQ(modeOf(dir / "data"), 0700u);
    EXPECT_EQ(modeOf(dir / "data" / "TBData"), 0700u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data" / "TBData")) {
        names.insert(entry.path().filename().string());
        EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
    }
    // The names are compared as a whole set, so any additional file in the folder fails the test
    // until it is listed here.
    EXPECT_EQ(names, (std::set<std::string>{"TBDataQRL2.db", "TBDataQRL2.db-wal", "TBDataQRL2.db-shm",
                                            "TBDataQRL2.id", "TBDataQRL2.key", "Quorlin2.key.lock"}));
}

// Folders and files made by an earlier version (or copied in) with wider rights are narrowed at
// the next start, each with a line for the diagnostic box. In the portable layout the data folder
// is the program's: the folder and the programs keep their rights, the program's files do not.
TEST(StartupTest, WiderRightsAreNarrowedAtStartWithANote) {
    ScopedUmask mask(022);
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "own data folder");
        test::TempDir dir;
        const auto program = dir / "program";
        const auto data = portable ? program : dir / "data";
        copyShippedIni(program);
        std::ofstream(program / "Quorlin2") << "program";
        std::filesystem::permissions(program / "Quorlin2", std::filesystem::perms(0755));
        ScopedEnv ini("QUORLIN2_INI", std::nullopt);
        ScopedEnv home("QUORLIN2_HOME", data.string());
        // The first start creates the database and its key file. Its result is dropped at once, so
        // the database is closed before the rights are changed.
        openDatabaseForProgram(program);

        const std::vector<std::pair<std::filesystem::path, unsigned>> widened = {
            {data, 0755},
            {data / "TBData", 0755},
            {data / "TBData" / "TBDataQRL2.db", 0644},
            {data / "TBData" / "TBDataQRL2.key", 0640},
            {data / "Error.log", 0644}};
        std::ofstream(data / "Error.log") << "log";
        for (const auto& [path, mode] : widened) {
            std::filesystem::permissions(path, std::filesystem::perms(mode));
        }

        const OpenedProgram opened = openDatabaseForProgram(program);
        for (const auto& [path, mode] : widened) {
            // Only the portable data folder itself keeps its rights. Its TBData folder still goes
            // from 0755 to 0700, and its Error.log from 0644 to 0600.
            const bool keeps = portable && path == data;
            const unsigned expected = keeps ? mode : std::filesystem::is_directory(path) ? 0700u : 0600u;
            EXPECT_EQ(modeOf(path), expected) << path;
            bool noted = false;
            for (const auto& note : opened.notes) {
                // The colon marks the end of the path. Without it, a note about
                // TBData/TBDataQRL2.db would also count as one for the TBData folder.
                noted = noted || note.find(path.string() + ":") != std::string::npos;
            }
            EXPECT_EQ(noted, !keeps) << path;
        }
        EXPECT_EQ(modeOf(program / "Quorlin2"), 0755u);
    }
}
#endif

} // namespace
} // namespace quorlin
