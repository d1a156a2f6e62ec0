#include "updater/ui/update_window.h"

#include "support/posted_events.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "test_signing_key.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <QStyle>

#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace quorlin::updater;

namespace {

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

#ifndef _WIN32
// Makes a folder refuse new files for the scope. As root, permissions alone refuse nothing, so the
// test also takes an ordinary user's file-system identity; threads started meanwhile (the update
// steps) inherit it.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(fs::path folder) : m_folder(std::move(folder)) {
        fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        if (::geteuid() == 0) {
            ::setfsuid(65534);
            m_root = true;
        }
    }
    ~ReadOnlyFolder() {
        if (m_root) {
            ::setfsuid(0);
        }
        fs::permissions(m_folder, fs::perms::owner_all);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  private:
    fs::path m_folder;
    bool m_root = false;
};
#endif

// The window with its message boxes answered by the test.
class ScriptedUpdateWindow : public UpdateWindow {
  public:
    using UpdateWindow::UpdateWindow;

    QStringList informed;
    QStringList asked;
    QStringList started;
    bool answer = false;

  protected:
    void inform(const QString& text, bool) override { informed << text; }
    bool askYesNo(const QString& text) override {
        asked << text;
        return answer;
    }
    void startProgram(const QString& programFile) override { started << programFile; }
};

} // namespace

class UpdateWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_data = std::make_unique<quorlin::test::TempDir>();
        m_folder = std::make_unique<quorlin::test::TempDir>();
        fs::create_directories(*m_data / "update");
        m_service = std::make_unique<quorlin::test::ServiceProcess>(
            quorlin::test::ServiceOptions{.dataDir = m_data->path()});
        m_service->start();
        m_site = {m_service->host(), mainProgramFileName()};
        writeFile(*m_folder / m_site.programFileName, "old QUORLIN2-VERSION-MARKER:1.0.0.1");
    }

    void cleanup() {
        m_service.reset();
        m_folder.reset();
        m_data.reset();
    }

    void installsANewerBuildAndOffersToStartIt() {
        const std::string program = std::string(2048, 'p') + "QUORLIN2-VERSION-MARKER:1.0.0.2";
        writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.2\r\n");
        writeFile(*m_data / "update" / m_site.programFileName, program);
        writeFile(*m_data / "update" / (m_site.programFileName + ".sig"), m_key.sign(program));

        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Norvane-在线升级"));
        QCOMPARE(window.m_title->text(), QStringLiteral("正在等待执行更新"));
        QCOMPARE(window.m_fileList->horizontalHeaderItem(0)->text(), QStringLiteral("下载内容"));
        QCOMPARE(window.m_fileList->horizontalHeaderItem(1)->text(), QStringLiteral("状态"));

        QTRY_COMPARE_WITH_TIMEOUT(window.m_cancelButton->text(), QStringLiteral("完成"), 20000);
        QCOMPARE(window.m_fileList->item(0, 0)->text(), QStringLiteral("Corvexa 1.0.0.2 文件大小:(2.03KB)"));
        QCOMPARE(window.m_fileList->item(0, 1)->text(), QStringLiteral("完成"));
        QCOMPARE(window.m_title->text(), QStringLiteral("执行在线升级完毕."));
        QCOMPARE(window.m_message->text(), QStringLiteral("执行在线升级完毕."));
        QVERIFY(window.m_progress->isHidden());
        QVERIFY(window.isVisible()); // the finished window waits for the user
        std::ifstream installed(*m_folder / m_site.programFileName, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(installed), {}), program);

        window.answer = true;
        window.m_cancelButton->click();
        QCOMPARE(window.asked, QStringList{QStringLiteral("在线升级完成，是否现在运行\"Norvane\"?")});
        QCOMPARE(window.started.size(), 1);
        QVERIFY(window.started.front().endsWith(QString::fromStdString(m_site.programFileName)));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.exitStatus(), 0);
    }

    // A copy the package manager installed is updated by it: the window names the newer version,
    // says so, downloads and replaces nothing, and the run is no success for a script.
    void aProgramOfTheSystemsPackagesIsLeftToThePackageManager() {
        const std::string before = "old QUORLIN2-VERSION-MARKER:1.0.0.1";
        const std::string program = std::string(2048, 'p') + "QUORLIN2-VERSION-MARKER:1.0.0.2";
        writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.2\r\n");
        writeFile(*m_data / "update" / m_site.programFileName, program);
        writeFile(*m_data / "update" / (m_site.programFileName + ".sig"), m_key.sign(program));
        writeFile(*m_folder / "system-package", ""); // as an install into the system leaves it

        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        window.show();
        const QString text = QStringLiteral("本程序由系统软件包管理器安装,请用它升级 (例如 apt).");
        QTRY_COMPARE_WITH_TIMEOUT(window.m_cancelButton->text(), QStringLiteral("完成"), 20000);
        QCOMPARE(window.m_fileList->item(0, 0)->text(), QStringLiteral("Corvexa 1.0.0.2 文件大小:(2.03KB)"));
        QCOMPARE(window.m_fileList->item(0, 1)->text(), text);
        QCOMPARE(window.m_message->text(), text);
        QCOMPARE(window.informed, QStringList{text});
        window.m_cancelButton->click();
        QCOMPARE(window.exitStatus(), 1);
        std::ifstream kept(*m_folder / m_site.programFileName, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), before);
    }

    // The main program ended itself to let the update run, so every run that installed nothing
    // offers to start it again: 是 starts the program left in place, 否 starts nothing.
    void nothingInstalledOffersToStartTheProgramAgain_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("answer");
        for (const char* situation : {"up to date", "host unreachable", "forged signature"}) {
            QTest::addRow("%s, yes", situation) << QString::fromLatin1(situation) << true;
            QTest::addRow("%s, no", situation) << QString::fromLatin1(situation) << false;
        }
    }

    void nothingInstalledOffersToStartTheProgramAgain() {
        QFETCH(QString, situation);
        QFETCH(bool, answer);
        const std::string before = "old QUORLIN2-VERSION-MARKER:1.0.0.1";
        QString question = QStringLiteral("未安装任何文件,是否重新启动主程序?");
        if (situation == QLatin1String("up to date")) {
            writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.1\n");
            question = QStringLiteral("程序已是最新版本，是否现在运行\"Norvane\"?"); // nothing was installed
        } else if (situation == QLatin1String("host unreachable")) {
            m_service->stop();
        } else {
            const std::string program = std::string(512, 'p') + "QUORLIN2-VERSION-MARKER:1.0.0.2";
            writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.2\n");
            writeFile(*m_data / "update" / m_site.programFileName, program);
            writeFile(*m_data / "update" / (m_site.programFileName + ".sig"),
                      m_key.sign(std::string(512, 'x') + "QUORLIN2-VERSION-MARKER:1.0.0.2"));
        }

        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        window.answer = answer;
        window.show();
        if (situation == QLatin1String("forged signature")) {
            // The failed install waits for the user, and its heading does not read as a success.
            QTRY_COMPARE_WITH_TIMEOUT(window.m_cancelButton->text(), QStringLiteral("关闭"), 20000);
            QCOMPARE(window.m_fileList->item(0, 1)->text(), QStringLiteral("失败-升级文件签名无效,未安装."));
            QCOMPARE(window.m_title->text(), QStringLiteral("执行在线升级完毕,1 个文件升级失败."));
            QCOMPARE(window.m_message->text(), QStringLiteral("执行在线升级完毕,1 个文件升级失败."));
            QVERIFY(window.informed.isEmpty());
            QVERIFY(window.asked.isEmpty());
            window.m_cancelButton->click();
        } else {
            // The window tells why nothing is installed and closes by itself.
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
            QCOMPARE(window.informed.size(), 1);
            QCOMPARE(window.m_message->text(), window.informed.front());
        }
        QVERIFY(!window.isVisible());
        QCOMPARE(window.asked, QStringList{question});
        QCOMPARE(window.started.size(), answer ? 1 : 0);
        // Only a current program is a success for whoever ran the update.
        QCOMPARE(window.exitStatus(), situation == QLatin1String("up to date") ? 0 : 1);
        if (answer) {
            QCOMPARE(window.started.front(),
                     QString::fromStdU16String((m_folder->path() / m_site.programFileName).u16string()));
        }
        std::ifstream kept(*m_folder / m_site.programFileName, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), before);
    }

    // The texts that tell the user why nothing was installed.
    void upToDateAndUnreachableSayWhy() {
        writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.1\n");
        {
            ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
            QCOMPARE(window.informed, QStringList{QStringLiteral(
                                          "您的计算机的\"Norvane\"软件及组件都是最新的，没有可升级文件．")});
            QCOMPARE(window.m_title->text(), QStringLiteral("感谢使用Norvane-在线升级．"));
        }
        m_service->stop();
        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
        QCOMPARE(window.informed, QStringList{QStringLiteral("无法连接升级服务器,请稍后重试.")});
        QCOMPARE(window.m_message->text(), QStringLiteral("无法连接升级服务器,请稍后重试."));
    }

    // A program folder that refuses the new file: the status says so, whole, the heading counts
    // the failure, and closing the window offers the old program, which is still there.
    void unwritableFolderIsNamedAndNotCalledASuccess() {
#ifdef _WIN32
        // The folder is made to refuse new files with a Linux file-system identity (setfsuid), as
        // root's permission bits refuse nothing; Wine, where the Windows build is tested, keeps no
        // access rules that could stand in for it.
        QSKIP("a folder that refuses new files needs the Linux file-system identity (setfsuid)");
#else
        const std::string program = std::string(512, 'p') + "QUORLIN2-VERSION-MARKER:1.0.0.2";
        writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.2\n");
        writeFile(*m_data / "update" / m_site.programFileName, program);
        writeFile(*m_data / "update" / (m_site.programFileName + ".sig"), m_key.sign(program));
        const std::string before = "old QUORLIN2-VERSION-MARKER:1.0.0.1";

        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        {
            ReadOnlyFolder readOnly(m_folder->path());
            window.show();
            QTRY_COMPARE_WITH_TIMEOUT(window.m_cancelButton->text(), QStringLiteral("关闭"), 20000);
        }
        const QString status = QStringLiteral("失败-程序所在文件夹没有写入权限,无法替换程序文件.");
        QTableWidgetItem* item = window.m_fileList->item(0, 1);
        QCOMPARE(item->text(), status);
        QCOMPARE(item->toolTip(), status);
        // The whole text is in view: it wraps within its column and the row is tall enough.
        const int margin = 2 * (window.m_fileList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        const QRect needed = window.m_fileList->fontMetrics().boundingRect(
            QRect(0, 0, window.m_fileList->columnWidth(1) - margin, 10000), Qt::TextWordWrap, status);
        QVERIFY2(
            needed.height() <= window.m_fileList->rowHeight(0),
            qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(window.m_fileList->rowHeight(0))));
        QVERIFY(window.m_fileList->columnViewportPosition(1) + window.m_fileList->columnWidth(1) <=
                window.m_fileList->viewport()->width());
        std::ifstream kept(*m_folder / m_site.programFileName, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), before);
        QCOMPARE(window.m_message->text(), QStringLiteral("执行在线升级完毕,1 个文件升级失败."));

        window.answer = true;
        window.m_cancelButton->click();
        QCOMPARE(window.asked, QStringList{QStringLiteral("未安装任何文件,是否重新启动主程序?")});
        QCOMPARE(window.started.size(), 1);
        QVERIFY(!window.isVisible());
