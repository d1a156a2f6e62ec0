#include "convert/package_journal.h"
#include "run_fixture.h"
#include "store/db_messages.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorlin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "journal-test-password";

std::int64_t records(const Database& db) {
    return std::stoll(db.scalarText("select count(*) from TB_JOURNAL").value());
}

std::optional<std::string> bytes(const fs::path& file) {
    if (!fs::exists(file)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& file, const std::string& content, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(file, std::ios::binary | mode) << content;
}

std::string changedNote(const fs::path& package) {
    return kJournalChangedLead + utf8FromPath(package) + kJournalChangedTail;
}

// A save that was under way when the program died: its record and journal there, the row's
// bytes (all, some or none of them) in the package, the item table not updated. How each
// recorded journal is put right, whatever package the run then writes: the package is cut back
// only when it is exactly as the save left it.
TEST(PackageJournalTest, ASaveCutShortIsTakenOutOnlyFromThePackageItLeft) {
    const std::string whole = "header\r\nrow 1\r\nrow 2";
    const std::string row = "\r\nrow 3, the one being saved";
    const std::string other = "another package\r\n" + std::string(200, 'x');
    enum class Note { None, Changed, Gone, Unreadable };
    struct Case {
        const char* name;
        bool created; // the save made the package (it did not exist before)
        // What reached the package, or what happened to it or its journal, before the mending.
        void (*damage)(const fs::path& package, const std::string& row, const std::string& other);
        std::optional<std::string> after; // the package afterwards; nullopt: no file
        Note note;
    };
    const auto appendAll = [](const fs::path& p, const std::string& r, const std::string&) {
        put(p, r, std::ios::app);
    };
    const auto appendPart = [](const fs::path& p, const std::string& r, const std::string&) {
        put(p, r.substr(0, 7), std::ios::app);
    };
    const auto copiedOver = [](const fs::path& p, const std::string&, const std::string& o) { put(p, o); };
    const std::vector<Case> cases = {
        {"whole row", false, appendAll, whole, Note::None},
        {"row cut short", false, appendPart, whole, Note::None},
        {"row not reached", false, [](const fs::path&, const std::string&, const std::string&) {}, whole,
         Note::None},
        {"new package with its row", true, appendAll, std::nullopt, Note::None},
        {"new package cut short", true, appendPart, std::nullopt, Note::None},
        {"another package copied over", false, copiedOver, other, Note::Changed},
        {"another package copied over a new one", true, copiedOver, other, Note::Changed},
        {"the row's length, other bytes", false,
         [](const fs::path& p, const std::string& r, const std::string&) {
             put(p, std::string(r.size(), 'y'), std::ios::app);
         },
         whole + std::string(row.size(), 'y'), Note::Changed},
        {"shorter than before", false,
         [](const fs::path& p, const std::string&, const std::string&) { put(p, "header"); }, "header",
         Note::Changed},
        {"package gone since", false,
         [](const fs::path& p, const std::string&, const std::string&) { fs::remove(p); }, std::nullopt,
         Note::Gone},
        {"journal unreadable", false,
         [](const fs::path& p, const std::string& r, const std::string&) {
             put(p, r.substr(0, 7), std::ios::app);
             put(packageJournalPath(p), "garbage");
         },
         whole + row.substr(0, 7), Note::Unreadable},
        {"journal of a version that kept no row", false,
         [](const fs::path& p, const std::string& r, const std::string&) {
             put(p, r, std::ios::app);
             put(packageJournalPath(p), "20\n7\n完成-2026:01:02 03:04:05");
         },
         whole + row, Note::Unreadable},
        {"journal never written", false,
         [](const fs::path& p, const std::string& r, const std::string&) {
             fs::remove(packageJournalPath(p));
             put(p, r.substr(0, 7), std::ios::app);
         },
         whole + row.substr(0, 7), Note::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const Database db = openProgramDatabase(dir.path(), kPassword);
        const fs::path package = dir / "另一个数据包.csv";
        PackageJournalEntry entry;
        entry.uniqid = 7;
        entry.row = c.created ? whole + row : row;
        if (!c.created) {
            put(package, whole);
            entry.previousSize = whole.size();
        }
        ASSERT_TRUE(recordPackageJournal(db, package).ok());
        ASSERT_TRUE(writePackageJournal(package, entry).ok());
        if (c.created) {
            put(package, ""); // the save makes the file, then writes into it
        }
        c.damage(package, entry.row, other);

        const std::vector<std::string> notes = mendPackageJournals(db);
        switch (c.note) {
        case Note::None:
            EXPECT_TRUE(notes.empty()) << notes[0];
            break;
        case Note::Changed:
            EXPECT_EQ(notes, std::vector<std::string>{changedNote(package)});
            break;
        case Note::Gone:
            EXPECT_EQ(notes, std::vector<std::string>{kJournalPackageGoneText + utf8FromPath(package)});
            break;
        case Note::Unreadable:
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_TRUE(notes[0].starts_with(kJournalUnreadableText)) << notes[0];
            break;
        }
        EXPECT_EQ(records(db), 0);
        EXPECT_FALSE(fs::exists(packageJournalPath(package)));
        EXPECT_EQ(bytes(package), c.after);
        EXPECT_TRUE(mendPackageJournals(db).empty()) << "told once";
    }
}

// A package on a folder that is not there now (a removable drive not plugged in) keeps its record
// until the folder is back, and is mended then.
TEST(PackageJournalTest, AJournalWhoseFolderIsMissingWaitsForIt) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), kPassword);
    const fs::path drive = dir / "U盘";
    fs::create_directory(drive);
    const fs::path package = drive / "数据包.csv";
    put(package, "header");
    ASSERT_TRUE(recordPackageJournal(db, package).ok());
    ASSERT_TRUE(writePackageJournal(package, PackageJournalEntry{std::uintmax_t{6}, 7, "\r\nrow 1"}).ok());
    put(package, "\r\nrow", std::ios::app);

    fs::rename(drive, dir / "unplugged");
    EXPECT_TRUE(mendPackageJournals(db).empty());
    EXPECT_EQ(records(db), 1);

    fs::rename(dir / "unplugged", drive);
    EXPECT_TRUE(mendPackageJournals(db).empty());
    EXPECT_EQ(records(db), 0);
    EXPECT_EQ(bytes(package), "header");
}

