// The start-up's way back after damage: a database with a damaged page gets the question naming
// the newest automatic backup that passes the check (its time and rows); 是 restores it and keeps
// the damaged file, 否 changes nothing.
//
// QUORLIN2_SCREENSHOT_DIR=folder saves the question as restore-question.png.

#include "app/data_backup_command.h"
#include "base/text_files.h"
#include "base/ui/message_box_dialog.h"
#include "base/ui/prompt_dialog.h"
#include "store/backup.h"
#include "store/database_check.h"
#include "store/database_key.h"
#include "store/program_database.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <QTest>

#include <chrono>
#include <fstream>
#include <iterator>

using namespace quorlin;

namespace {

// Used for every open in this test: the second open of the folder must pass the same password as
// the one that created the database.
const std::string kLegacy = "legacy-password";

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites 64 bytes in the middle of the file, counted in 1024-byte blocks. With 2001 blocks,
// integer division gives block 1000, so the write starts at 1000 * 1024 + 300 = 1024300. Bytes 300
// to 363 of a block stay inside it, so one block is hit and the file keeps its length.
void damageMiddlePage(const std::filesystem::path& file) {
    const auto pages = static_cast<long>(std::filesystem::file_size(file) / 1024);
    // Opening with in as well as out keeps the existing content; out alone would truncate the
    // file.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(pages / 2 * 1024 + 300);
    out << std::string(64, '\xff');
}

// Gives -1 when the query yields no value, which can't be mistaken for a real count.
std::int64_t items(const Database& db) {
    return std::stoll(db.scalarText("select count(*) from TB_URL").value_or("-1"));
}

} // namespace

class DataBackupTest : public QObject {
    Q_OBJECT

  private:
    // A folder whose database holds 12,034 rows, with one automatic backup of them, and then a
    // damaged page.
    void makeDamagedFolder(const std::filesystem::path& folder) {
        {
            // The inner block closes this connection before the file is damaged, so no open handle
            // writes over the damage afterwards.
            const Database db = openFolderDatabase(folder, kLegacy).database;
            // The recursive query counts i from 1 to 12034, giving offer numbers 600000001 to
            // 600012034.
            db.exec(
                "begin; with recursive n(i) as (select 1 union all select i + 1 from n where i < 12034) "
                "insert into TB_URL(num_iid, detail_url, title) select 600000000 + i, "
                "'http://detail.1688.com/offer/' || (600000000 + i) || '.html', '批发 商品 ' || i from n; "
                "commit;");
            // Has to come before the damage, so that the backup holds the intact rows.
            makeAutomaticBackup(db, folder, std::chrono::system_clock::now() - std::chrono::hours(3));
        }
        damageMiddlePage(databaseFile(folder));
    }

  private slots:
    void damagedDatabaseOffersTheNewestSoundBackup_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("是 restores") << true;
        QTest::newRow("否 changes nothing") << false;
    }

    void damagedDatabaseOffersTheNewestSoundBackup() {
        QFETCH(bool, answer);
        test::TempDir folder;
        qputenv("QUORLIN2_HOME", QByteArray::fromStdString(utf8FromPath(folder.path())));
        makeDamagedFolder(folder.path());
        const auto file = databaseFile(folder.path());
        // Read before the database is opened again; both answers are later compared with these
        // bytes.
        const std::string damaged = readBytes(file);
        Database db = openFolderDatabase(folder.path(), kLegacy).database;
        // Opening succeeds despite the damage; it is this check that throws.
        QVERIFY_THROWS_EXCEPTION(DbError, refuseDamagedDatabase(db));

        ScriptedPrompts scripted;
        const PromptsOverride override(scripted);
        // The answer is queued first because the offer asks its question before it returns.
        answer ? scripted.answerYes() : scripted.answerNo();
        std::vector<std::string> notes;
        const bool restored =
            app::offerBackupAtStart(db, folder.path(), test::shippedIniPath().parent_path(), notes);
        QCOMPARE(restored, answer);
        QCOMPARE(scripted.calls().size(), std::size_t{1});
        const PromptCall& asked = scripted.calls().front();
        QCOMPARE(asked.kind, PromptKind::Question);
        const std::int64_t made = listAutomaticBackups(folder.path()).front().time;
        QCOMPARE(asked.text, QStringLiteral("数据库已损坏. 是否用 %1 的备份 (12,034 个宝贝) 恢复?")
                                 .arg(QString::fromStdString(backupTimeText(made))));

        if (!answer) {
            QCOMPARE(readBytes(file), damaged);
            return;
        }
        // The same object that failed the check above must now pass it; an exception here fails
        // the test.
        refuseDamagedDatabase(db);
        QCOMPARE(items(db), std::int64_t{12034});
        QCOMPARE(notes.size(), std::size_t{1});
        // The note must end with the kept file's path, since everything after this phrase is taken
        // as the path.
        const auto keptAt = notes.front().find("损坏的文件保留为 ");
        QVERIFY2(keptAt != std::string::npos, notes.front().c_str());
        QCOMPARE(
            readBytes(pathFromUtf8(notes.front().substr(keptAt + std::string("损坏的文件保留为 ").size()))),
            damaged);

        const QString shots = qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            MessageBoxDialog box(nullptr, asked.caption, asked.text, asked.icon,
                                 MessageBoxDialog::Buttons::YesNo);
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QTest::qWait(300);
            QVERIFY(box.grab().save(shots + QStringLiteral("/restore-question.png")));
        }
    }
};

QTEST_MAIN(DataBackupTest)
#include "data_backup_qtest.moc"
