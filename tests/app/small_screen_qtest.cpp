// The windows on small screens: two offscreen screens of the logical sizes the windows must fit (a
// 1024×600 netbook, and 1366×768 at 150 % scale), each window placed on each.

#include "acquire/address_entry.h"
#include "app/main_window.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/screen_fit.h"
#include "items/group_store.h"
#include "items/ui/item_list_view.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"
#include "support/window_controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

using namespace quorlin;
using namespace quorlin::app;

namespace {

// Screens side by side; the offscreen platform reads them from a file named in its options.
const char* const kScreens = R"({"screens": [
    {"name": "netbook", "x": 0, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "dpr": 1},
    {"name": "laptop-150", "x": 1024, "y": 0, "width": 911, "height": 512, "logicalDpi": 96, "dpr": 1.5}
]})";

// The widget's own rectangle in global coordinates, without a window frame. Widgets at different
// depths can so be compared with each other and with a screen's geometry.
QRect globalRect(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

} // namespace

// QTest calls init and cleanup around each data row, so every row starts on a fresh folder and
// database. The window is a local of the test function and is gone before cleanup takes the
// database from under it.
class SmallScreenTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> m_dir;
    // Windows hold a pointer to this member through ProgramContext, so it must not be replaced
    // while one is alive.
    Database m_db;
    ScriptedPrompts m_prompts;
    // Refers to m_prompts, so it is declared after it and goes first.
    std::unique_ptr<PromptsOverride> m_override;

    // The main window at its default size, placed near the screen's corner and fitted to it.
    std::unique_ptr<MainWindow> shownWindow(QScreen* screen) {
        ProgramContext context;
        context.database = &m_db;
        context.programDir = m_dir->path() / "program";
        context.dataFolder = m_dir->path() / "data";
        auto window = std::make_unique<MainWindow>(context);
        window->setScreen(screen);
        // The offset leaves room for fitIntoScreen to act: a window nearly as large as the screen
        // overhangs the right and bottom edges from here.
        window->move(screen->geometry().topLeft() + QPoint(60, 40));
        fitIntoScreen(*window);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            // QVERIFY cannot be used in a function that returns a value, so a failure is handed on
            // as null and each caller checks it.
            return nullptr;
        }
        return window;
    }

    static void addScreenRows() {
        // The column name must be the one screenOfRow fetches, and the values must be names from
        // kScreens.
        QTest::addColumn<QString>("screen");
        QTest::newRow("1024x600") << QStringLiteral("netbook");
        // 1366 / 1.5 is 910.67 and 768 / 1.5 is 512, hence the 911×512 logical size in kScreens.
        QTest::newRow("1366x768 at 150%") << QStringLiteral("laptop-150");
    }

    // Reads the current data row, so it can be called only from a test whose _data function uses
    // addScreenRows.
    static QScreen* screenOfRow() {
        QFETCH(QString, screen);
        for (QScreen* candidate : QGuiApplication::screens()) {
            if (candidate->name() == screen) {
                return candidate;
            }
        }
        qFatal("no screen %s", qPrintable(screen));
    }

  private slots:
    // Shows that the platform took the screen file written in main; a failure here keeps the tests
    // from running on some default screen.
    void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void init() {
        m_dir = std::make_unique<test::TempDir>();
        std::filesystem::create_directories(m_dir->path() / "home");
        std::filesystem::create_directories(m_dir->path() / "program");
        qputenv("HOME", QByteArray::fromStdString((m_dir->path() / "home").string()));
        m_db = openProgramDatabase(m_dir->path() / "data", "test-password");
        m_prompts.clear();
        m_override = std::make_unique<PromptsOverride>(m_prompts);
    }

    void cleanup() {
        // No test of this class scripts an answer, so the count has to be still zero at the end.
        QCOMPARE(m_prompts.unanswered(), 0);
        m_override.reset();
        // The database lives in a folder under m_dir, so it is let go before the folder.
        m_db = Database();
        m_dir.reset();
    }

    // A window keeps its size where it fits, shrinks to the area (never below its minimum) where it
    // does not, and a placed window is moved back inside.
    void fitIntoScreenShrinksAndMoves_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<bool>("fitsAfter");
        // An example against 1024×600: 600×400 placed at (900, 500) would reach to (1500, 900), so
        // it has to move but need not shrink. A minimum width of 1100 cannot fit at all, so that
        // row expects false.
        QTest::newRow("fits, stays") << QSize(400, 300) << QSize() << QPoint(100, 100) << true;
        QTest::newRow("too big") << QSize(1400, 900) << QSize() << QPoint(0, 0) << true;
        QTest::newRow("off the bottom right") << QSize(600, 400) << QSize() << QPoint(900, 500) << true;
        QTest::newRow("off the top left") << QSize(600, 400) << QSize() << QPoint(-300, -200) << true;
        QTest::newRow("minimum wins") << QSize(1400, 900) << QSize(1100, 200) << QPoint(0, 0) << false;
    }
    void fitIntoScreenShrinksAndMoves() {
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QPoint, place);
        QFETCH(bool, fitsAfter);
        QScreen* screen = QGuiApplication::primaryScreen();
        QWidget window;
        window.setScreen(screen);
        // A default QSize is -1 × -1 and not valid, which marks the rows without a minimum.
        if (minimum.isValid()) {
            window.setMinimumSize(minimum);
        }
        window.resize(size);
        window.move(screen->geometry().topLeft() + place);
        fitIntoScreen(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = screen->availableGeometry();
        QCOMPARE(area.contains(window.frameGeometry()), fitsAfter);
        // Only a window that lay wholly inside from the start is held to its size: 400×300 at
        // (100, 100) qualifies, the other rows do not.
        if (area.contains(QRect(area.topLeft() + place, size))) {
            QCOMPARE(window.size(), size);
        }
        if (minimum.isValid()) {
            // The width goes from 1400 down to exactly 1100, not on to the screen's 1024.
            QCOMPARE(window.width(), minimum.width());
        }
    }

    // Every control of the main window can be reached: the toolbar hands what does not fit to its
    // overflow button, the options wrap, and the list with its scroll bar stays inside.
    void mainWindowFits_data() { addScreenRows(); }
    void mainWindowFits() {
        QScreen* screen = screenOfRow();
        QVERIFY(createGroup(m_db, "店铺").changed);
        std::vector<std::string> lines;
        // Sixty rows are more than either screen can show at once, which is what brings up the
        // scroll bar checked below.
        for (int i = 1; i <= 60; ++i) {
            lines.push_back("http://detail.1688.com/offer/" + std::to_string(i) + ".html");
        }
        addOfferLines(m_db, findGroupId(m_db, "店铺").value_or(0), lines);
        // Written before the window is built, so that the list it loads at its start holds this
        // group's rows.
        writeParameter(m_db, ParamKey::CheckedGroups, "店铺");

        auto window = shownWindow(screen);
        QVERIFY(window != nullptr);
        const QRect area = screen->availableGeometry();
        // A layout that needs more than the screen could not be shrunk to it, so the hint is
        // checked apart from the actual frame.
        QVERIFY(window->minimumSizeHint().width() <= area.width());
        QVERIFY(window->minimumSizeHint().height() <= area.height());
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
        const QRect inside = globalRect(window.get());

        auto* list = test::control<ItemListView>(window, "_RzListView");
        // The rows may arrive after the window is shown, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 60, 10000);
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(inside.contains(globalRect(list->verticalScrollBar())));

        for (const char* name : {"_chkClearLink", "_chkDescLocal", "_PagePrice"}) {
            auto* box = test::control<QCheckBox>(window, name);
            QVERIFY2(box->isVisible() && inside.contains(globalRect(box)), name);
        }

        // Whatever the toolbar cannot show is behind its overflow button; opened, it shows it all.
        auto* bar = test::control<QToolBar>(window, "_ObjectToolbar");
        // Qt's own object name for the overflow button; its visibility tells whether the toolbar
        // had to leave something out.
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more != nullptr);
        std::vector<QWidget*> items;
        for (QAction* action : bar->actions()) {
            if (!action->isSeparator()) {
                items.push_back(bar->widgetForAction(action));
            }
        }
        // Adding or removing a toolbar item means changing this count.
        QCOMPARE(items.size(), std::size_t{8});
        for (QWidget* item : items) {
            const bool shown = item->isVisible() && inside.contains(globalRect(item));
            QVERIFY2(shown || more->isVisible(), qPrintable(item->objectName()));
        }
        if (more->isVisible()) {
            QVERIFY(inside.contains(globalRect(more)));
            more->click();
            for (QWidget* item : items) {
                // The opened toolbar may lay itself out over several event loop passes, so each
                // item is waited for before its place is checked.
                QTRY_VERIFY2(item->isVisible(), qPrintable(item->objectName()));
                QVERIFY2(globalRect(bar).contains(globalRect(item)) && inside.contains(globalRect(item)),
                         qPrintable(item->objectName()));
            }
        }
    }

    // The rules dialog opened from the menu keeps 确定/取消 on the screen; its fields scroll.
    void rulesDialogButtonsStayOnScreen_data() { addScreenRows(); }
    void rulesDialogButtonsStayOnScreen() {
        QScreen* screen = screenOfRow();
        auto window = shownWindow(screen);
        QVERIFY(window != nullptr);
        const QRect area = screen->availableGeometry();
        QRect dialogFrame;
        std::vector<QRect> buttons;
        // Queued before the trigger below, which blocks while the modal dialog is open; the lambda
        // runs inside the dialog's event loop. It only records rectangles, because a failing
        // QVERIFY would leave just the lambda and not the test.
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) {
                return;
            }
            dialogFrame = dialog->frameGeometry();
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                if (button->isVisible()) {
                    buttons.push_back(globalRect(button));
                }
            }
            // Ends the modal loop, so that trigger returns and the recorded values can be checked.
            dialog->close();
        });
        test::control<QAction>(window, "_MenuListingRules")->trigger();
        // Also catches the case that no modal dialog was open, since the list is then still empty.
        QCOMPARE(buttons.size(), std::size_t{2});
        QVERIFY(area.contains(dialogFrame));
        for (const QRect& button : buttons) {
            QVERIFY(area.contains(button));
        }
    }
};

// Written out instead of QTEST_MAIN because the platform and its screen file must be set before
// QApplication is constructed. The folder is declared first and so outlives the application.
int main(int argc, char** argv) {
    test::TempDir dir;
    const std::filesystem::path config = dir.path() / "screens.json";
    QFile file(QString::fromStdString(config.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(kScreens) < 0) {
        return 2;
    }
    // Closing flushes the text to disk before the platform plugin reads it.
    file.close();
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
    QApplication application(argc, argv);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "small_screen_qtest.moc"