// Whether a row committed is the database's word alone: a real run writes a row, its journal
// file is left behind (as a power cut can leave it, its removal not yet on the disk), and a
// watch rewrites the row's remark since. Neither the next run's preparation nor the start-up
// mending takes the row out.
TEST(PackageJournalTest, ACommittedRowStaysWhateverItsRemarkSaysSince) {
    test::RunFixture f;
    test::ListObserver list;
    list.rows = f.listed({"520381707"});
    DownloadRunSettings settings = f.settings(PackageKind::Taobao, list);
    ASSERT_EQ(f.run(settings, list).end, RunEnd::Completed);
    const fs::path package = pathFromUtf8(settings.saveFile);
    const std::optional<std::string> written = bytes(package);
    ASSERT_TRUE(written);
    EXPECT_EQ(records(f.db), 0);
    EXPECT_FALSE(fs::exists(packageJournalPath(package)));

    ASSERT_TRUE(
        writePackageJournal(package, PackageJournalEntry{std::nullopt, list.rows[0].row.uniqid, *written})
            .ok());
    f.db.exec("update TB_URL set remark='无变动-2027-01-05 10:00:00'");

    EXPECT_TRUE(mendPackageJournalsAtStart(f.db).empty());
    EXPECT_TRUE(fs::exists(packageJournalPath(package))) << "no record names it";
    std::vector<std::string> errors;
    FileExistsPrompter prompter;
    prompter.choose = [](const std::string&, const std::string&) { return FileExistsAnswer::Append; };
    prompter.confirm = [](const std::string&) { return true; };
    prompter.error = [&](const std::string& m) { errors.push_back(m); };
    EXPECT_TRUE(prepareRun(f.db, settings, prompter, std::chrono::system_clock::now()));
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_FALSE(fs::exists(packageJournalPath(package)));
    EXPECT_EQ(bytes(package), written);
}

#ifndef _WIN32 // another account by setuid; Windows keeps such rights otherwise
// A database file its user may read but not write (marked read-only, another account's): the
// engine opens it for reading only, and the start-up says so instead of naming a save that was
// never interrupted. Run as another account, as root cannot be refused a write.
TEST(PackageJournalTest, StartUpOnAFileThatCannotBeWrittenSaysTheDatabaseIsReadOnly) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to open the file as another account";
    }
    test::TempDir dir;
    fs::path file;
    {
        const Database db = openProgramDatabase(dir.path(), kPassword);
        file = db.path();
    }
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The folder may be written (the engine keeps its shared-memory file there), the file not.
    fs::permissions(file.parent_path(), fs::perms::others_all, fs::perm_options::add);
    fs::permissions(file, fs::perms::others_read, fs::perm_options::add);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string said = "setuid failed";
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            try {
                const Database readOnly = Database::open(file, kPassword);
                const std::vector<std::string> notes = mendPackageJournalsAtStart(readOnly);
                said = notes.empty() ? "no note" : notes[0];
            } catch (const std::exception& error) {
                said = error.what();
            }
        }
        (void)!write(fds[1], said.data(), said.size());
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(said, kDatabaseReadOnlyLead + utf8FromPath(file));
}
#endif

// At start-up a database that refuses writes is said to be read-only, not an interrupted save,
// and a locked one is a note only when there is something to mend. The record stays for the next
// start either way.
TEST(PackageJournalTest, StartUpMendingOnADatabaseThatCannotBeWrittenSaysWhy) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), kPassword);
    const Database readOnly = Database::open(db.path(), kPassword);
    readOnly.exec("PRAGMA query_only=1");
    EXPECT_TRUE(mendPackageJournalsAtStart(readOnly).empty()) << "nothing was interrupted";

    const fs::path package = dir / "数据包.csv";
    put(package, "header\r\nrow 1");
    ASSERT_TRUE(recordPackageJournal(db, package).ok());
    ASSERT_TRUE(writePackageJournal(package, PackageJournalEntry{std::nullopt, 7, "header\r\nrow 1"}).ok());

    EXPECT_EQ(mendPackageJournalsAtStart(readOnly),
              std::vector<std::string>{kDatabaseReadOnlyLead + utf8FromPath(db.path())});
    EXPECT_EQ(records(db), 1);

    const Database holder = Database::open(db.path(), kPassword);
    holder.exec("BEGIN IMMEDIATE");
    const std::vector<std::string> notes = mendPackageJournalsAtStart(db);
    holder.exec("ROLLBACK");
    EXPECT_EQ(notes, std::vector<std::string>{std::string(kJournalMendFailedText) + "database is locked"});
    EXPECT_EQ(records(db), 1);

    EXPECT_TRUE(mendPackageJournalsAtStart(db).empty());
    EXPECT_FALSE(fs::exists(package)); // the row had made the package
    EXPECT_EQ(records(db), 0);
}

} // namespace
} // namespace quorlin
