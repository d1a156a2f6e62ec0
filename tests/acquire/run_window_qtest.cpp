// The window side of a download run: the file-exists dialog's controls, the start checks and
// questions through the prompts seam, and a run whose reports reach the list model and whose end
// question opens the folder.

#include "acquire/address_entry.h"
#include "acquire/ui/download_run_controller.h"
#include "base/text_files.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/category_download.h"
#include "convert/package_writer.h"
#include "convert/ui/file_exists_dialog.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "items/ui/item_list_model.h"
#include "store/program_database.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <fstream>
#include <memory>

using namespace quorlin;

class RunWindowQTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<QWidget> window;
    DownloadRunSettings choices; // as the window's controls would give them
    ItemListModel* model = nullptr;
    BusyPanel* panel = nullptr;
    QLabel* flowPane = nullptr;
    std::unique_ptr<DownloadRunController> controller;
    ScriptedPrompts scripted;
    std::unique_ptr<PromptsOverride> override_;
    ServiceConnection app;
    QString openedFolder;
    QString openedPackage;

    // Stores the offers in group A, then reloads all rows of the database and puts them in the
    // model. The tick is set on the loaded rows, so it covers rows from earlier calls too.
    void addRows(const std::vector<std::string>& offers, bool checked) {
        std::vector<std::string> lines;
        for (const auto& n : offers) {
            lines.push_back(canonicalOfferAddress(n));
        }
        // The group is created only when it is missing, so a second call adds to the same one.
        // Stopping here keeps the dereference of findGroupId below from meeting an empty value.
        if (!findGroupId(*db, "A") && !createGroup(*db, "A").changed) {
            qFatal("group A could not be created");
        }
        addOfferLines(*db, *findGroupId(*db, "A"), lines);
        std::vector<ItemRow> rows = loadItemRows(*db, ItemFilter{});
        for (ItemRow& row : rows) {
            row.checked = checked;
        }
        model->setRows(std::move(rows));
    }

  private slots:
    void init() {
        dir = std::make_unique<test::TempDir>();
        db = std::make_unique<Database>(openProgramDatabase(dir->path(), "qtest"));
        window = std::make_unique<QWidget>();
        choices = DownloadRunSettings();
        choices.saveFile = (*dir / "数据包.csv").string();
        choices.listing.descLocal = true;
        choices.listing.clearLink = false;
        model = new ItemListModel(window.get());
        auto cancel = std::make_shared<CancelFlag>();
        panel = new BusyPanel(cancel, window.get());
        panel->hide();
        flowPane = new QLabel(window.get());
        DownloadRunContext context;
        context.window = window.get();
        context.choices = [this](PackageKind) {
            DownloadRunSettings settings = choices;
            settings.app = app;
            return settings;
        };
        context.packageChosen = [this](PackageKind, const std::string& file) { choices.saveFile = file; };
        context.busyPanel = panel;
        context.cancel = cancel;
        context.flowPane = flowPane;
        context.model = [this] { return model; };
        context.serviceApp = [this] { return app; };
        context.openDatabase = [this] { return Database::open(db->path(), "qtest"); };
        context.openFolder = [this](const QString& folder) { openedFolder = folder; };
        context.openPackage = [this](const QString& package) { openedPackage = package; };
        controller = std::make_unique<DownloadRunController>(std::move(context));
        scripted.clear();
        override_ = std::make_unique<PromptsOverride>(scripted);
        openedFolder.clear();
        openedPackage.clear();
    }
    void cleanup() {
        controller.reset();
        override_.reset();
        window.reset();
        db.reset();
        dir.reset();
    }

    void fileExistsDialogControls() {
        FileExistsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
        QCOMPARE(dialog.size(), QSize(443, 166));
        const QString texts[4] = {QStringLiteral("追加(&A)"), QStringLiteral("覆盖(D)"),
                                  QStringLiteral("新文件(&N)"), QStringLiteral("取消(&C)")};
        const QString hints[4] = {QStringLiteral("将追加写入在此文件后面"),
                                  QStringLiteral("将覆盖写入此文件"),
                                  QStringLiteral("新建一个其他名称的文件"), QString()};
        // The numeric value of the answer for each button, in the order of texts: button 0 gives 1
        // (Append), button 2 gives 10 (NewFile).
        const int results[4] = {1, 6, 10, 2};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(dialog.button(i)->text(), texts[i]);
            QCOMPARE(dialog.button(i)->toolTip(), hints[i]);
            // ask does not return until the dialog is answered, so the click is queued beforehand
            // and fires inside the dialog's own event loop.
            QTimer::singleShot(0, &dialog, [&dialog, i] { dialog.button(i)->click(); });
            QCOMPARE(static_cast<int>(dialog.ask(QStringLiteral("\"x.csv\"文件已存在,请选择要做的操作？"))),
                     results[i]);
        }
        QCOMPARE(dialog.lblCaption()->text(), QStringLiteral("\"x.csv\"文件已存在,请选择要做的操作？"));
        QVERIFY(dialog.button(0)->isEnabled());
        // The dialog is closed by now, so isVisible would be false for any child. isVisibleTo
        // tells whether the label would show if the dialog did.
        QVERIFY(!dialog.lblRefusal()->isVisibleTo(&dialog));
        // Closing without a button, as the Esc key does, has to count as Cancel.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
        QCOMPARE(dialog.ask(QStringLiteral("x")), FileExistsAnswer::Cancel);

        // A file that does not take the rows: the reason stands under the label and 追加 does nothing.
        const QString refusal = QStringLiteral("该文件不是本程序生成的数据包,不能追加。");
        // A click on a disabled button does nothing, so the dialog stays open for the second
        // click. Were 追加 still active, the answer would be Append and not NewFile.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.button(0)->click();
            dialog.button(2)->click();
        });
        QCOMPARE(dialog.ask(QStringLiteral("x"), refusal), FileExistsAnswer::NewFile);
        QVERIFY(!dialog.button(0)->isEnabled());
        QVERIFY(dialog.lblRefusal()->isVisibleTo(&dialog));
        QCOMPARE(dialog.lblRefusal()->text(), refusal);
        // The same dialog is asked again without a reason: the refusal of the previous call must
        // be gone and the button usable, or this click would leave ask waiting.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.button(0)->click(); });
        QCOMPARE(dialog.ask(QStringLiteral("x")), FileExistsAnswer::Append);
        QVERIFY(!dialog.lblRefusal()->isVisibleTo(&dialog));
    }

    // Plain letters answer as in the message boxes; Enter presses the default button, which shows
    // as default: 追加, or 新文件 when the file refuses an append (a refused letter does nothing).
    void fileExistsDialogKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("defaultButton");
        const QString none;
        const QString refused = QStringLiteral("该文件不是本程序生成的数据包,不能追加。");
        QTest::newRow("A") << int(Qt::Key_A) << none << int(FileExistsAnswer::Append) << 0;
        QTest::newRow("D") << int(Qt::Key_D) << none << int(FileExistsAnswer::Overwrite) << 0;
        QTest::newRow("N") << int(Qt::Key_N) << none << int(FileExistsAnswer::NewFile) << 0;
        QTest::newRow("C") << int(Qt::Key_C) << none << int(FileExistsAnswer::Cancel) << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return) << none << int(FileExistsAnswer::Append) << 0;
        QTest::newRow("Enter, append refused")
            << int(Qt::Key_Return) << refused << int(FileExistsAnswer::NewFile) << 2;
        QTest::newRow("A refused, then Esc")
            << int(Qt::Key_A) << refused << int(FileExistsAnswer::Cancel) << 2;
    }
    void fileExistsDialogKeys() {
        QFETCH(int, key);
        QFETCH(QString, refusal);
        QFETCH(int, expected);
        QFETCH(int, defaultButton);
        FileExistsDialog dialog;
        QList<bool> defaults;
        QTimer::singleShot(0, &dialog, [&] {
            for (int i = 0; i < 4; ++i) {
                defaults << dialog.button(i)->isDefault();
            }
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            if (dialog.isVisible()) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        QCOMPARE(static_cast<int>(dialog.ask(QStringLiteral("x"), refusal)), expected);
        QCOMPARE(defaults.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(defaults[i], i == defaultButton);
        }
    }

    // Each start command checks the existing package against its own kind.
    void packageOfTheOtherKindIsNotOfferedForAppend() {
        addRows({"520381707"}, true);
        const auto package = *dir / "a.csv";
        choices.saveFile = package.string();
        // The package writer makes the file, so it is recognised as a Taobao package and not
        // merely as an existing file.
        QVERIFY(writeTaobaoRow("a{[,]}b", package, PackageWriteMode::Create).ok());
        // The dialog is a child of the window before any start, and the same object serves both
        // rounds below.
        auto* dialog = window->findChild<FileExistsDialog*>();
        QVERIFY(dialog != nullptr);
        // Indexed by the numeric value of PackageKind: Taobao may append to its own package and
        // has no refusal, Alibaba gets the text.
        const QString refusals[2] = {QString(),
                                     QStringLiteral("该文件是淘宝助理数据包,不能追加阿里巴巴商机助理数据。")};
        for (const PackageKind kind : {PackageKind::Taobao, PackageKind::Alibaba}) {
            scripted.clear();
            scripted.answerYes(); // start
            scripted.answerNo();  // the new file's confirmation
            // Answers the next ask without a click. The dialog still takes over the refusal, which
            // is why its label and button can be read after startRun. The No to the confirmation
            // ends the start before any download.
            FileExistsDialog::setNextAnswer(FileExistsAnswer::NewFile);
            controller->startRun(kind);
            QVERIFY(!controller->running());
            const QString& refusal = refusals[static_cast<int>(kind)];
            QCOMPARE(dialog->lblRefusal()->text(), refusal);
            QCOMPARE(dialog->button(0)->isEnabled(), refusal.isEmpty());
        }
    }

    void startChecks() {
        // No checked row.
        addRows({"520381707"}, false);
        controller->startRun(PackageKind::Taobao);
        QCOMPARE(scripted.calls().size(), size_t(1));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Warning);
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("请勾选要下载的宝贝."));

        // A folder that does not exist.
        model->setAllChecked(true);
        scripted.clear();
        choices.saveFile = utf8FromPath(*dir / "无" / "a.csv");
        controller->startRun(PackageKind::Taobao);
        QCOMPARE(scripted.calls().size(), size_t(1));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Error);
        // The folder as the system writes paths, with its closing separator.
        QCOMPARE(scripted.calls()[0].text,
                 QStringLiteral("\"") +
                     QDir::toNativeSeparators(QString::fromStdString(utf8FromPath(*dir / "无") + "/")) +
                     QStringLiteral("\"文件夹不存在,请重新配置\"存放位置\"."));

        // The confirmation names the kind and warns about the page price; No starts nothing.
        scripted.clear();
        choices.saveFile = (*dir / "a.csv").string();
        choices.listing.pagePrice = true;
        scripted.answerNo();
        controller->startRun(PackageKind::Alibaba);
        QCOMPARE(scripted.calls().size(), size_t(1));
        QCOMPARE(scripted.calls()[0].kind, PromptKind::Question);
        QCOMPARE(
            scripted.calls()[0].text,
            QStringLiteral(
                "是否开始下载勾选的 1 个宝贝?-生成 [阿里巴巴商机助理] 数据包\r\n\r\n警告:勾选了采用页面价格,"
                "下载时,宝贝的价格将会统一处理成列表中的页面价格(含SKU价格)"));
        QVERIFY(!panel->isBusy());
        QVERIFY(!controller->running());

        // An existing file: the dialog's 新文件 and its confirmation change the path.
        scripted.clear();
        std::ofstream((*dir / "a.csv")) << "old";
        scripted.answerYes(); // start
        scripted.answerNo();  // the new file's confirmation
        FileExistsDialog::setNextAnswer(FileExistsAnswer::NewFile);
        controller->startRun(PackageKind::Taobao);
        QCOMPARE(scripted.calls().size(), size_t(2));
        QVERIFY(scripted.calls()[1].text.startsWith(QStringLiteral("再次确认,是否建立新文件：\"")));
        QVERIFY(!controller->running());
    }

    // The end question opens the folder on 是, the package the run wrote on 查看数据包, and
    // nothing on 否.
    void runUpdatesTheListAndAsksAtTheEnd_data() {
        QTest::addColumn<PromptAnswer>("answer");
        QTest::newRow("是: the folder") << PromptAnswer::Yes;
        QTest::newRow("查看数据包: the package") << PromptAnswer::Extra;
        QTest::newRow("否: nothing") << PromptAnswer::No;
    }

    void runUpdatesTheListAndAsksAtTheEnd() {
        QFETCH(PromptAnswer, answer);
        test::ServiceProcess service;
        service.start();
        qputenv("http_proxy", QByteArray::fromStdString(service.proxyUrl()));
        qputenv("no_proxy", "127.0.0.1");
        app = test::demoConnection(service.host());
        QCOMPARE(downloadCategories(app, *db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        addRows({"520381707", "610452301"}, true);

        QSignalSpy finished(controller.get(), &DownloadRunController::runFinished);
        scripted.answerYes(); // start
        switch (answer) {
        case PromptAnswer::Yes:
            scripted.answerYes();
            break;
        case PromptAnswer::No:
            scripted.answerNo();
            break;
        case PromptAnswer::Extra:
            scripted.answerExtra();
            break;
        }
        controller->startRun(PackageKind::Taobao);
        QVERIFY(controller->running());
        QVERIFY(panel->isBusy());
        QVERIFY(finished.wait(60000));

        QVERIFY(!panel->isBusy());
        for (const ItemRow& row : model->rows()) {
            QCOMPARE(row.state, ItemState::Downloaded);
            QVERIFY(!row.checked);
            QVERIFY2(row.remark.starts_with("完成-"), row.remark.c_str());
        }
        QVERIFY(flowPane->text().startsWith(QStringLiteral("当月淘宝API剩余流量:")));
        const PromptCall& last = scripted.calls().back();
        QCOMPARE(last.text, QStringLiteral("完成下载并生成数据包.现在是否要打开文件位置?"));
        QCOMPARE(last.icon, PromptIcon::Information);
        QCOMPARE(last.buttons, PromptButtons::YesNoExtra);
        QCOMPARE(last.extraButton, QStringLiteral("查看数据包(&V)"));
        const QString folder =
            QDir::toNativeSeparators(QString::fromStdString(utf8FromPath(dir->path()) + "/"));
        QCOMPARE(openedFolder, answer == PromptAnswer::Yes ? folder : QString());
        QCOMPARE(openedPackage,
                 answer == PromptAnswer::Extra ? QString::fromStdString(choices.saveFile) : QString());
        QCOMPARE(scripted.unanswered(), 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
QTEST_MAIN(RunWindowQTest)
#include "run_window_qtest.moc"