#endif
    }

    // The host announces a newer version but serves an old signed build: the window refuses it,
    // says why, keeps the installed program and offers to start it again.
    void anOldSignedBuildIsRefused() {
        const std::string program = std::string(512, 'p') + "QUORLIN2-VERSION-MARKER:1.0.0.0";
        writeFile(*m_data / "update" / "versioninfo.txt", "1.0.0.2\n");
        writeFile(*m_data / "update" / m_site.programFileName, program);
        writeFile(*m_data / "update" / (m_site.programFileName + ".sig"), m_key.sign(program));

        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.m_cancelButton->text(), QStringLiteral("关闭"), 20000);
        QCOMPARE(window.m_fileList->item(0, 1)->text(), QStringLiteral("升级文件版本不高于当前版本,未安装."));
        std::ifstream kept(*m_folder / m_site.programFileName, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}),
                 std::string("old QUORLIN2-VERSION-MARKER:1.0.0.1"));

        QCOMPARE(window.m_title->text(), QStringLiteral("执行在线升级完毕,1 个文件升级失败."));

        window.answer = false;
        window.m_cancelButton->click();
        QCOMPARE(window.asked, QStringList{QStringLiteral("未安装任何文件,是否重新启动主程序?")});
        QVERIFY(window.started.isEmpty());
    }

    void closingBeforeTheWorkStartsAsksNothing() {
        ScriptedUpdateWindow window(m_folder->path(), m_site, m_key.publicKey());
        window.show();
        const QString title = window.m_title->text();
        window.m_cancelButton->click();
        QVERIFY(!window.isVisible());
        QVERIFY(window.asked.isEmpty());
        // The check can only start from the start timer: stopped, it never fires, and nothing
        // already queued starts the work either.
        QVERIFY(!window.m_startTimer->isActive());
        QVERIFY(quorlin::test::handlePostedEvents());
        QCOMPARE(window.m_title->text(), title);
        QVERIFY(window.informed.isEmpty());
        QCOMPARE(window.exitStatus(), 1);
    }

  private:
    std::unique_ptr<quorlin::test::TempDir> m_data;
    std::unique_ptr<quorlin::test::TempDir> m_folder;
    std::unique_ptr<quorlin::test::ServiceProcess> m_service;
    quorlin::updater::test::TestSigningKey m_key;
    UpdateSite m_site;
};

QTEST_MAIN(UpdateWindowTest)
#include "update_window_qtest.moc"
