// The main window around a download run and the quota pane, against quorlin2-service: a close
// asked for during a run (stop and exit, or keep going), the cancel notice, the progress line in
// the run panel and the tray's hint, the toolbar a run disables, the quota figure after the
// service settings change (a late reply for the old user code dropped), and the start question's
// line when the checked rows need more units than are left.

#include "acquire/address_entry.h"
#include "acquire/ui/download_run_controller.h"
#include "app/app_info.h"
#include "app/listing_rules_dialog.h"
#include "app/main_window.h"
#include "app/tray_and_tips.h"
#include "base/ui/busy_panel.h"
#include "base/ui/message_box_dialog.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/category_download.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/startup.h"
#include "support/demo_connection.h"
#include "support/package_reader_qt.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/window_controls.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <set>

using namespace quorlin;
using namespace quorlin::app;

namespace {

const QString kLoading = QStringLiteral("正在查询...");

// QUORLIN2_SCREENSHOT_DIR=folder saves the end question of a run with a taken-down offer, rows
// without a category and a row without a price as run-end-counts.png (the README shows it).

// The package's rows as Python's csv module reads them (UTF-16, tab-separated), after its three
// heading lines.
QList<QStringList> packageRows(const QString& path) {
    return test::readPackageWithPython(path).mid(3);
}

} // namespace

class WindowRunTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<test::ServiceProcess> m_service;
    std::optional<OpenedProgram> m_program;
    ScriptedPrompts m_prompts;
    std::unique_ptr<PromptsOverride> m_override;
    std::unique_ptr<MainWindow> m_window;

    template <class T> T* control(const char* name) const { return test::control<T>(m_window.get(), name); }
    ItemListModel* model() const { return control<ItemListView>("_RzListView")->itemModel(); }
    ServiceSettings settingsFor(const char* userCode) const {
        return {m_service->host(), userCode, "demo-app-key"};
    }

    // A program on a fresh data folder with the service's settings for userCode, the category tree
    // and the offers checked in the list; the window shown, its start-up done.
    void startProgram(int latencyMs, const char* userCode, const std::vector<std::string>& offers) {
        test::ServiceOptions options;
        options.latencyMs = latencyMs;
        options.log = true;
        m_service = std::make_unique<test::ServiceProcess>(options);
        m_service->start();
        qputenv("http_proxy", QByteArray::fromStdString(m_service->proxyUrl()));
        qputenv("no_proxy", "");

        m_program.emplace(openDatabaseForProgram(m_dir->path() / "program"));
        const Database& db = m_program->database;
        ServiceConnection app = test::demoConnection(m_service->host());
        app.userCode = userCode;
        test::storeConnection(db, app);
        if (!offers.empty()) {
            QCOMPARE(downloadCategories(test::demoConnection(m_service->host()), db, nullptr).outcome,
                     ItemcatsDownloadResult::Outcome::Stored);
            std::vector<std::string> lines;
            for (const std::string& offer : offers) {
                lines.push_back("http://detail.1688.com/offer/" + offer + ".html");
            }
            QVERIFY(createGroup(db, "A").changed);
            addOfferLines(db, *findGroupId(db, "A"), lines);
            db.exec("update TB_URL set bcheck=1");
        }

        ProgramContext context;
        context.database = &m_program->database;
        context.programDir = m_dir->path() / "program";
        context.dataFolder = m_program->dataFolder;
        m_window = std::make_unique<MainWindow>(std::move(context));
        test::control<QLineEdit>(m_window, "_SaveFile")
            ->setText(QString::fromStdString((m_dir->path() / "out" / "包.csv").string()));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), static_cast<int>(offers.size()), 10000);
    }

    // Waits for the quota pane to show a reply, and returns it.
    QString quotaReply() {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>("_PanelFlow")->text() != kLoading, 30000); }();
        return control<QLabel>("_PanelFlow")->text();
    }

    std::set<QString> markedOffers() const {
        std::set<QString> offers;
        Statement st = m_program->database.prepare("select num_iid from TB_URL where IsDownload=1");
        while (st.step()) {
            offers.insert(QString::fromStdString(st.text(0)));
        }
        return offers;
    }

    QList<QObject*> runDisabledControls() const {
        return {control<QToolButton>("_StartDownload"), control<QAction>("_Start"),
                control<QToolButton>("_SearchURL"),     control<QLineEdit>("_SaveFile"),
                control<QToolButton>("RzToolButton3"),  control<QAction>("_MenuServiceSettings")};
    }
    static bool enabled(QObject* control) {
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            return widget->isEnabled();
        }
        return qobject_cast<QAction*>(control)->isEnabled();
    }

  private slots:
    void init() {
        m_dir = std::make_unique<test::TempDir>();
        for (const char* sub : {"home", "data", "program", "out"}) {
            std::filesystem::create_directories(m_dir->path() / sub);
        }
        qputenv("HOME", QByteArray::fromStdString((m_dir->path() / "home").string()));
        qputenv("QUORLIN2_HOME", QByteArray::fromStdString((m_dir->path() / "data").string()));
        qputenv("QUORLIN2_INI", QByteArray::fromStdString(test::shippedIniPath().string()));
        m_prompts.clear();
        m_override = std::make_unique<PromptsOverride>(m_prompts);
    }

    void cleanup() {
        if (m_window) {
            m_window->close();
        }
        m_window.reset();
        m_override.reset();
        m_program.reset();
        m_service.reset();
        m_dir.reset();
    }

    // The figure follows the settings: read at start, "正在查询..." while a slow query runs, read
    // again once they are saved, and a reply for the user code just replaced is never shown.
    void quotaFollowsTheServiceSettings() {
        startProgram(400, "demo", {});
        QCOMPARE(quotaReply(), QStringLiteral("当月淘宝API剩余流量:100000"));
        QCOMPARE(control<QLabel>("_PanelFlow")->toolTip(), QStringLiteral("单击刷新剩余次数"));

        m_window->applyServiceSettings(settingsFor("演示 用户"));
        QCOMPARE(control<QLabel>("_PanelFlow")->text(), kLoading);
        QVERIFY(control<QLabel>("_PanelFlow")->isVisible());
        QCOMPARE(quotaReply(), QStringLiteral("当月淘宝API剩余流量:500"));

        // Back to demo and, while its query is under way, to 演示 用户 again: demo's reply comes
        // late and is dropped.
        const size_t demoQueries = m_service->countRequests("getflow.asp?codeid=demo ");
        m_window->applyServiceSettings(settingsFor("demo"));
        m_window->applyServiceSettings(settingsFor("演示 用户"));
        QCOMPARE(control<QLabel>("_PanelFlow")->text(), kLoading);
        QCOMPARE(quotaReply(), QStringLiteral("当月淘宝API剩余流量:500"));
        QCOMPARE(m_service->countRequests("getflow.asp?codeid=demo "), demoQueries + 1);
    }

    // A rules preview spends a unit and a watch one a row: the pane reads the figure again after
    // each, and the watch's question names the figure as it is then.
    void quotaIsReadAgainWhenUnitsAreSpent() {
        startProgram(0, "demo", {"520381707", "520381712"});
        // The category tree the start stored took one unit.
        QCOMPARE(quotaReply(), QStringLiteral("当月淘宝API剩余流量:99999"));

        auto* list = control<ItemListView>("_RzListView");
        list->selectRow(0);
        bool previewed = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ListingRulesDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QSignalSpy ended(dialog, &ListingRulesDialog::fetchEnded);
            dialog->fetchButton()->click();
            previewed = ended.wait(30000);
            dialog->reject();
        });
        control<QAction>("_MenuListingRules")->trigger();
        QVERIFY(previewed);
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("_PanelFlow")->text(),
                                  QStringLiteral("当月淘宝API剩余流量:99998"), 30000);

        m_program->database.exec("update TB_URL set IsDownload=1");
        m_prompts.clear();
        m_prompts.answerYes();
        control<QAction>("_MenuWatchOffers")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return m_prompts.calls().size() == 2; }, 30000));
        QVERIFY2(m_prompts.calls()[0].text.contains(QStringLiteral("(当月剩余 99998 次)")),
                 qPrintable(m_prompts.calls()[0].text));
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("_PanelFlow")->text(),
                                  QStringLiteral("当月淘宝API剩余流量:99996"), 30000);
    }

    void startQuestionSaysTheQuotaIsShort() {
        startProgram(0, "demo-empty", {"520381707", "610452301"});
        QCOMPARE(quotaReply(), QStringLiteral("当月淘宝API剩余流量:0"));
        m_prompts.answerNo();
        control<QAction>("_Start")->trigger();
        QCOMPARE(m_prompts.calls().size(), size_t(1));
        QCOMPARE(
            m_prompts.calls()[0].text,
            QStringLiteral(
                "是否开始下载勾选的 2 个宝贝?-生成 [淘宝助理] 数据包\r\n\r\n勾选了 2 项,剩余次数只有 0。"));
        QVERIFY(!m_window->downloadRun()->running());
    }

    void closeOrCancelDuringARun_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("window close, 是: stop and exit") << QStringLiteral("close-yes");
        QTest::newRow("tray exit, 否: the run goes on") << QStringLiteral("tray-no");
        QTest::newRow("the panel's cancel button") << QStringLiteral("cancel");
    }

    void closeOrCancelDuringARun() {
        QFETCH(QString, way);
        const std::vector<std::string> offers = {"520381707", "520381708", "520381710",
                                                 "520381711", "520381712", "610452301"};
        startProgram(150, "demo", offers);
        quotaReply();
        DownloadRunController* run = m_window->downloadRun();
        BusyPanel* panel = m_window->progressPanel();
        QSignalSpy finished(run, &DownloadRunController::runFinished);
        QSignalSpy ended(m_window.get(), &MainWindow::programEnded);

        m_prompts.answerYes(); // start
        control<QAction>("_Start")->trigger();
        QVERIFY(run->running());
        for (QObject* control : runDisabledControls()) {
            QVERIFY2(!enabled(control), qPrintable(control->objectName()));
        }
        // The pointer was on 开始下载 when the run began and leaves it during the run.
        control<QToolButton>("_StartDownload")->setAttribute(Qt::WA_UnderMouse, true);
        QCursor::setPos(m_window->mapToGlobal(QPoint(-100, -100)));

        // After the first offer: the time the rest will take at that pace on the bar, under the
        // caption that counts the offers (one count in the box); done / total and the time in the
        // tray's hint.
        QTRY_VERIFY_WITH_TIMEOUT(panel->progressBar()->value() >= 1, 60000);
        const QString line = m_window->tray().hint();
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-5] / 6,剩余约 (\\d+ 分 )?\\d+ 秒$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        QVERIFY(panel->progressBar()->isTextVisible());
        QCOMPARE(panel->progressBar()->maximum(), 6);
        QCOMPARE(panel->progressBar()->format(), line.section(QLatin1Char(','), 1));
        const QString caption = panel->captionLabel()->text();
        QCOMPARE(
            caption.count(QStringLiteral(" / ")) + panel->progressBar()->format().count(QLatin1Char('/')), 0);
        QVERIFY2(caption.startsWith(QStringLiteral("正在处理中...(")), qPrintable(caption));

        const size_t asked = m_prompts.calls().size();
        if (way == QStringLiteral("close-yes")) {
            m_prompts.answerYes();
            m_window->close();
            QCOMPARE(m_prompts.calls().size(), asked + 1);
            QCOMPARE(m_prompts.calls().back().text, QStringLiteral("正在下载,是否停止下载并退出?"));
            // The window waits for the offer in hand, saying why.
            QVERIFY(m_window->isVisible());
            QVERIFY(panel->isBusy());
            QVERIFY(panel->captionLabel()->text().endsWith(QStringLiteral("\r\n已取消下载")));
            QVERIFY(ended.wait(60000));
            QVERIFY(!run->running());
            QVERIFY(!m_window->isVisible());
            QCOMPARE(m_prompts.calls().size(), asked + 1); // nothing more asked on the way out

            // Every row in the package is whole and is one the list marks as downloaded.
            const QList<QStringList> rows = packageRows(control<QLineEdit>("_SaveFile")->text());
            std::set<QString> written;
            for (const QStringList& row : rows) {
                QCOMPARE(row.size(), 50);
                written.insert(row[36]);
            }
            QCOMPARE(written, markedOffers());
            QVERIFY(written.size() < offers.size());
            return;
        }
        if (way == QStringLiteral("tray-no")) {
            m_prompts.answerNo(); // do not stop
            m_prompts.answerNo(); // the end question: do not open the folder
            m_window->tray().exitAction()->trigger();
            QCOMPARE(m_prompts.calls().back().text, QStringLiteral("正在下载,是否停止下载并退出?"));
            QVERIFY(m_window->isVisible());
            QVERIFY(finished.wait(120000));
            QVERIFY(m_prompts.calls().back().text.startsWith(
                QStringLiteral("完成下载并生成数据包.现在是否要打开文件位置?\r\n已写入 6 个宝贝.")));
            QCOMPARE(markedOffers().size(), offers.size());
            QCOMPARE(ended.count(), 0);
        } else {
            QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
            QVERIFY(panel->isBusy());
            QVERIFY(panel->captionLabel()->text().endsWith(QStringLiteral("\r\n已取消下载")));
            QVERIFY(finished.wait(60000));
            QVERIFY(!panel->isBusy());
            const PromptCall& told = m_prompts.calls().back();
            QCOMPARE(told.icon, PromptIcon::Information);
            QCOMPARE(told.text,
                     QStringLiteral("已取消下载,本次已写入 %1 个宝贝。").arg(markedOffers().size()));
            QVERIFY(markedOffers().size() < offers.size());
        }
        // The run has ended: the controls are back and the tray says what the program is.
        for (QObject* control : runDisabledControls()) {
            QVERIFY2(enabled(control), qPrintable(control->objectName()));
        }
        QVERIFY(!control<QToolButton>("_StartDownload")->underMouse()); // not left highlighted
        QCOMPARE(m_window->tray().hint(), trayHint(m_window->appVersion()));
        QVERIFY(m_window->isVisible());
    }

    // A taken-down offer is skipped and the run goes on; the end question keeps its first line
    // and counts what was written, what lacks a category or a price, and what was skipped.
    void endQuestionCountsWhatHappened() {
        startProgram(0, "demo", {"520381707", "599999999", "520381720", "520381712"});
        quotaReply();
        QSignalSpy finished(m_window->downloadRun(), &DownloadRunController::runFinished);
        m_prompts.answerYes(); // start
        m_prompts.answerNo();  // the end question: do not open the folder
        control<QAction>("_Start")->trigger();
        QVERIFY(finished.wait(120000));

        const PromptCall& end = m_prompts.calls().back();
        QCOMPARE(end.text, QStringLiteral("完成下载并生成数据包.现在是否要打开文件位置?\r\n"
                                          "已写入 3 个宝贝.\r\n"
                                          "其中 2 个宝贝未匹配淘宝类目.\r\n"
                                          "其中 1 个宝贝无价格.\r\n"
                                          "已跳过 1 个宝贝(宝贝不存在或已下架 1)."));
        QCOMPARE(markedOffers(), (std::set<QString>{QStringLiteral("520381707"), QStringLiteral("520381720"),
                                                    QStringLiteral("520381712")}));
        Statement st = m_program->database.prepare(
            "select coalesce(bcheck,0), coalesce(remark,'') from TB_URL where num_iid='599999999'");
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 0);
        QVERIFY(QString::fromStdString(st.text(1)).endsWith(QStringLiteral(":宝贝不存在或已下架")));

        const QString folder = qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            MessageBoxDialog box(m_window.get(), end.caption, end.text, end.icon,
                                 MessageBoxDialog::Buttons::YesNo);
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QTest::qWait(300);
            QVERIFY(box.grab().save(folder + QStringLiteral("/run-end-counts.png")));
        }
    }
};

QTEST_MAIN(WindowRunTest)
#include "window_run_qtest.moc"
