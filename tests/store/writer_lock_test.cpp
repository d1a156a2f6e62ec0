#include "store/writer_lock.h"

#include "store/database.h"

#ifndef _WIN32
#include "support/cli_runner.h"
#endif
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
// The lock held by other processes: a killed one and the command line.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorlin {
namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
test::CliRun cli(const test::TempDir& home, const std::vector<std::string>& args) {
    return test::runCli(home.path(), {"QUORLIN2_HOME=" + home.path().string()}, args, {});
}
#endif

TEST(WriterLockTest, OneHolderPerDataFolderUntilReleased) {
    test::TempDir home;
    test::TempDir other;
    WriterLock first = WriterLock::acquire(home.path());
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(WriterLock::acquire(home.path()).held());
    EXPECT_FALSE(WriterLock::acquire(home.path(), 300ms).held());
    EXPECT_TRUE(WriterLock::acquire(other.path()).held()); // another folder is another lock
    first.release();
    EXPECT_TRUE(WriterLock::acquire(home.path()).held());
}

// An opening asks whether its own process is the folder's writer: true while a lock of this process
// holds the folder (moved from one owner to another, the folder named another way), false once it is
// released or gone.
TEST(WriterLockTest, TheProcessKnowsWhileItHoldsTheFolder) {
    test::TempDir home;
    test::TempDir other;
    EXPECT_FALSE(WriterLock::heldInThisProcess(home.path()));
    {
        WriterLock first = WriterLock::acquire(home.path());
        ASSERT_TRUE(first.held());
        const WriterLock moved = std::move(first);
        EXPECT_TRUE(WriterLock::heldInThisProcess(home.path()));
        EXPECT_TRUE(WriterLock::heldInThisProcess(home.path() / "TBData" / ".."));
        EXPECT_FALSE(WriterLock::heldInThisProcess(other.path()));
        // A failed try by the same process changes nothing.
        EXPECT_FALSE(WriterLock::acquire(home.path()).held());
        EXPECT_TRUE(WriterLock::heldInThisProcess(home.path()));
    }
    EXPECT_FALSE(WriterLock::heldInThisProcess(home.path()));
    WriterLock again = WriterLock::acquire(home.path());
    EXPECT_TRUE(WriterLock::heldInThisProcess(home.path()));
    again.release();
    EXPECT_FALSE(WriterLock::heldInThisProcess(home.path()));
}

#ifndef _WIN32
// The lock belongs to a file; when that file is removed or another is renamed over it, a second
// writer locks the new file. The two must never both go on as the writer: whichever checks first
// holds the folder, and the other learns it does not.
TEST(WriterLockTest, ALockFileRemovedOrReplacedNeverMakesTwoWriters) {
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& lockFile);
    };
    const Case cases[] = {
        {"removed", [](const std::filesystem::path& lockFile) { std::filesystem::remove(lockFile); }},
        {"replaced",
         [](const std::filesystem::path& lockFile) {
             const auto other = lockFile.parent_path() / "other";
             std::ofstream(other) << "x";
             std::filesystem::rename(other, lockFile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The holder checks first: it takes the lock again, and the next writer is refused.
            test::TempDir home;
            WriterLock first = WriterLock::acquire(home.path());
            ASSERT_TRUE(first.held());
            c.change(writerLockFile(home.path()));
            EXPECT_TRUE(first.stillHeld());
            EXPECT_FALSE(WriterLock::acquire(home.path()).held());
            EXPECT_TRUE(first.stillHeld());
        }
        {
            // The next writer comes first: it holds the folder now, and the first one is told.
            test::TempDir home;
            WriterLock first = WriterLock::acquire(home.path());
            ASSERT_TRUE(first.held());
            c.change(writerLockFile(home.path()));
            WriterLock second = WriterLock::acquire(home.path());
            ASSERT_TRUE(second.held());
            EXPECT_FALSE(first.stillHeld());
            EXPECT_FALSE(first.held());
            EXPECT_TRUE(second.stillHeld());
        }
    }
}

// A connection guarded by the writer's lock (the window's) stores nothing once another program took
// the folder: a lone statement and a transaction are both rolled back with the reason, reads go on.
TEST(WriterLockTest, AGuardedConnectionStoresNothingOnceTheFolderWasTaken) {
    test::TempDir home;
    WriterLock held = WriterLock::acquire(home.path());
    ASSERT_TRUE(held.held());
    Database db = Database::open(home / "guarded.db", "guard-test", true);
    db.exec("create table t(v)");
    db.refuseCommitsUnless([&held] { return held.stillHeld(); }, kNoLongerWriterText);
    const Database moved = std::move(db); // the guard goes with the connection
    moved.exec("insert into t values(1)");

    std::filesystem::remove(writerLockFile(home.path()));
    WriterLock other = WriterLock::acquire(home.path());
    ASSERT_TRUE(other.held());
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"statement", [&] { moved.prepare("insert into t values(?)").bind(1, std::int64_t{2}).run(); }},
        {"transaction",
         [&] {
             Transaction tx(moved);
             moved.exec("insert into t values(3)");
             moved.exec("update t set v=v+10");
             tx.commit();
         }},
        {"exec", [&] { moved.exec("delete from t"); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        try {
            w.write();
            ADD_FAILURE() << "the write went through";
        } catch (const DbError& error) {
            EXPECT_STREQ(error.what(), kNoLongerWriterText);
        }
        EXPECT_EQ(moved.scalarText("select group_concat(v) from t"), "1");
    }

    // The folder is not taken back when the other program ends: what it wrote meanwhile is not
    // what this one last read.
    other.release();
    EXPECT_THROW(moved.exec("insert into t values(4)"), DbError);
    EXPECT_EQ(moved.scalarText("select group_concat(v) from t"), "1");
}

// The lock dies with its process: a killed holder leaves nothing that blocks.
TEST(WriterLockTest, AKilledHolderNeverBlocks) {
    test::TempDir home;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WriterLock lock = WriterLock::acquire(home.path());
        const char byte = lock.held() ? '1' : '0';
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    EXPECT_FALSE(WriterLock::acquire(home.path()).held());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(WriterLock::acquire(home.path()).held());
}

// While another program writes in the folder, commands that write wait a few seconds, then
// refuse with a clear message and a non-zero exit; commands that only read go on.
TEST(WriterLockTest, CommandLineWritersRefuseReadersGoOn) {
    test::TempDir home;
    ASSERT_EQ(cli(home, {"group", "new", "A"}).exitCode, 0);
    WriterLock window = WriterLock::acquire(home.path());
    ASSERT_TRUE(window.held());

    const test::CliRun refused = cli(home, {"group", "new", "B"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find(folderInUseText()), std::string::npos) << refused.err;
    for (const std::vector<std::string>& read : std::vector<std::vector<std::string>>{
             {"list"}, {"group", "list"}, {"settings", "get", "500"}, {"categories", "count"}, {"version"}}) {
        const test::CliRun run = cli(home, read);
        EXPECT_EQ(run.exitCode, 0) << read[0] << ": " << run.err;
    }
    EXPECT_EQ(cli(home, {"group", "list"}).out.find('B'), std::string::npos);

    window.release();
    EXPECT_EQ(cli(home, {"group", "new", "B"}).exitCode, 0);
}
#endif

} // namespace
} // namespace quorlin
