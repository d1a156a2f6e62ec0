/*
 * Exercises backup and restore on real databases in temporary folders, so each check runs against
 * files on disk. fillFolder seeds a folder, the code under test copies, restores or prunes, and
 * contentOf, itemCount, readBytes and namesIn turn the outcome into plain values to compare.
 * Damage is made by rewriting bytes of finished files, and an interrupted backup by killing a
 * forked child. The pruning, version and number formatting tests need no folder and run from
 * tables of cases.
 */
#include "base/text_files.h"
#include "store/backup.h"
#include "store/database_check.h"
#include "store/database_key.h"
#include "store/portable_backup.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorlin {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

const std::string kLegacyPassword = "legacy-password";
// Mixes Chinese characters, spaces and ASCII, so the round trip also covers a password with
// multi-byte characters.
const std::string kBackupPassword = "店主的 backup password";

std::string readBytes(const fs::path& file) {
    // Binary mode keeps Windows from translating line ends, which the byte-for-byte comparisons
    // rely on. A file that can't be opened reads as an empty string, not as an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    // Truncation matters because one file name is reused for several cases: a short case must not
    // keep the tail of a longer one before it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

Database openFolder(const fs::path& folder) {
    return openFolderDatabase(folder, kLegacyPassword).database;
}

// A folder with something in every table a shop owner's work lives in.
void fillFolder(const fs::path& folder, int rows) {
    const Database db = openFolder(folder);
    // One transaction around all the inserts spares SQLite a commit per row, which counts when a
    // test asks for 2000 rows.
    Transaction tx(db);
    db.exec("insert into Tb_Groups(GroupName, Tag) values('春装', 0), ('夏装', 0)");
    Statement insert =
        db.prepare("insert into TB_URL(uGroup, num_iid, detail_url, title, remark) values(?, ?, ?, ?, ?)");
    for (int i = 0; i < rows; ++i) {
        const std::string number = std::to_string(600000000 + i);
        // The statement is prepared once and reused; SQLite takes new bindings on a statement that
        // has been stepped only after a reset.
        insert.reset();
        // Alternates the rows between groups 1 and 2: i = 0 gives group 1 and number 600000000, i
        // = 1 gives group 2 and 600000001. The snapshot inserted further down uses the number of
        // row 0.
        insert.bind(1, 1 + i % 2)
            .bind(2, number)
            .bind(3, "http://detail.1688.com/offer/" + number + ".html")
            .bind(4, "批发 商品 标题 " + number)
            .bind(5, "已下载-2027-01-05")
            .run();
    }
    db.prepare("insert into tb_mapping(FromValue01, FromValue02, ToValue) values(?, ?, ?)")
        .bind(1, "女装")
        .bind(2, "连衣裙")
        .bind(3, "50010850")
        .run();
    db.prepare("insert into TB_COPIED(offer_id, snapshot, copied_at) values(?, ?, ?)")
        .bind(1, "600000000")
        .bind(2, R"({"title":"批发 商品","price":"25.00"})")
        .bind(3, "2027-01-05 14:32:10")
        .run();
    writeParameterCreating(db, ParamKey::PriceFactor, "1.3", "price.factor");
    writeParameterCreating(db, ParamKey::TitleReplace, "2024=>2025", "title.replace");
    // Written so that a restore has a window layout to leave behind; the restore test expects this
    // parameter to be missing from the copy, and contentOf skips its range.
    writeParameterCreating(db, ParamKey::WindowGeometry, "AdnQywADAAAAAAAA", "window");
    tx.commit();
}

// Every row of the tables the data lives in, as text, the window's layout left out.
std::string contentOf(const Database& db) {
    std::string text;
    // Each query has a fixed order, so equal data gives equal text however the rows are stored.
    // The ids of items and groups are part of the text and must survive a restore; the mapping's
    // id only sets the order.
    for (const char* query :
         {"select uniqid, uGroup, num_iid, detail_url, title, remark from TB_URL order by uniqid",
          "select Uniqid, GroupName from Tb_Groups order by Uniqid",
          "select FromValue01, FromValue02, ToValue from tb_mapping order by Uniqid",
          "select offer_id, snapshot, copied_at from TB_COPIED order by offer_id",
          "select NM, ParaValue from _Parameter where NM not between 503 and 507 order by NM"}) {
        Statement st = db.prepare(query);
        while (st.step()) {
            for (int c = 0; c < st.columnCount(); ++c) {
                text += st.text(c) + "\t";
            }
            text += "\n";
        }
        // Closes each table's part, even an empty one, so a row can't pass for one of the next
        // table.
        text += "--\n";
    }
    return text;
}

std::int64_t itemCount(const Database& db) {
    // A query without a value becomes -1, which no real count equals, so the comparison fails
    // visibly.
    return std::stoll(db.scalarText("select count(*) from TB_URL").value_or("-1"));
}

// Overwrites bytes inside a page in the middle of the file; the first page stays whole, so the
// key still opens it and only the check finds the damage.
void damageMiddlePage(const fs::path& file) {
    const auto pages = static_cast<long>(fs::file_size(file) / 1024);
    // Opening with both in and out keeps the existing contents; out alone would empty the file.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    // Dividing before multiplying lands on a 1024-byte boundary: 100 pages give 50 * 1024 + 300 =
    // 51500, and the 64 bytes end well inside that page. The file needs at least two pages, or the
    // first one would be hit.
    out.seekp(pages / 2 * 1024 + 300);
    out << std::string(64, '\xff');
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error code, a folder that doesn't exist gives an empty list instead of an exception.
    // The names are sorted below because directory order is unspecified.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(utf8FromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Made in one folder, restored into another whose key is its own: the same rows, groups,
// mappings, rules and snapshots; the window layout of the first stays behind; the second's own
// database is kept as an automatic backup first.
TEST(PortableBackupTest, CarriesTheWholeFolderIntoAFolderWithAnotherKey) {
    test::TempDir from;
    test::TempDir into;
    fillFolder(from.path(), 500);
    const fs::path carried = from / "搬家.qbak";
    {
        const Database db = openFolder(from.path());
        const PortableHeader header = writePortableBackup(db, carried, kBackupPassword);
        EXPECT_EQ(header.items, 500);
    }
    // Only the start is kept, so a failing check prints the readable header and not the whole
    // file.
    const std::string header = readBytes(carried).substr(0, 400);
    EXPECT_TRUE(header.starts_with("Quorlin2 backup 1\nprogram: Quorlin2 ")) << header;
    EXPECT_NE(header.find("kdf: PBKDF2-HMAC-SHA512 256000 "), std::string::npos) << header;
    EXPECT_EQ(readBytes(carried).find("春装"), std::string::npos) << "the data is not encrypted";

    fillFolder(into.path(), 3);
    // If both folders had the same key, the restore could succeed without showing that the data
    // moves between keys.
    ASSERT_NE(readBytes(keyFile(from.path())), readBytes(keyFile(into.path())));

    const PreparedRestore restored = restorePortableBackup(into.path(), carried, kBackupPassword);
    ASSERT_EQ(restored.problem, RestoreProblem::None) << restored.message;
    EXPECT_EQ(restored.header.items, 500);

    const Database original = openFolder(from.path());
    const Database copy = openFolder(into.path());
    EXPECT_NO_THROW(refuseDamagedDatabase(copy));
    EXPECT_EQ(contentOf(copy), contentOf(original));
    EXPECT_FALSE(hasParameter(copy, ParamKey::WindowGeometry));

    const auto kept = listAutomaticBackups(into.path());
    ASSERT_EQ(kept.size(), 1u);
    // The 3 rows put into the target before the restore identify this backup as its former
    // database, opened with the target's own key.
    EXPECT_EQ(itemCount(openWithFolderKey(into.path(), kept.front().file)), 3);
}

// A wrong password, a cut file, a changed byte and a file that is no backup each say which it is,
// and the folder keeps its database exactly and gets no file beside it.
TEST(PortableBackupTest, WrongPasswordOrDamagedFileChangesNothing) {
    test::TempDir from;
    test::TempDir into;
    fillFolder(from.path(), 300);
    const fs::path carried = from / "backup.qbak";
    writePortableBackup(openFolder(from.path()), carried, kBackupPassword);
    const std::string good = readBytes(carried);
    // The header ends at the first empty line, so this is the offset of the first body byte.
    const std::size_t headerEnd = good.find("\n\n") + 2;

    struct Case {
        const char* name;
        std::string bytes;
        std::string password;
        RestoreProblem problem;
        const char* text;
    };
    std::string bodyByte = good;
    // Flips one bit halfway through the body. XOR changes the byte whatever its value, while
    // writing a fixed value might leave it as it was.
    bodyByte[headerEnd + (good.size() - headerEnd) / 2] ^= 0x01;
    std::string headerByte = good;
    // "items: " is 7 characters long, so this hits the first digit of the count: '3' becomes '2'
    // and 300 reads as 200. The header still looks well formed, so its layout alone can't give the
    // change away.
    headerByte[good.find("items: ") + 7] ^= 0x01;
    // The 60-byte cut keeps the 18-byte first line, so that file is still recognised as a backup
    // and reported as damaged. The last case loses that line and is refused as a different kind of
    // file.
    const std::vector<Case> cases = {
        {"wrong password", good, "another password", RestoreProblem::WrongPassword, "密码不正确"},
        {"cut in the middle", good.substr(0, good.size() / 2), kBackupPassword, RestoreProblem::Damaged,
         "备份文件已损坏 (文件不完整)"},
        {"cut in the header", good.substr(0, 60), kBackupPassword, RestoreProblem::Damaged, "备份文件已损坏"},
        {"a byte of the database changed", bodyByte, kBackupPassword, RestoreProblem::Damaged,
         "备份文件已损坏 (内容与校验值不符)"},
        {"a byte of the header changed", headerByte, kBackupPassword, RestoreProblem::Damaged,
         "备份文件已损坏 (文件头不完整)"},
        {"not a backup", "SQLite format 3\n" + good.substr(headerEnd), kBackupPassword,
         RestoreProblem::NotABackup, "这不是 Quorlin2 的备份文件"},
    };

    fillFolder(into.path(), 7);
    const fs::path database = databaseFile(into.path());
    const std::string before = readBytes(database);
    // Taken before the loop as the reference for every case. The case files are written to the
    // other folder, so they don't disturb this listing.
    const std::vector<std::string> namesBefore = namesIn(database.parent_path());
    for (const Case& c : cases) {
        const fs::path file = from / "case.qbak";
        writeBytes(file, c.bytes);
        const PreparedRestore result = restorePortableBackup(into.path(), file, c.password);
        EXPECT_EQ(result.problem, c.problem) << c.name << ": " << result.message;
        EXPECT_TRUE(result.message.starts_with(c.text)) << c.name << ": " << result.message;
        EXPECT_TRUE(result.message.ends_with("数据没有改动.")) << c.name << ": " << result.message;
        EXPECT_EQ(readBytes(database), before) << c.name;
        EXPECT_EQ(namesIn(database.parent_path()), namesBefore) << c.name;
    }
    EXPECT_EQ(itemCount(openFolder(into.path())), 7);
}

TEST(PortableBackupTest, VersionsCompareNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    for (const Case& c : std::vector<Case>{{"1.2.0.0", "1.2.0.0", 0},
                                           {"1.10.0.0", "1.9.0.0", 1},
                                           {"1.2", "1.2.0.1", -1},
                                           {"2.0.0.0", "10.0.0.0", -1}}) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
}

// The newest 7 stay, and the newest of each of the last five weeks; nothing else.
TEST(AutomaticBackupTest, KeepsTheLastSevenAndOneAWeekForAMonth) {
    constexpr std::int64_t day = 24 * 60 * 60;
    // A fixed time keeps the expected results independent of the day the test runs.
    const std::int64_t now = 1'800'000'000;
    struct Case {
        const char* name;
        std::vector<std::int64_t> ageInDays; // newest first
        // Positions in the list of times, not ages. In the third case positions 0 to 6 are the
        // newest seven; ages 8 and 9 share a week, as do 15 and 16, and 29 and 30, so the older of
        // each pair goes: positions 8, 10 and 13.
        std::vector<std::size_t> removed;
    };
    const std::vector<Case> cases = {
        {"seven or fewer stay", {0, 1, 2, 3, 4, 5, 6}, {}},
        {"the eighth of one week goes", {0, 0, 0, 1, 1, 2, 2, 3}, {7}},
        {"one a week behind the seven", {0, 0, 0, 0, 0, 0, 0, 8, 9, 15, 16, 22, 29, 30}, {8, 10, 13}},
        {"older than five weeks goes", {0, 1, 2, 3, 4, 5, 6, 40, 60}, {7, 8}},
        {"the newest seven stay however old", {40, 41, 42, 43, 44, 45, 46, 47}, {7}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> times;
        for (std::int64_t age : c.ageInDays) {
            // The extra minute puts even an age of 0 days before now.
            times.push_back(now - age * day - 60);
        }
        EXPECT_EQ(backupsToRemove(times, now), c.removed) << c.name;
    }
}

// A backup killed while it copies leaves its temporary file, which no listing counts; the next
// backup removes it and makes a whole one that opens with the folder's key.
TEST(AutomaticBackupTest, KilledBackupLeavesNoHalfFileCountedAsABackup) {
#ifdef _WIN32
    GTEST_SKIP() << "killing a backup mid-way takes fork and signals";
#else
    test::TempDir folder;
    fillFolder(folder.path(), 2000);
    // fillFolder has closed its connection by now and the child opens its own, since a SQLite
    // connection must not be carried across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Database db = openFolder(folder.path());
        // The progress callback kills the child at its first call. SIGKILL can't be caught, so no
        // destructor gets to tidy up the unfinished file.
        makeAutomaticBackup(db, folder.path(), system_clock::now(), nullptr,
                            [](int, int) { std::raise(SIGKILL); });
        // Reached only if the callback never ran. _exit skips destructors, so the child doesn't
        // delete the folder the parent still uses, and the signal check below then fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the backup was not killed mid-way";

    const std::vector<std::string> left = namesIn(automaticBackupFolder(folder.path()));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().ends_with(".db.tmp")) << left.front();
    EXPECT_TRUE(listAutomaticBackups(folder.path()).empty());
    EXPECT_TRUE(automaticBackupDue(folder.path()));

    const BackupMade made = makeAutomaticBackup(openFolder(folder.path()), folder.path());
    EXPECT_EQ(namesIn(automaticBackupFolder(folder.path())),
              std::vector<std::string>{utf8FromPath(made.file.filename())});
    const Database backup = openWithFolderKey(folder.path(), made.file);
    EXPECT_NO_THROW(refuseDamagedDatabase(backup));
    EXPECT_EQ(itemCount(backup), 2000);
    EXPECT_FALSE(automaticBackupDue(folder.path()));
#endif
}

// A damaged database is restored from the newest automatic backup that passes the check (a newer,
// damaged one is passed over), the question names its time and rows, and the damaged file stays.
TEST(AutomaticBackupTest, DamagedDatabaseIsRestoredFromTheNewestSoundBackup) {
    test::TempDir folder;
    fillFolder(folder.path(), 1234);
    const auto older = system_clock::now() - std::chrono::hours(30);
    fs::path damagedBackup;
    {
        const Database db = openFolder(folder.path());
        makeAutomaticBackup(db, folder.path(), older);
        // Leaves the live database and the newer backup with fewer rows than the older backup, so
        // a count of 1234 later can only come from the older one.
        db.exec("delete from TB_URL where uniqid > 1000");
        damagedBackup = makeAutomaticBackup(db, folder.path(), older + std::chrono::hours(2)).file;
    }
    // Done after the block above has closed the database, so no open connection writes over the
    // damage.
    damageMiddlePage(damagedBackup);
    const fs::path database = databaseFile(folder.path());
    damageMiddlePage(database);
    // Kept to show later that the file set aside is the damaged one, byte for byte.
    const std::string damaged = readBytes(database);
    EXPECT_THROW(refuseDamagedDatabase(openFolder(folder.path())), DbError);

    const auto sound = newestSoundBackup(folder.path());
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->items, 1234);
    EXPECT_EQ(restoreFromBackupQuestion(*sound),
              "数据库已损坏. 是否用 " + backupTimeText(sound->backup.time) + " 的备份 (1,234 个宝贝) 恢复?");

    const auto used = restoreNewestAutomaticBackup(folder.path());
    ASSERT_TRUE(used.has_value());
    const Database restored = openFolder(folder.path());
    EXPECT_NO_THROW(refuseDamagedDatabase(restored));
    EXPECT_EQ(itemCount(restored), 1234);

    EXPECT_EQ(used->used.backup.file, sound->backup.file);
    EXPECT_TRUE(utf8FromPath(used->kept.filename()).starts_with("TBDataQRL2.db.damaged-")) << used->kept;
    EXPECT_EQ(readBytes(used->kept), damaged);
    // Both backups remain, the damaged one included: restoring neither prunes the list nor adds to
    // it.
    EXPECT_EQ(listAutomaticBackups(folder.path()).size(), 2u) << "a backup was removed";
}

TEST(AutomaticBackupTest, CountsAreGroupedByThousands) {
    // 999 and 1000 sit on either side of the first comma. 12034 checks zero padding, as its last
    // group is 34 and must print as "034".
    for (const auto& [count, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "0"}, {999, "999"}, {1000, "1,000"}, {12034, "12,034"}, {1234567, "1,234,567"}}) {
        EXPECT_EQ(groupedCount(count), text);
    }
}

} // namespace
} // namespace quorlin
