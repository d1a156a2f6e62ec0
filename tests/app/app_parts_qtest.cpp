// The pieces the main window is made of: the diagnostic box, the tips download, the service
// settings dialog and keys, and the channel by which a second start shows the running window.
//
// QUORLIN2_SCREENSHOT_DIR=folder saves the service settings dialog with a plain http host, its
// note showing, as service-settings.png.

#include "acquire/download_settings.h"
#include "acquire/ui/add_address_dialog.h"
#include "acquire/ui/download_settings_dialog.h"
#include "app/instance_channel.h"
#include "app/service_settings_dialog.h"
#include "app/small_commands.h"
#include "app/tray_and_tips.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/message_box_dialog.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/service_settings_rows.h"
#include "catalog/service_settings_store.h"
#include "catalog/ui/mapping_edit_dialog.h"
#include "catalog/ui/mapping_list_window.h"
#include "convert/ui/file_exists_dialog.h"
#include "items/ui/move_to_group_dialog.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <thread>

using namespace quorlin;
using namespace quorlin::app;

namespace {

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

QString readAll(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class AppPartsTest : public QObject {
    Q_OBJECT

  private slots:
    void diagnosticBoxMasksSecretsFromAnyThread() {
        DiagnosticBox box;
        box.setSecrets({"U-1001", "key with space&more", ""});
        QVERIFY(!box.visible());
        box.setVisible(true);
        QVERIFY(box.visible());

        box.append("codeid=U-1001");
        std::thread worker([&box] { box.append("app_key=key%20with%20space%26more&x=1"); });
        worker.join();
        QTRY_COMPARE(box.toPlainText(), QStringLiteral("codeid=***\napp_key=***&x=1"));
        // The key in clear, and its encoded form, mask alike.
        QCOMPARE(box.masked("a key with space&more b"), std::string("a *** b"));
    }

    void tipsFirstLineFromTheTipsFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("utf-8, CRLF") << QByteArray("今日提示: 新版本上线\r\n第二行\r\n")
                                     << QStringLiteral("今日提示: 新版本上线");
        // "提示" in GB18030, as older files were written.
        QTest::newRow("gb18030") << QByteArray("\xCC\xE1\xCA\xBE\n") << QStringLiteral("提示");
        QTest::newRow("empty file") << QByteArray() << QString();
    }

    void tipsFirstLineFromTheTipsFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, firstLine);
        test::TempDir dir;
        writeFile(dir / "QRLTips.txt", bytes.toStdString());
        QCOMPARE(readFirstTipsLine(dir / "QRLTips.txt"), firstLine);
        QCOMPARE(readFirstTipsLine(dir / "missing.txt"), QString());
    }

    void tipsSetupFailureWritesTheErrorLogAndKeepsTheOldTips() {
        test::TempDir dir;
        writeFile(dir / "QRLTips.txt", "旧的提示\r\n");
        TipsDownload download;
        QSignalSpy finished(&download, &TipsDownload::finished);
        TipsJob job;
        job.address = "ftp://tips.quorlin2.example/QRL2TIPS.asp";
        job.tipsFile = dir / "QRLTips.txt";
        job.errorLogFile = dir / "Error.log";
        download.start(job);
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("旧的提示"));
        const QString log = readAll(dir / "Error.log");
        QVERIFY2(log.contains(QStringLiteral(" 异常错误:提示信息地址无效: ftp://")), qPrintable(log));
        QVERIFY(log.endsWith(QLatin1Char('\n')));
    }

    void tipsRequestFailureKeepsTheOldTips() {
        test::TempDir dir;
        writeFile(dir / "QRLTips.txt", "旧的提示\r\n");
        TipsDownload download;
        QSignalSpy finished(&download, &TipsDownload::finished);
        TipsJob job;
        job.address = "http://127.0.0.1:9/QRL2TIPS.asp"; // nothing listens on the discard port
        job.tipsFile = dir / "QRLTips.txt";
        job.errorLogFile = dir / "Error.log";
        job.delayMs = 0;
        download.start(job);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("旧的提示"));
        QVERIFY(!std::filesystem::exists(dir / "Error.log")); // a failed request is not a set-up failure
    }

    void serviceSettingsRowsAndDialog() {
        test::TempDir dir;
        Database db = openProgramDatabase(dir.path(), "test-password");
        ensureServiceSettingRows(db);
        QCOMPARE(readParameter(db, ParamKey::ServiceHost), std::string(kDefaultServiceHost));
        QVERIFY(hasParameter(db, ParamKey::UserCode));
        QVERIFY(hasParameter(db, ParamKey::AppKey));
        writeParameter(db, ParamKey::UserCode, "old");
        ensureServiceSettingRows(db); // existing rows are left as they are
        QCOMPARE(readParameter(db, ParamKey::UserCode), std::string("old"));
        const ServiceSettings loaded{kDefaultServiceHost, "old", ""};

        ScriptedPrompts scripted;
        PromptsOverride use(scripted);
        ServiceSettingsDialog dialog(loaded);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("服务设置"));
        QCOMPARE(dialog.userCodeEdit()->echoMode(), QLineEdit::Normal); // no secret
        QCOMPARE(dialog.appKeyEdit()->echoMode(), QLineEdit::Password);

        // A host with a path could send the credentials elsewhere: refused with a message.
        dialog.hostEdit()->setText(QStringLiteral("evil.example/x?"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(scripted.calls().size(), std::size_t(1));
        QCOMPARE(scripted.calls()[0].caption, QStringLiteral("提示"));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Warning);

        dialog.hostEdit()->setText(QStringLiteral(" 127.0.0.1:8080 "));
        dialog.userCodeEdit()->setText(QStringLiteral("U-1001"));
        dialog.appKeyEdit()->setText(QStringLiteral("k'ey"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        writeServiceSettings(db, dialog.settings());

        const ServiceConnection record = loadServiceConnection(db, "1.1.0.1");
        QCOMPARE(record.serviceHost, std::string("127.0.0.1:8080"));
        QCOMPARE(record.userCode, std::string("U-1001"));
        QCOMPARE(record.appKey, std::string("k'ey"));
        QCOMPARE(record.openApiUrl(), std::string("http://127.0.0.1:8080/openapi/getdata.aspx"));
        QCOMPARE(record.appVersion, std::string("1.1.0.1"));
    }

    // The note under the host says that a plain http host gets everything unencrypted, and goes
    // as soon as the host names https.
    void serviceSettingsNoteSaysWhenDataGoesInClear_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("plain");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:8080") << true;
        QTest::newRow("empty: the default host") << QString() << true;
        QTest::newRow("http") << QStringLiteral("http://service.example") << true;
        QTest::newRow("https") << QStringLiteral("https://service.example:8443") << false;
        QTest::newRow("https, upper case") << QStringLiteral(" HTTPS://service.example ") << false;
    }
    void serviceSettingsNoteSaysWhenDataGoesInClear() {
        QFETCH(QString, host);
        QFETCH(bool, plain);
        ServiceSettingsDialog dialog(ServiceSettings{"https://start.example", "U-1001", "key"});
        QVERIFY(dialog.plainTextNote()->isHidden());
        dialog.hostEdit()->setText(host);
        QCOMPARE(dialog.plainTextNote()->text(), QStringLiteral("数据以明文发送"));
        QCOMPARE(!dialog.plainTextNote()->isHidden(), plain);

        ScriptedPrompts scripted;
        PromptsOverride use(scripted);
        dialog.accept();
        QCOMPARE(dialog.result(), int(host.isEmpty() ? QDialog::Rejected : QDialog::Accepted));

        const QString folder = qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
        if (!folder.isEmpty() && QTest::currentDataTag() == QByteArray("no scheme")) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::qWait(200);
            QVERIFY(dialog.grab().save(folder + QStringLiteral("/service-settings.png")));
        }
    }

    // A folder's channel name does not depend on how the folder is spelt, differs between
    // folders, and is short and plain enough for a Windows pipe name.
    // A dialog goes with its window: a title and a close button, never minimise or maximise.
    void dialogsHaveOnlyACloseButton() {
        test::TempDir dir;
        Database db = openProgramDatabase(dir.path(), "test-password");
        MappingEditDialog edit(db);
        std::vector<std::unique_ptr<QWidget>> dialogs;
        dialogs.push_back(std::make_unique<ServiceSettingsDialog>(ServiceSettings{}));
        dialogs.push_back(std::make_unique<AddAddressDialog>(db));
        dialogs.push_back(std::make_unique<DownloadSettingsDialog>(kParallelOffersDefault));
        dialogs.push_back(std::make_unique<MoveToGroupDialog>(db));
        dialogs.push_back(std::make_unique<FileExistsDialog>());
        dialogs.push_back(std::make_unique<MappingListWindow>(db, &edit));
        dialogs.push_back(std::make_unique<MessageBoxDialog>(nullptr, QStringLiteral("提示"),
                                                             QStringLiteral("x"), PromptIcon::Information,
                                                             MessageBoxDialog::Buttons::Ok));
        for (const auto& dialog : dialogs) {
            const Qt::WindowFlags flags = dialog->windowFlags();
            const QString name = QString::fromUtf8(dialog->metaObject()->className());
            QVERIFY2(flags.testFlag(Qt::WindowCloseButtonHint), qPrintable(name));
            QVERIFY2(!flags.testFlag(Qt::WindowMinimizeButtonHint), qPrintable(name));
            QVERIFY2(!flags.testFlag(Qt::WindowMaximizeButtonHint), qPrintable(name));
        }
        QVERIFY(!edit.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    // Nothing can show the folder (the offscreen platform opens nothing, and with an empty search
    // path no desktop opener is found either): the user is told which folder.
    void folderThatCannotBeShownIsNamed() {
#ifdef _WIN32
        QSKIP("Windows' shell opens any folder that exists: nothing here can make showing it fail");
#endif
        test::TempDir dir;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray());
        ScriptedPrompts scripted;
        PromptsOverride use(scripted);
        const QString folder = QString::fromStdString(dir.path().string());
        showFolder(nullptr, folder);
        qputenv("PATH", path);
        QCOMPARE(scripted.calls().size(), std::size_t(1));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Warning);
        QCOMPARE(scripted.calls()[0].text,
                 QStringLiteral("无法打开文件位置: ") + QDir::toNativeSeparators(folder));
    }

    void channelNamePerDataFolder() {
        test::TempDir dir;
        std::filesystem::create_directories(dir / "a");
        std::filesystem::create_directories(dir / "b");
        const QString a = instanceChannelName(dir / "a");
        QCOMPARE(instanceChannelName(dir / "b" / ".." / "a" / ""), a);
        QVERIFY(instanceChannelName(dir / "b") != a);
        QVERIFY(QRegularExpression(QStringLiteral("^Quorlin2-[0-9a-f]{32}$")).match(a).hasMatch());
    }

    // A second start's request reaches the listener, which answers it; without a listener (no
    // program, or one that ended) the request fails at once and the lock decides.
    void secondStartAsksTheListenerToShow() {
        test::TempDir dir;
        const QString name = instanceChannelName(dir.path());
        QVERIFY(!askRunningInstanceToShow(name, 500));
        for (int round = 0; round < 2; ++round) { // a listener after an ended one takes the name again
            InstanceListener listener;
            QVERIFY(listener.listen(name));
            QSignalSpy shown(&listener, &InstanceListener::showRequested);
            // The asking side blocks, as a second program does before its event loop.
            bool answered = false;
            std::thread second([&] { answered = askRunningInstanceToShow(name); });
            [&] { QTRY_COMPARE(shown.count(), 1); }();
            second.join(); // the asking side gives up by itself when nothing answers
            QCOMPARE(shown.count(), 1);
            QVERIFY(answered);
        }
        QVERIFY(!askRunningInstanceToShow(name, 500));
    }
};

QTEST_MAIN(AppPartsTest)
#include "app_parts_qtest.moc"
