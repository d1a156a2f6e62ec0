#include "convert/package_journal.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "journal-test-password";

std::int64_t records(const Database& db) {
    return std::stoll(db.scalarText("select count(*) from TB_JOURNAL").value());
}

std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A package of three rows whose third was being saved when the program died: journal written,
// row appended, the item table not updated. How each journal the database records is put right,
// whatever package the run then writes.
TEST(PackageJournalTest, EveryRecordedJournalIsMendedAndItsRecordRemoved) {
    struct Case {
        const char* name;
        // What happened to the package or its journal before the mending.
        void (*damage)(const fs::path& package);
        std::string package; // the package afterwards (the two whole rows, or nothing)
        const char* note;    // the lead of the note, or nullptr
    };
    const std::string whole = "header\r\nrow 1\r\nrow 2";
    const std::vector<Case> cases = {
        {"row cut short", [](const fs::path&) {}, whole, nullptr},
        {"package gone since", [](const fs::path& p) { fs::remove(p); }, "", kJournalPackageGoneText},
        {"journal unreadable", [](const fs::path& p) { std::ofstream(packageJournalPath(p)) << "garbage"; },
         whole + "\r\nrow 3 (cut", kJournalUnreadableText},
        {"journal never written", [](const fs::path& p) { fs::remove(packageJournalPath(p)); },
         whole + "\r\nrow 3 (cut", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const Database db = openProgramDatabase(dir.path(), kPassword);
        db.exec("insert into TB_URL(uniqid,num_iid,detail_url) values(7,'520381707','a')");
        const fs::path package = dir / "另一个数据包.csv";
        std::ofstream(package, std::ios::binary) << whole;

        ASSERT_TRUE(recordPackageJournal(db, package).ok());
        PackageJournalEntry entry;
        entry.previousSize = whole.size();
        entry.uniqid = 7;
        entry.remark = "完成-2026:01:02 03:04:05:产品类别:女装";
        ASSERT_TRUE(writePackageJournal(package, entry).ok());
        std::ofstream(package, std::ios::binary | std::ios::app) << "\r\nrow 3 (cut";
        c.damage(package);

        const std::vector<std::string> notes = mendPackageJournals(db);
        if (c.note) {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_TRUE(notes[0].starts_with(c.note)) << notes[0];
        } else {
            EXPECT_TRUE(notes.empty()) << notes[0];
        }
        EXPECT_EQ(records(db), 0);
        EXPECT_FALSE(fs::exists(packageJournalPath(package)));
        EXPECT_EQ(bytes(package), c.package);
    }
}

// A row whose table update was made before the program died stays in the package.
TEST(PackageJournalTest, ACommittedRowStays) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), kPassword);
    const std::string remark = "完成-2026:01:02 03:04:05:产品类别:女装";
    Statement st = db.prepare("insert into TB_URL(uniqid,num_iid,detail_url,IsDownload,remark) "
                              "values(7,'520381707','a',1,?)");
    st.bind(1, remark);
    st.run();
    const fs::path package = dir / "数据包.csv";
    std::ofstream(package, std::ios::binary) << "header\r\nrow 1";
    ASSERT_TRUE(recordPackageJournal(db, package).ok());
    ASSERT_TRUE(writePackageJournal(package, PackageJournalEntry{std::uintmax_t{6}, 7, remark}).ok());

    EXPECT_TRUE(mendPackageJournals(db).empty());
    EXPECT_EQ(bytes(package), "header\r\nrow 1");
    EXPECT_EQ(records(db), 0);
    EXPECT_FALSE(fs::exists(packageJournalPath(package)));
}

// At start-up a database that cannot be written is a note, never a crash; the record stays for
// the next start.
TEST(PackageJournalTest, StartUpMendingOnALockedDatabaseIsANote) {
    test::TempDir dir;
    const Database db = openProgramDatabase(dir.path(), kPassword);
    const fs::path package = dir / "数据包.csv";
    std::ofstream(package, std::ios::binary) << "header\r\nrow 1";
    ASSERT_TRUE(recordPackageJournal(db, package).ok());
    ASSERT_TRUE(writePackageJournal(package, PackageJournalEntry{std::nullopt, 7, "r"}).ok());

    const Database holder = Database::open(db.path(), kPassword);
    holder.exec("BEGIN IMMEDIATE");
    const std::vector<std::string> notes = mendPackageJournalsAtStart(db);
    holder.exec("ROLLBACK");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], std::string(kJournalMendFailedText) + "database is locked");
    EXPECT_EQ(records(db), 1);

    EXPECT_TRUE(mendPackageJournalsAtStart(db).empty());
    EXPECT_FALSE(fs::exists(package)); // the row had made the package
    EXPECT_EQ(records(db), 0);
}

} // namespace
} // namespace quorlin
