// A database that another connection holds locked past the busy time-out: the window's commands
// and its start-up sequence report it in the "错误" box and the window goes on, with the check
// marks and settings the user had. Every command says it the same way, "数据库错误: " and the
// database's reason, and a dialog whose save failed stays open with what was typed.

#include "acquire/address_entry.h"
#include "acquire/ui/add_address_dialog.h"
#include "app/listing_rules_dialog.h"
#include "app/main_window.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/category_mapping.h"
#include "catalog/ui/catalog_commands.h"
#include "catalog/ui/mapping_edit_dialog.h"
#include "catalog/ui/mapping_list_window.h"
#include "convert/listing_rules_store.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "items/ui/item_list_model.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/window_controls.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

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
        return qobject_cast<ItemListModel*>(test::control<QTableView>(window, "_RzListView")->model());
    }

    // The commands that write, each run once while another connection holds the write lock.
    enum class LockedCommand {
        CategoryDownload,
        RulesConfirm,
        MappingAdd,
        MappingDelete,
        ResetSaveLocation,
        AddAddresses,
    };

    // What the user saw: the last message, and whether the window that took the input is still
    // open with it.
    struct Seen {
        PromptCall shown;
        bool keptOpen = true;
        QString kept;
    };

    template <class Dialog, class Act> static void inNextModal(Seen& seen, Act act) {
        QTimer::singleShot(0, [&seen, act] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                seen.keptOpen = false;
                return;
            }
            act(*dialog);
            // Whatever the save did, the dialog ends here, so that exec() returns.
            dialog->reject();
        });
    }

    Seen runLocked(LockedCommand command, MainWindow& mainWindow, AddAddressDialog& addDialog) {
        Seen seen;
        const std::size_t mark = m_prompts.calls().size();
        switch (command) {
        case LockedCommand::CategoryDownload: {
            test::ServiceProcess service;
            service.start();
            const ServiceConnection app = test::demoConnection(service.host());
            QWidget window;
            auto* busy = new BusyPanel(std::make_shared<CancelFlag>(), &window);
            auto* combo = new QComboBox(&window);
            auto* pane = new QLabel(&window);
            CatalogCommands commands({&window, &m_db, &app, busy, busy->cancelFlag(), nullptr, combo, pane});
            QSignalSpy done(&commands, &CatalogCommands::downloadFinished);
            m_prompts.answerYes();
            commands.downloadCategoryTree();
            if (!done.wait(30000)) {
                seen.keptOpen = false;
            }
            break;
        }
        case LockedCommand::RulesConfirm: {
            inNextModal<ListingRulesDialog>(seen, [&seen](ListingRulesDialog& dialog) {
                dialog.field("price.addend")->setText(QStringLiteral("3"));
                dialog.accept();
                seen.keptOpen = dialog.isVisible();
                seen.kept = dialog.field("price.addend")->text();
            });
            test::control<QAction>(mainWindow, "_MenuListingRules")->trigger();
            break;
        }
        case LockedCommand::MappingAdd: {
            MappingListWindow window(m_db);
            window.show();
            m_prompts.answerYes(); // no category tree: the name is kept when the user insists
            inNextModal<MappingEditDialog>(seen, [&seen](MappingEditDialog& dialog) {
                dialog.fromValue01()->setText(QStringLiteral("连衣裙"));
                dialog.toValue()->setText(QStringLiteral("女装/连衣裙"));
                dialog.confirmClicked();
                seen.keptOpen = dialog.isVisible();
                seen.kept = dialog.fromValue01()->text() + QLatin1Char('|') + dialog.toValue()->text();
            });
            window.addClicked();
            break;
        }
        case LockedCommand::MappingDelete: {
            MappingListWindow window(m_db);
            window.show();
            window.list()->selectAll();
            m_prompts.answerYes();
            window.deleteClicked();
            seen.keptOpen = window.isVisible();
            seen.kept = window.list()->topLevelItem(0)->text(0);
            break;
        }
        case LockedCommand::ResetSaveLocation: {
            m_prompts.answerYes();
            test::control<QAction>(mainWindow, "_MenuResetSaveLocation")->trigger();
            break;
        }
        case LockedCommand::AddAddresses: {
            addDialog.setTargetGroup(findGroupId(m_db, "店铺").value_or(0));
            addDialog.show();
            addDialog.m_addresses->setPlainText(QStringLiteral("http://detail.1688.com/offer/9.html"));
            m_prompts.answerYes();
            addDialog.addAddresses();
            seen.keptOpen = addDialog.isVisible();
            seen.kept = addDialog.m_addresses->toPlainText();
            break;
        }
        }
        if (m_prompts.calls().size() > mark) {
            seen.shown = m_prompts.calls().back();
        }
        return seen;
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

    void writesUnderAHeldLockSayDatabaseErrorAndKeepTheInput_data() {
        QTest::addColumn<LockedCommand>("command");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("kept"); // what the user typed, still on screen; empty: nothing typed
        QTest::newRow("类目下载") << LockedCommand::CategoryDownload << u"提示"_qs << QString();
        QTest::newRow("价格与标题规则 确定") << LockedCommand::RulesConfirm << u"错误"_qs << u"3"_qs;
        QTest::newRow("映射 添加项") << LockedCommand::MappingAdd << u"提示"_qs << u"连衣裙|女装/连衣裙"_qs;
        QTest::newRow("映射 删除项") << LockedCommand::MappingDelete << u"提示"_qs << u"T恤"_qs;
        QTest::newRow("重置默认存放位置") << LockedCommand::ResetSaveLocation << u"错误"_qs << QString();
        QTest::newRow("添加至下载源")
            << LockedCommand::AddAddresses << u"提示"_qs << u"http://detail.1688.com/offer/9.html"_qs;
    }

    void writesUnderAHeldLockSayDatabaseErrorAndKeepTheInput() {
        QFETCH(LockedCommand, command);
        QFETCH(QString, caption);
        QFETCH(QString, kept);
        QVERIFY(saveMapping(m_db, 0, "T恤", "", "女装/T恤").status == MappingSaveResult::Status::Saved);
        // The lock is held for the whole command; the window's wait for it only slows the test.
        sqlite3_busy_timeout(m_db.handle(), 100);

        // The window and the add dialog store their missing setting rows when they are made:
        // they were made before the lock, as on any later use.
        auto window = makeWindow();
        AddAddressDialog addDialog(m_db);
        Database other = holdLock();
        const Seen seen = runLocked(command, *window, addDialog);
        other.exec("ROLLBACK");

        QCOMPARE(seen.shown.caption, caption);
        QCOMPARE(seen.shown.text, u"数据库错误: database is locked"_qs);
        QVERIFY(seen.shown.icon == PromptIcon::Error);
        QVERIFY(seen.keptOpen);
        QCOMPARE(seen.kept, kept);
        // Nothing was half-written.
        QCOMPARE(listMappings(m_db).size(), size_t(1));
        QCOMPARE(listingRuleText(readListingRules(m_db).rules, "price.addend"), std::string());
        QCOMPARE(countRows(m_db), std::int64_t(3));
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
        QTest::mouseClick(test::control<QPushButton>(window, "_Refresh"), Qt::LeftButton);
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
        QTest::mouseClick(test::control<QPushButton>(window, "_Refresh"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model(*window)->rowCount(), 3, 10000);
        QCOMPARE(model(*window)->checkedCount(), 2);
        m_prompts.answerText(QStringLiteral("新组"));
        groups->actions().at(0)->trigger();
        QVERIFY(findGroupId(m_db, "新组").has_value());
    }
};

QTEST_MAIN(DatabaseErrorsTest)
#include "database_errors_qtest.moc"
