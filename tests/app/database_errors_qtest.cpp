// A database that another connection holds locked past the busy time-out: the window's commands
// and its start-up sequence report it in the "错误" box and the window goes on, with the check
// marks and settings the user had.

#include "acquire/address_entry.h"
#include "app/main_window.h"
#include "base/prompt_dialog.h"
#include "items/group_store.h"
#include "items/item_list_model.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace quorlin;
using namespace quorlin::app;

class DatabaseErrorsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> m_dir;
    Database m_db;
    ScriptedPrompts m_prompts;
    std::unique_ptr<PromptsOverride> m_override;

    std::unique_ptr<MainWindow> makeWindow() {
        ProgramContext context;
        context.database = &m_db;
        context.programDir = m_dir->path() / "program";
        context.dataFolder = m_dir->path() / "data";
        return std::make_unique<MainWindow>(context);
    }

    // A second, real connection that holds the write lock until it ends (readers go on).
    Database holdLock() const {
        Database other = openProgramDatabase(m_dir->path() / "data", "test-password");
        other.exec("BEGIN EXCLUSIVE");
        return other;
    }

    bool errorShownSince(std::size_t from) const {
        const auto& calls = m_prompts.calls();
        for (std::size_t i = from; i < calls.size(); ++i) {
            if (calls[i].caption == QStringLiteral("错误") &&
                calls[i].text.startsWith(QStringLiteral("数据库错误: "))) {
                return true;
            }
        }
        return false;
    }

    ItemListModel* model(MainWindow& window) const {
        return qobject_cast<ItemListModel*>(window.ui().itemTable->model());
    }

  private slots:
    void init() {
        m_dir = std::make_unique<test::TempDir>();
        std::filesystem::create_directories(m_dir->path() / "home");
        std::filesystem::create_directories(m_dir->path() / "program");
        qputenv("HOME", QByteArray::fromStdString((m_dir->path() / "home").string()));
        m_db = openProgramDatabase(m_dir->path() / "data", "test-password");
        QVERIFY(createGroup(m_db, "店铺").changed);
        addOfferLines(m_db, findGroupId(m_db, "店铺").value_or(0),
                      {"http://detail.1688.com/offer/1.html", "http://detail.1688.com/offer/2.html",
                       "http://detail.1688.com/offer/3.html"});
        // The list shows the checked groups; the filter stores its restored marks at start-up,
        // a write that a held lock refuses.
        writeParameter(m_db, ParamKey::CheckedGroups, "店铺");
        m_prompts.clear();
        m_override = std::make_unique<PromptsOverride>(m_prompts);
    }

    void cleanup() {
        m_override.reset();
        m_db = Database();
        m_dir.reset();
    }

    void startupSequenceReportsALockedDatabaseAndGoesOn() {
        auto window = makeWindow();
        Database other = holdLock();
        window->show(); // the start-up sequence runs 500 ms later
        QTRY_VERIFY_WITH_TIMEOUT(errorShownSince(0), 30000);
        QVERIFY(window->isVisible());
        other.exec("ROLLBACK");
    }

    void refreshAndNewGroupReportALockedDatabaseAndKeepTheMarks() {
        auto window = makeWindow();
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(model(*window)->rowCount(), 3, 10000);
        model(*window)->setRowChecked(0, true);
        model(*window)->setRowChecked(2, true);

        Database other = holdLock();
        std::size_t mark = m_prompts.calls().size();
        QTest::mouseClick(window->ui().refreshButton, Qt::LeftButton);
        QVERIFY(errorShownSince(mark));
        QCOMPARE(model(*window)->rowCount(), 3);
        QCOMPARE(model(*window)->checkedCount(), 2);

        auto* groups = window->findChild<QMenu*>(QStringLiteral("_PopupMenuGroup"));
        QVERIFY(groups != nullptr);
        mark = m_prompts.calls().size();
        m_prompts.answerText(QStringLiteral("新组"));
        groups->actions().at(0)->trigger();
        QVERIFY(errorShownSince(mark));
        QVERIFY(window->isVisible());

        // Once the other program is done, the same commands work and the marks were kept.
        other.exec("ROLLBACK");
        QTest::mouseClick(window->ui().refreshButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model(*window)->rowCount(), 3, 10000);
        QCOMPARE(model(*window)->checkedCount(), 2);
        m_prompts.answerText(QStringLiteral("新组"));
        groups->actions().at(0)->trigger();
        QVERIFY(findGroupId(m_db, "新组").has_value());
    }
};

QTEST_MAIN(DatabaseErrorsTest)
#include "database_errors_qtest.moc"
