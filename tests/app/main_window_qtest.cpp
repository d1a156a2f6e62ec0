// The main window's settings at start and close, the diagnostic box toggle, the busy panel and
// the small commands that ask questions, on a real encrypted database in a temporary folder.

#include "acquire/address_entry.h"
#include "acquire/ui/add_address_dialog.h"
#include "app/app_info.h"
#include "app/main_window.h"
#include "app/small_commands.h"
#include "app/tray_and_tips.h"
#include "base/ui/busy_panel.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/elided_path_edit.h"
#include "base/ui/prompt_dialog.h"
#include "items/group_store.h"
#include "items/ui/item_list_view.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"
#include "support/window_controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace quorlin;
using namespace quorlin::app;

namespace {

// Builds a real MainWindow on a fresh encrypted database, works its controls by object name, and
// compares what the window shows with what is left in the parameter table. QTest runs init()
// before a test and cleanup() after it, once per data row, so nothing stored by one test reaches
// the next. Most tests write parameters first and then call makeWindow(), since the stored
// settings are taken up at start. Answers to questions are queued in m_prompts before the command
// that asks, and cleanup() fails the test if the questions and the answers did not match up. Slots
// ending in _data supply the rows that the slot of the same name fetches.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A path as the window shows and stores it: with the system's separators.
QString native(const QString& path) {
    // Keeps the expected paths equal to the window's on Windows too, where the tests' forward
    // slashes become backslashes; elsewhere the text comes back unchanged.
    return QDir::toNativeSeparators(path);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Held by pointer so that init() can make a new folder and cleanup() can remove it at a chosen
    // moment, after the database has been let go.
    std::unique_ptr<test::TempDir> m_dir;
    Database m_db;
    ScriptedPrompts m_prompts;
    // Built from m_prompts and declared after it, so it is destroyed first even if cleanup() did
    // not get to reset it.
    std::unique_ptr<PromptsOverride> m_override;

    // init() creates this folder and points HOME at it, so paths below it stay inside the
    // temporary folder.
    QString home() const { return QString::fromStdString((m_dir->path() / "home").string()); }
    // Where packages go by default: the program drive's NVDownload on Windows, the home folder's
    // elsewhere.
    QString downloadFolder() const {
#ifdef _WIN32
        // The root comes from the temporary folder, which also holds the program folder, so both
        // are on one drive: a test folder on C: gives C:\NVDownload\.
        return native(QString::fromStdWString(m_dir->path().root_path().wstring()) +
                      QStringLiteral("NVDownload/"));
#else
        // Ends in a slash like the Windows branch, because callers append the file name directly.
        return home() + QStringLiteral("/NVDownload/");
#endif
    }

    // The window gets a pointer to m_db, not a database of its own. A second window made in the
    // same test therefore sees what the first one stored, which is how the tests play a restart.
    // The window must be gone before cleanup() replaces m_db; the tests see to that by keeping it
    // in a local pointer.
    std::unique_ptr<MainWindow> makeWindow() {
        ProgramContext context;
        context.database = &m_db;
        context.programDir = m_dir->path() / "program";
        context.dataFolder = m_dir->path() / "data";
        return std::make_unique<MainWindow>(context);
    }

    // Reads from the database and not from the window, so a check sees what the next start would
    // see.
    std::string param(int key) const {
        return readParameter(m_db, key);
    }

  private slots:
    void init() {
        m_dir = std::make_unique<test::TempDir>();
        std::filesystem::create_directories(m_dir->path() / "home");
        // The program folder exists but stays empty; the update test relies on finding no update
        // program in it.
        std::filesystem::create_directories(m_dir->path() / "program");
        // Set before a window is made, because the default save location outside Windows is worked
        // out from the home folder.
        qputenv("HOME", home().toUtf8());
        m_db = openProgramDatabase(m_dir->path() / "data", "test-password");
        // The same object serves all the tests, and calls are checked by position, so a call left
        // from an earlier test would shift the indexes.
        m_prompts.clear();
        m_override = std::make_unique<PromptsOverride>(m_prompts);
    }

    void cleanup() {
        // A question nobody scripted fails here even if the test itself never looked at the
        // recorded calls; the next line catches the opposite, an expected question that was not
        // asked.
        QCOMPARE(m_prompts.unanswered(), 0);
        QCOMPARE(m_prompts.pendingAnswers(), 0);
        m_override.reset();
        // Assigning an empty Database lets go of the open one before the folder goes; Windows does
        // not delete a file that is still open.
        m_db = Database();
        m_dir.reset();
    }

    // 关键字 filters as the user types once the typing pauses, keeps the focus through the reload,
    // and is reached with Ctrl+F; the clear button lists everything again; F5 and Enter on 搜索 reload.
    void keywordSearchesAsTyped() {
        QVERIFY(createGroup(m_db, "店铺").changed);
        const std::int64_t group = findGroupId(m_db, "店铺").value_or(0);
        // The numbers are picked for the searches below: "offer/1" is found in 1.html and 12.html
        // but not in 3.html, and "3" only in the last, so the expected counts are 2 and 1.
        addOfferLines(m_db, group,
                      {"http://detail.1688.com/offer/1.html", "http://detail.1688.com/offer/12.html",
                       "http://detail.1688.com/offer/3.html"});
        // Has to be stored before the window is made: the group is then checked from the start and
        // its three rows load without a click.
        writeParameter(m_db, ParamKey::CheckedGroups, "店铺");
        auto window = makeWindow();
        window->show();
        // Waits for an active window, not just a visible one, because keyboard focus and shortcuts
        // depend on it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* list = test::control<ItemListView>(window, "_RzListView");
        auto* keyword = test::control<QLineEdit>(window, "_Keyword");
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 3, 10000);
        // The rows can be in the model before the load has ended. Without this wait the end of the
        // first load could be counted by the spy below.
        QTRY_VERIFY(!list->isLoading());
        QVERIFY(keyword->isClearButtonEnabled());

        list->setFocus();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), keyword);

        QSignalSpy loads(list, &ItemListView::loadFinished);
        QTest::keyClicks(keyword, QStringLiteral("offer/1"));
        // A plain compare on purpose: a retrying one would run the event loop and could let the
        // typing pause run out.
        QCOMPARE(loads.count(), 0); // nothing is read while the keys come in
        QTRY_COMPARE(list->model()->rowCount(), 2);
        // Seven characters were typed, so a count of 1 shows that they were gathered into one
        // reload.
        QTRY_COMPARE(loads.count(), 1); // one search for the whole word
        QCOMPARE(QApplication::focusWidget(), keyword);

        // Selecting the old text makes the next key replace it. Otherwise the field would read
        // "offer/13", which matches none of the rows.
        keyword->selectAll();
        QTest::keyClicks(keyword, QStringLiteral("3"));
        QTest::keyClick(keyword, Qt::Key_Return);
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), keyword);

        // This is the object name Qt itself gives the clear action inside QLineEdit. It is not
        // part of Qt's public interface, so the check below stops the test if the name is not
        // found.
        auto* clear = keyword->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
        QVERIFY(clear != nullptr);
        QToolButton* clearButton = nullptr;
        // The button is recognised by its action, as a line edit may hold other tool buttons.
        // Clicking it takes the same path as the user's click.
        for (QToolButton* button : keyword->findChildren<QToolButton*>()) {
            if (button->defaultAction() == clear) {
                clearButton = button;
            }
        }
        QVERIFY(clearButton != nullptr);
        clearButton->click();
        QTRY_COMPARE(list->model()->rowCount(), 3);

        // The row goes straight into the database without telling the window, so the count can
        // rise from 3 to 4 only if F5 really reads again.
        addOfferLines(m_db, group, {"http://detail.1688.com/offer/4.html"});
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F5);
        QTRY_COMPARE(list->model()->rowCount(), 4);
        // The reload says so, even where it changed nothing, until the next load.
        auto* totals = test::control<QLabel>(window, "_StatusTotals");
        // Matches a text such as " 共 4 项  ,  当前显示4 项  ,  已刷新 09:05:07". The time is matched by
        // shape only, and the leading space and the double spaces count.
        const QRegularExpression reloaded(
            QStringLiteral("^ 共 4 项  ,  当前显示4 项  ,  已刷新 \\d\\d:\\d\\d:\\d\\d$"));
        QTRY_VERIFY2(reloaded.match(totals->text()).hasMatch(), qPrintable(totals->text()));
        // The second F5 changes no row, so the old text would match at once and prove nothing.
        // Emptying the label means that only a newly written text can pass.
        totals->clear();
        QTest::keyClick(list, Qt::Key_F5);
        QTRY_VERIFY2(reloaded.match(totals->text()).hasMatch(), qPrintable(totals->text()));

        // Enter on the focused 搜索 presses it.
        addOfferLines(m_db, group, {"http://detail.1688.com/offer/5.html"});
        auto* search = test::control<QPushButton>(window, "_Refresh");
        search->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(list->model()->rowCount(), 5);
        // Compared as a whole, which also shows that the refresh time F5 adds is gone after a load
        // started from 搜索.
        QTRY_COMPARE(totals->text(), QStringLiteral(" 共 5 项  ,  当前显示5 项"));
    }

    // 宝贝列表 follows the rows' marks however they change; a click on it ticks every row unless
    // all are ticked already, and then clears them.
    void selectAllBoxFollowsTheMarks() {
        QVERIFY(createGroup(m_db, "店铺").changed);
        addOfferLines(m_db, findGroupId(m_db, "店铺").value_or(0),
                      {"http://detail.1688.com/offer/1.html", "http://detail.1688.com/offer/2.html",
                       "http://detail.1688.com/offer/3.html"});
        writeParameter(m_db, ParamKey::CheckedGroups, "店铺");
        auto window = makeWindow();
        window->show();
        auto* list = test::control<ItemListView>(window, "_RzListView");
        auto* box = test::control<QCheckBox>(window, "_Select");
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 3, 10000);
        QTRY_VERIFY(!list->isLoading());
        // Rows come in unticked, which is the state the first step below builds on.
        QCOMPARE(box->checkState(), Qt::Unchecked);

        struct Step {
            const char* what;
            std::vector<int> rows; // the rows whose marks change; none: a click on the box
            // Read only for steps that name rows; a click on the box decides by itself whether to
            // tick or to clear.
            bool tick;
            Qt::CheckState shown;
            int ticked;
        };
        // The steps run in order on one list and build on each other, so they can't be reordered
        // alone. The ticked rows go 1, 3, 0, 3, 2, 3, 0: after "one row cleared" two are left, and
        // the click that follows ticks all three instead of clearing the two.
        const Step steps[] = {
            {"one row ticked", {0}, true, Qt::PartiallyChecked, 1},
            {"every row ticked by hand", {1, 2}, true, Qt::Checked, 3},
            {"box clicked while all are ticked", {}, false, Qt::Unchecked, 0},
            {"box clicked while none is ticked", {}, false, Qt::Checked, 3},
            {"one row cleared", {1}, false, Qt::PartiallyChecked, 2},
            {"box clicked while some are ticked", {}, false, Qt::Checked, 3},
            {"every row cleared by hand", {0, 1, 2}, false, Qt::Unchecked, 0},
        };
        for (const Step& step : steps) {
            for (int row : step.rows) {
                // Goes through the model and not through the box, to show that the box follows
                // changes made elsewhere.
                list->itemModel()->setRowChecked(row, step.tick);
            }
            if (step.rows.empty()) {
                QTest::mouseClick(box, Qt::LeftButton);
            }
            // The box may catch up a little later, so its state is awaited; once it is right, the
            // count must already agree. The step's name is printed on failure.
            QTRY_VERIFY2(box->checkState() == step.shown, step.what);
            QVERIFY2(list->itemModel()->checkedCount() == step.ticked, step.what);
        }
    }

    void firstStartStoresTheDefaultSaveLocationAtOnce() {
        // Makes sure that no location is stored beforehand, so the one found later can only come
        // from this start.
        QCOMPARE(param(ParamKey::SaveLocation), std::string());
        auto window = makeWindow();

        const QString path = test::control<QLineEdit>(window, "_SaveFile")->text();
        // The folder is escaped because dots and backslashes in a path mean something else in a
        // pattern. The file name is 数据包_, ten digits and .csv, as in 数据包_1234567890.csv.
        const QRegularExpression shape(QRegularExpression::escape(downloadFolder()) +
                                       QStringLiteral("数据包_\\d{10}\\.csv"));
        QVERIFY2(shape.match(path).hasMatch(), qPrintable(path));
#ifndef _WIN32 // the drive's folder under Wine may be another test's
        // The folder comes with the first package saved there, not with the first start.
        QVERIFY(!QDir(downloadFolder()).exists());
#endif
        // Stored before the window ever closes, so a killed program keeps it.
        QCOMPARE(q(param(ParamKey::SaveLocation)), path);
    }

    void aStoredSaveLocationIsShownAndItsFolderCreated() {
        const QString stored = home() + QStringLiteral("/packages/我的数据包.csv");
        // Stored with two spaces in front and one behind; the field must show the path without
        // them, so the value is trimmed on reading.
        writeParameter(m_db, ParamKey::SaveLocation, "  " + stored.toStdString() + " ");
        auto window = makeWindow();
        QCOMPARE(test::control<QLineEdit>(window, "_SaveFile")->text(), stored);
        // A stored location gets its folder at start, unlike the default one, which waits for the
        // first package.
        QVERIFY(QDir(home() + QStringLiteral("/packages")).exists());
    }

    // A path too long for 存放位置 shows cut in the middle, the folder's start and the file name
    // in sight and the whole path in the tooltip; the field's text, which every command reads,
    // stays the whole path. A path that fits shows as it is.
    void aLongSaveLocationShowsCutInTheMiddle_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << false;
        QTest::newRow("too long") << true;
    }
    void aLongSaveLocationShowsCutInTheMiddle() {
        QFETCH(bool, cut);
        // The long case nests seven folder names below the temporary home; the short one uses the
        // system's temporary folder directly, so the path fits the field.
        const QString folder =
            cut ? home() + QStringLiteral("/店铺/二〇二四年/十一月/第一批/女装/上衣/夏季新款")
                : QDir::tempPath();
        const QString stored = folder + QStringLiteral("/数据包.csv");
        writeParameter(m_db, ParamKey::SaveLocation, stored.toStdString());
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* field = qobject_cast<ElidedPathEdit*>(test::control<QLineEdit>(window, "_SaveFile"));
        QVERIFY(field);
        QCOMPARE(field->text(), stored);
        const QString shown = field->shownText();
        QCOMPARE(shown.contains(QStringLiteral("…")), cut);
        // The tooltip is there only when something is hidden; a path that fits leaves it empty.
        QCOMPARE(field->toolTip(), cut ? stored : QString());
        if (!cut) {
            QCOMPARE(shown, stored);
            return;
        }
        QVERIFY2(shown.endsWith(QStringLiteral("/数据包.csv")), qPrintable(shown));
        // Only the first four characters are checked, because how much of the front survives
        // depends on the font and the field's width.
        QVERIFY2(shown.startsWith(home().left(4)), qPrintable(shown));
        // The cut text ends left of the folder button.
        const QToolButton* button = field->findChild<QToolButton*>();
        QVERIFY(button && button->isVisible());
        // Compares the drawn width of the cut text with the button's left edge, so the file name
        // at the end can't run under the button.
        QVERIFY(field->fontMetrics().horizontalAdvance(shown) < button->geometry().left());
        // The package commands read the whole path: the file dialog starts there.
        m_prompts.answerText(std::nullopt);
        window->choosePackageFile();
        // No file was chosen, but the call is still recorded with the path it would have started
        // from. That path must be the whole one, without the "…".
        QCOMPARE(m_prompts.calls().back().initial, stored);
    }

    void clearLinkOption_data() {
        QTest::addColumn<QString>("stored"); // "<none>": no row
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("afterStart");
        // The three columns are the stored value, the box after the start and the value after the
        // start. Only "1" ticks the box; "true" leaves it unticked and stays "true", as the start
        // fills in a missing row but doesn't rewrite an existing one.
        QTest::newRow("missing row is created checked")
            << QStringLiteral("<none>") << true << QStringLiteral("1");
        QTest::newRow("0 unchecks") << QStringLiteral("0") << false << QStringLiteral("0");
        QTest::newRow("1 checks") << QStringLiteral("1") << true << QStringLiteral("1");
        QTest::newRow("anything else unchecks") << QStringLiteral("true") << false << QStringLiteral("true");
    }

    void clearLinkOption() {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        QFETCH(QString, afterStart);
        if (stored != QStringLiteral("<none>")) {
            insertParameter(m_db, ParamKey::ClearLinks, stored.toStdString());
        }
        auto window = makeWindow();
        QCOMPARE(test::control<QCheckBox>(window, "_chkClearLink")->isChecked(), checked);
        QVERIFY(hasParameter(m_db, ParamKey::ClearLinks));
        QCOMPARE(q(param(ParamKey::ClearLinks)), afterStart);
    }

    void captionVersionPaneAndServiceRows() {
        auto window = makeWindow();
        QCOMPARE(window->windowTitle(), windowCaption(programFileVersion()));
        QCOMPARE(windowCaption(QStringLiteral("12.3.4.5")), QStringLiteral("Norvane V12."));
        QCOMPARE(test::control<QLabel>(window, "_VersionStatus")->text(),
                 QStringLiteral("版本:") + programFileVersion());
        // The service keys exist after the first start, so the settings dialog and the command
        // line can update them.
        QCOMPARE(param(ParamKey::ServiceHost), std::string(kDefaultServiceHost));
        // Only the rows' existence is checked here, not their values.
        QVERIFY(hasParameter(m_db, ParamKey::UserCode));
        QVERIFY(hasParameter(m_db, ParamKey::AppKey));
        QCOMPARE(window->serviceApp().serviceHost, std::string(kDefaultServiceHost));
        QCOMPARE(q(window->serviceApp().appVersion), programFileVersion());
    }

    void everyWayOfClosingWritesTheSettings_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("window close button") << QStringLiteral("window");
        QTest::newRow("file menu") << QStringLiteral("file");
        QTest::newRow("tray menu") << QStringLiteral("tray");
    }

    void everyWayOfClosingWritesTheSettings() {
        QFETCH(QString, way);
        auto window = makeWindow();
        QSignalSpy ended(window.get(), &MainWindow::programEnded);
        // The name contains an apostrophe, which has to come back unchanged from the database; in
        // an SQL text built by pasting the value between quotes it would end the string.
        const QString chosen = native(home() + QStringLiteral("/elsewhere/包'1.csv"));

        m_prompts.answerText(chosen);
        window->choosePackageFile();
        QCOMPARE(m_prompts.calls().size(), std::size_t(1));
        const PromptCall& dialog = m_prompts.calls().front();
        QCOMPARE(dialog.kind, PromptKind::SaveFile);
        QCOMPARE(dialog.caption, QStringLiteral("保存的文件位置及名称:"));
        QCOMPARE(dialog.defaultSuffix, QStringLiteral("csv"));
        QCOMPARE(dialog.filter, QStringLiteral("csv格式-数据包v5.x(*.csv)"));
        // The dialog starts at the location stored by this first start, read here before closing
        // overwrites it.
        QCOMPARE(dialog.initial, q(param(ParamKey::SaveLocation)));
        QCOMPARE(test::control<QLineEdit>(window, "_SaveFile")->text(), chosen);
        QVERIFY(q(param(ParamKey::SaveLocation)) != chosen); // written only when closing

        test::control<QCheckBox>(window, "_chkClearLink")->setChecked(false);
        // Fills the category box by hand, as nothing has been fetched in this test. Index 1 is
        // then the second entry, 男装, whose text is expected in the database after closing.
        test::control<QComboBox>(window, "_ItemCats")
            ->addItems({QStringLiteral("女装/女士精品"), QStringLiteral("男装")});
        test::control<QComboBox>(window, "_ItemCats")->setCurrentIndex(1);

        // The three ways differ only in this step; the checks below are shared, so each of them
        // must store the same values and report the end exactly once.
        if (way == QStringLiteral("window")) {
            QVERIFY(window->close());
        } else if (way == QStringLiteral("file")) {
            test::control<QAction>(window, "_MenuExit")->trigger();
        } else {
            window->tray().exitAction()->trigger();
        }

        QCOMPARE(q(param(ParamKey::SaveLocation)), chosen);
        QCOMPARE(param(ParamKey::ClearLinks), std::string("0"));
        QCOMPARE(q(param(ParamKey::PreferredCategory)), QStringLiteral("男装"));
        QCOMPARE(ended.count(), 1);
        // A second close request (the window is already gone) changes nothing.
        writeParameter(m_db, ParamKey::ClearLinks, "1");
        window->close();
        QCOMPARE(param(ParamKey::ClearLinks), std::string("1"));
        QCOMPARE(ended.count(), 1);
    }

    // Size and place (or maximised), column widths and the sort with its arrow come back at the
    // next start on the same data folder; the first start opens maximised.
    void layoutIsKeptBetweenStarts_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("placed") << false;
        QTest::newRow("maximised") << true;
    }

    void layoutIsKeptBetweenStarts() {
        QFETCH(bool, maximised);
        // Lives outside the block below, because the first window is destroyed at its end and the
        // second one is compared with this value.
        QRect placed;
        {
            auto window = makeWindow();
            window->showAsLeft();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // Nothing is stored yet, so showAsLeft() opens the window maximised.
            QVERIFY(window->isMaximized());
            window->showNormal();
            // Smaller by 60 by 40 and moved away from the corner, so that the restored place can't
            // be mistaken for an untouched one.
            window->setGeometry(QRect(QPoint(40, 30), window->size() - QSize(60, 40)));
            QTRY_VERIFY(window->geometry().topLeft() != QPoint(0, 0));
            // Takes the geometry the window really got, since a window manager may place it
            // differently from what was asked.
            placed = window->geometry();
            if (maximised) {
                // Maximised only after being placed, so the row tests that the maximised state
                // wins at the next start.
                window->showMaximized();
                QTRY_VERIFY(window->isMaximized());
            }
            auto* list = test::control<ItemListView>(window, "_RzListView");
            list->setColumnWidth(2, 222);
            // Emitting the header's signal stands in for a click on column 4 and spares the test
            // from finding the column on the screen.
            emit list->horizontalHeader()->sectionClicked(4); // the first click sorts descending
            QVERIFY(window->close());
        }
        auto window = makeWindow();
        auto* list = test::control<ItemListView>(window, "_RzListView");
        // Widths and sort are checked before the window is shown: they are back as soon as it has
        // been built, while size and place are checked after showAsLeft().
        QCOMPARE(list->columnWidth(2), 222);
        QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), 4);
        QCOMPARE(list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        window->showAsLeft();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(window->isMaximized(), maximised);
        if (!maximised) {
            QTRY_COMPARE(window->geometry(), placed);
        }
    }

    // Going to the tray hides the window: the layout is stored then, as closing stores it.
    void hidingStoresTheLayout() {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        test::control<ItemListView>(window, "_RzListView")->setColumnWidth(2, 222);
        window->hide();
        // The widths are stored as one comma-separated text, and section 2 counts from zero: in
        // "80,300,222,60" it is "222".
        QCOMPARE(q(param(ParamKey::ListColumnWidths)).section(QLatin1Char(','), 2, 2), QStringLiteral("222"));
        QVERIFY(!param(ParamKey::WindowGeometry).empty());
    }

    // A value another version wrote, or a damaged one, leaves the defaults.
    void unreadableLayoutLeavesTheDefaults_data() {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QString>("widths");
        QTest::addColumn<QString>("sort");
        QTest::newRow("not base64") << QStringLiteral("%%%") << QStringLiteral("1,2") << QStringLiteral("x");
        // This geometry decodes as base64 but isn't one Qt can restore, so it gets further than
        // the "%%%" of the first row. The widths end in a negative number and the sort names
        // column 9.
        QTest::newRow("foreign bytes") << QString::fromLatin1(QByteArray("not a geometry").toBase64())
                                       << QStringLiteral("80,300,360,60,60,1,-5") << QStringLiteral("9,asc");
    }

    void unreadableLayoutLeavesTheDefaults() {
        QFETCH(QString, geometry);
        QFETCH(QString, widths);
        QFETCH(QString, sort);
        // Takes the defaults from a window on the untouched database instead of fixed numbers,
        // which would depend on font and style. It must be built before the bad values go in.
        const auto defaults = makeWindow();
        const QSize defaultSize = defaults->size();
        const QString defaultWidths =
            test::control<ItemListView>(defaults, "_RzListView")->columnWidthsText();
        insertParameter(m_db, ParamKey::WindowGeometry, geometry.toStdString());
        insertParameter(m_db, ParamKey::ListColumnWidths, widths.toStdString());
        insertParameter(m_db, ParamKey::ListSortOrder, sort.toStdString());
        auto window = makeWindow();
        auto* list = test::control<ItemListView>(window, "_RzListView");
        QCOMPARE(window->size(), defaultSize);
        QCOMPARE(list->columnWidthsText(), defaultWidths);
        // Section -1 means that no column is marked as sorted; the empty sort text below says the
        // same from the list's side.
        QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(list->sortText(), QString());
        window->showAsLeft();
        QVERIFY(window->isMaximized());
    }

    // Text dropped onto the list, and Ctrl+V on it, open the add dialog for the checked group with
    // the lines in its text box, counted as if pasted there.
    void droppedAndPastedLinesOpenTheAddDialog() {
        QVERIFY(createGroup(m_db, "店铺").changed);
        writeParameter(m_db, ParamKey::CheckedGroups, "店铺");
        auto window = makeWindow();
        auto* list = test::control<ItemListView>(window, "_RzListView");
        QSignalSpy loaded(list, &ItemListView::loadFinished);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The dialog should meet a list at rest, so the load from the start must be over first.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000); // the start-up load

        // Holds copies of the dialog's texts, because the test compares them only after the dialog
        // has closed.
        struct Seen {
            QString title;
            QString text;
            QString count;
        };
        // The dialog is modal: it is read and closed from the event loop it runs.
        const auto whenOpened = [](Seen& seen) {
            // Looks for the dialog every 20 ms until it is there. The Seen is held by reference,
            // so it must stay alive until the timer has found the dialog.
            auto* timer = new QTimer(qApp);
            QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
                auto* dialog = qobject_cast<AddAddressDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) {
                    return;
                }
                // Deletion waits for the event loop, so the timer and this lambda stay valid until
                // the call has ended.
                timer->deleteLater();
                seen = {dialog->windowTitle(), dialog->m_addresses->toPlainText(),
                        dialog->m_statusCount->text()};
                // Ends the dialog's own event loop, so that the code which opened it can return to
                // the test.
                dialog->reject();
            });
            timer->start(20);
        };

        Seen dropped;
        // Must come before the events are sent: once the dialog is open, only something already
        // running in its event loop can read and close it.
        whenOpened(dropped);
        QMimeData mime;
        mime.setText(
            QStringLiteral("http://detail.1688.com/offer/1.html\nhttp://detail.1688.com/offer/2.html"));
        const QPointF at = list->viewport()->rect().center();
        // Sent to the viewport, where Qt delivers drag events for an item view, and in the order
        // of a real drag: enter first, then drop.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(list->viewport(), &drop);
        // Awaited, so the dialog may also open after the drop event has returned. The paste below
        // is compared at once, so its dialog has to open and close within the key press.
        QTRY_COMPARE(dropped.count, QStringLiteral("共 2 项"));
        QCOMPARE(dropped.title, QStringLiteral("搜索添加宝贝链接(URL)-店铺"));
        QCOMPARE(dropped.text, mime.text());

        Seen pasted;
        whenOpened(pasted);
        QGuiApplication::clipboard()->setText(QStringLiteral("http://detail.1688.com/offer/3.html"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(pasted.text, QStringLiteral("http://detail.1688.com/offer/3.html"));
        QCOMPARE(pasted.count, QStringLiteral("共 1 项"));
    }

    // The package file chosen is taken absolute and normal, and a name whose picture folders
    // could not be made is refused there, with the longest length allowed, the field as it was.
    void packageFileChoiceIsAbsoluteAndItsNameFitsThePictureFolders() {
        auto window = makeWindow();
        const QString previousFolder = QDir::currentPath();
        // A relative name is resolved against the current folder, so "sub/../包.csv" must become
        // 包.csv in the home folder, although sub doesn't exist.
        QDir::setCurrent(home());
        m_prompts.answerText(QStringLiteral("sub/../包.csv"));
        window->choosePackageFile();
        // The current folder belongs to the whole process and cleanup() removes the temporary one,
        // so it is put back at once.
        QDir::setCurrent(previousFolder);
        QCOMPARE(test::control<QLineEdit>(window, "_SaveFile")->text(),
                 native(home() + QStringLiteral("/包.csv")));

        // Drops the first choice's call, so that index 0 is the second file dialog and index 1 the
        // message refusing the name.
        m_prompts.clear();
        // 251 letters and ".csv" make 255, one more than the 254 allowed. Plain ASCII letters give
        // the same count in characters and in UTF-8 bytes, so one name serves both systems.
        m_prompts.answerText(home() + QStringLiteral("/") + QString(251, QLatin1Char('a')) +
                             QStringLiteral(".csv"));
        window->choosePackageFile();
        QCOMPARE(m_prompts.calls().size(), std::size_t(2));
        QCOMPARE(m_prompts.calls()[1].caption, QStringLiteral("提示"));
        QCOMPARE(m_prompts.calls()[1].icon, PromptIcon::Error);
#ifdef _WIN32
        // Windows counts a name's length in characters.
        QCOMPARE(m_prompts.calls()[1].text,
                 QStringLiteral("数据包文件名太长(255 个字符),图片文件夹无法创建.文件名最长 254 个字符,"
                                "请改用短一些的名称."));
#else
        QCOMPARE(
            m_prompts.calls()[1].text,
            QStringLiteral("数据包文件名太长(255 字节),图片文件夹无法创建.文件名最长 254 字节(一个汉字占 3 "
                           "字节),请改用短一些的名称."));
#endif
        // The field still shows the file accepted before, not the refused one.
        QCOMPARE(test::control<QLineEdit>(window, "_SaveFile")->text(),
                 native(home() + QStringLiteral("/包.csv")));
    }

    void ctrlAltITogglesTheDiagnosticBox() {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        DiagnosticBox* debug = window->debugBox();
        // The box is hidden at the start. visible() is asked before and after; isVisible() is
        // checked once as well, to show that it is really on the screen.
        QVERIFY(!debug->visible());
        QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(debug->visible());
        QVERIFY(debug->isVisible());
        QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!debug->visible());
        QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier); // not the shortcut
        QVERIFY(!debug->visible());
    }

    void resetSaveLocation_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void resetSaveLocation() {
        QFETCH(bool, yes);
        const QString custom = home() + QStringLiteral("/custom/x.csv");
        writeParameter(m_db, ParamKey::SaveLocation, custom.toStdString());
        auto window = makeWindow();
        // Leaves a cancel request behind on purpose: the command must clear it before it runs,
        // whichever answer is given.
        window->cancelFlag()->request();

        yes ? m_prompts.answerYes() : m_prompts.answerNo();
        test::control<QAction>(window, "_MenuResetSaveLocation")->trigger();

        QVERIFY(!window->cancelFlag()->requested());
        const auto& calls = m_prompts.calls();
        // With yes there are two calls, the question and the message that it is done; with no,
        // only the question. The message needs no scripted answer.
        QCOMPARE(calls.size(), std::size_t(yes ? 2 : 1));
        QCOMPARE(calls[0].kind, PromptKind::Question);
        QCOMPARE(calls[0].caption, QStringLiteral("提示"));
        QCOMPARE(calls[0].text, QStringLiteral("是否重置默认存放位置?"));
        QCOMPARE(calls[0].icon, PromptIcon::Question);
        QCOMPARE(calls[0].buttons, PromptButtons::YesNo);
        if (!yes) {
            QCOMPARE(q(param(ParamKey::SaveLocation)), custom);
            QCOMPARE(test::control<QLineEdit>(window, "_SaveFile")->text(), custom);
            return;
        }
        QCOMPARE(calls[1].kind, PromptKind::Message);
        QCOMPARE(calls[1].caption, QStringLiteral("提示"));
        QCOMPARE(calls[1].text, QStringLiteral("重置完成，请确认."));
        QCOMPARE(calls[1].icon, PromptIcon::Information);
        // The reset stores an empty location, not the new default; that one is written when the
        // window closes, as the last lines show.
        QCOMPARE(param(ParamKey::SaveLocation), std::string());
        // The field shows the default location, so closing does not bring the old path back.
        const QString shown = test::control<QLineEdit>(window, "_SaveFile")->text();
        QVERIFY2(shown.startsWith(downloadFolder() + QStringLiteral("数据包_")), qPrintable(shown));
        window->close();
        QCOMPARE(q(param(ParamKey::SaveLocation)), shown);
    }

    void busyWindowIgnoresTheResetAndCancelStopsTheBusyPeriod() {
        const QString custom = home() + QStringLiteral("/custom/x.csv");
        writeParameter(m_db, ParamKey::SaveLocation, custom.toStdString());
        auto window = makeWindow();
        window->resize(1000, 700);
        // The list's first load (it shows the same panel) is over before the test takes the panel.
        QSignalSpy ready(window.get(), &MainWindow::ready);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The first load's panel would otherwise still be in use, and its end could hide the panel
        // shown by the test.
        QTRY_COMPARE(ready.count(), 1);
        BusyPanel* panel = window->progressPanel();
        panel->showBusy(QStringLiteral("正在读取..."));
        QVERIFY(window->isBusy());
        QCOMPARE(panel->size(), QSize(418, 102));

        // While the window is busy the command doesn't even ask. No answer is scripted, so a
        // question would fail in cleanup() too.
        test::control<QAction>(window, "_MenuResetSaveLocation")->trigger();
        QVERIFY(m_prompts.calls().empty());
        QCOMPARE(q(param(ParamKey::SaveLocation)), custom);

        // Centred across, just above the middle.
        const QSize outer = window->frameGeometry().size();
        // 209 is half the panel's width of 418. The 112 is half its height, 51, and 61 more: in a
        // frame of 1000 by 700 the panel stands at 291, 238, and its middle lies 61 above the
        // window's. The frame's size is used, so title bar and borders count.
        QCOMPARE(panel->pos(), QPoint(qRound(outer.width() / 2.0 - 209), qRound(outer.height() / 2.0 - 112)));

        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        QVERIFY(!window->isBusy());
        // The click hides the panel and also leaves the request set, which is how running work can
        // learn that it should stop.
        QVERIFY(window->cancelFlag()->requested());
    }

    void answeringNoToTheUpdateQuestionKeepsRunning() {
        auto window = makeWindow();
        QSignalSpy ended(window.get(), &MainWindow::programEnded);
        m_prompts.answerNo();
        test::control<QAction>(window, "_MenuOnlineUpdate")->trigger();

        QCOMPARE(m_prompts.calls().size(), std::size_t(1));
        const PromptCall& call = m_prompts.calls().front();
        QCOMPARE(call.kind, PromptKind::Question);
        QCOMPARE(call.caption, QStringLiteral("在线升级"));
        QCOMPARE(call.text, QStringLiteral("是否要执行在线升级?"));
        QCOMPARE(call.icon, PromptIcon::Question);
        QCOMPARE(call.buttons, PromptButtons::YesNo);
        // programEnded would mean that the program is closing for the update; after a no it must
        // not come.
        QCOMPARE(ended.count(), 0);
    }

    void answeringYesWithoutAnUpdateProgramSaysSoAndKeepsRunning() {
        auto window = makeWindow(); // the program folder holds no update program
        QSignalSpy ended(window.get(), &MainWindow::programEnded);
        m_prompts.answerYes();
        // The tool button asks the same question as the menu command in the test before, so one
        // scripted yes is enough.
        test::control<QToolButton>(window, "RzToolButton3")->click();

        QCOMPARE(m_prompts.calls().size(), std::size_t(2));
        QCOMPARE(m_prompts.calls()[1].caption, QStringLiteral("提示"));
        QCOMPARE(m_prompts.calls()[1].icon, PromptIcon::Warning);
        // Only the beginning is compared; what follows the colon is left open.
        QVERIFY(m_prompts.calls()[1].text.startsWith(QStringLiteral("无法启动在线升级程序:")));
        // The program must not end when the update could not be started, or the user would be left
        // with neither.
        QCOMPARE(ended.count(), 0);
    }

    void checkDatabaseReportsTheRealResult() {
        auto window = makeWindow();
        // Runs on the database just made by init(), so the expected result is the message without
        // problems, and it comes without a question first.
        test::control<QAction>(window, "_MenuCheckDatabase")->trigger();
        QCOMPARE(m_prompts.calls().size(), std::size_t(1));
        QCOMPARE(m_prompts.calls()[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_prompts.calls()[0].text, QStringLiteral("数据库检查完成, 没有发现问题."));
        QCOMPARE(m_prompts.calls()[0].icon, PromptIcon::Information);
    }

    // Not a check: QUORLIN2_SCREENSHOT=file.png saves a picture of the window for the docs (run
    // under Xvfb with QT_QPA_PLATFORM=xcb to see the real fonts).
    void screenshot() {
        const QString file = qEnvironmentVariable("QUORLIN2_SCREENSHOT");
        // Skipped rather than passed, so an ordinary run shows that no picture was made.
        if (file.isEmpty()) {
            QSKIP("QUORLIN2_SCREENSHOT not set");
        }
        auto window = makeWindow();
        test::control<QComboBox>(window, "_ItemCats")->addItem(QStringLiteral("女装/女士精品"));
        window->resize(1032, 746);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->debugBox()->setVisible(true);
        window->debugBox()->append("Ctrl+Alt+I: 诊断信息");
        // A fixed wait, since there is no single signal for a finished picture: it gives the first
        // load and the painting time to settle.
        QTest::qWait(1500);
        // save() returns false for a path it can't write or an ending it doesn't know, and that
        // fails the test.
        QVERIFY(window->grab().save(file));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file must be included
// after the class, because a Q_OBJECT class defined in a .cpp file has its generated code there.
QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
