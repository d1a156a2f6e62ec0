// The main window's parts that serve its list, its category choice and its download run: how
// each is built from the window's controls, and the window's steps that call on them.

#include "acquire/download_run.h"
#include "acquire/ui/add_address_dialog.h"
#include "acquire/ui/download_run_controller.h"
#include "acquire/ui/watch_command.h"
#include "app/app_info.h"
#include "app/data_backup_command.h"
#include "app/main_window.h"
#include "app/package_view_command.h"
#include "app/small_commands.h"
#include "app/tray_and_tips.h"
#include "base/text_files.h"
#include "base/text_utils.h"
#include "base/ui/busy_panel.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "catalog/ui/catalog_commands.h"
#include "items/ui/group_filter_widget.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/startup.h"
#include "store/ui/command_guard.h"
#include "store/writer_lock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <utility>

namespace quorlin::app {

namespace {

// A 100,000-row filter takes about 0.3 s: typing goes on undisturbed until a pause this long.
constexpr int kSearchPause = 300;
const QString kStopRunQuestion = QStringLiteral("正在下载,是否停止下载并退出?");

} // namespace

void requireStillWriter(const ProgramContext& context) {
    if (context.stillWriter && !context.stillWriter()) {
        throw std::runtime_error(kNoLongerWriterText);
    }
}

Database MainWindow::openWorkerDatabase() const {
    requireStillWriter(m_context);
    Database db = std::move(openDatabaseForProgram(m_context.programDir).database);
    // A category download or an import stores nothing once another program took the folder.
    if (m_context.stillWriter) {
        db.refuseCommitsUnless(m_context.stillWriter, kNoLongerWriterText);
    }
    return db;
}

// The category commands (download, count, mapping window, quota pane) on their menu items,
// button and pane.
void MainWindow::buildCatalogCommands() {
    CatalogCommandsContext context;
    context.window = this;
    context.database = m_context.database;
    context.serviceApp = &m_serviceApp;
    context.busyPanel = m_ui.progressPanel;
    context.cancel = m_cancel;
    context.diagnostics = m_ui.debugBox;
    // The category download and the mapping import store on their own connection: a
    // transaction belongs to a connection, and the window's writes must not fall into theirs.
    context.openDatabase = [this] { return openWorkerDatabase(); };
    context.itemCats = m_ui.topCategories;
    context.flowPane = m_ui.flowPane;
    auto* commands = new CatalogCommands(context, this);
    m_catalog = commands;
    connect(m_ui.menuDownloadItemcats, &QAction::triggered, commands,
            guarded(this, [commands] { commands->downloadCategoryTree(); }));
    connect(m_ui.menuCountItemcats, &QAction::triggered, commands,
            guarded(this, [commands] { commands->countStoredCategories(); }));
    connect(m_ui.mappingButton, &QToolButton::clicked, commands,
            guarded(this, [commands] { commands->openMappingWindow(); }));
    connect(m_ui.flowPane, &ClickablePane::clicked, commands,
            guarded(this, [commands] { commands->flowPaneClicked(); }));
    connect(this, &MainWindow::programEnded, commands, &CatalogCommands::stopWork);
}

// 工具 → 复查已下载宝贝 and 勾选有变动的宝贝.
void MainWindow::buildWatchCommand() {
    WatchCommandContext context;
    context.window = this;
    context.database = m_context.database;
    context.serviceApp = &m_serviceApp;
    context.busyPanel = m_ui.progressPanel;
    context.cancel = m_cancel;
    context.diagnostics = m_ui.debugBox;
    context.list = m_ui.itemTable;
    context.checkedGroups = [this] { return m_ui.groupFilter->checkedNames(); };
    // Each row's mark is stored on the worker's own connection.
    context.openDatabase = [this] { return openWorkerDatabase(); };
    context.stillWriter = m_context.stillWriter;
    context.flowShown = [this](const FlowState& flow) { m_catalog->takeFlow(flow); };
    context.unitsSpent = [this] { refreshQuota(); };
    auto* watch = new WatchCommand(std::move(context), this);
    connect(m_ui.menuWatchOffers, &QAction::triggered, watch, guarded(this, [watch] { watch->start(); }));
    connect(m_ui.menuCheckChanged, &QAction::triggered, watch,
            guarded(this, [watch] { watch->checkChangedRows(); }));
    connect(this, &MainWindow::programEnded, watch, &WatchCommand::stopWork);
    connect(watch, &WatchCommand::finished, m_backups, &DataBackupCommand::backUpInBackground);
}

ItemFilter MainWindow::itemFilter() const {
    return ItemFilter{m_ui.groupFilter->checkedNames(), m_ui.keyword->text().toStdString(),
                      itemStatusFilterFromText(m_ui.cmbStatus->currentText().toStdString())};
}

// The item list, the group filter, the add-address dialog and their commands. Check marks are
// stored before every reload (reload() runs saveCheckMarks first).
void MainWindow::connectItemList() {
    ItemListView* list = m_ui.itemTable;
    GroupFilterWidget* groups = m_ui.groupFilter;
    list->setDatabase(m_context.database);
    list->setBusyPanel(m_ui.progressPanel, m_ui.mainPanel);
    // The list shows the window's panel over itself while it loads; the window's own busy periods
    // (a run, the category download) show it centred on the window again.
    connect(list, &ItemListView::loadFinished, this, &MainWindow::placeBusyPanel);
    list->setFilterSource([this] { return itemFilter(); });
    groups->setDatabase(m_context.database);
    m_addAddress = new AddAddressDialog(*m_context.database, this);
    connect(list, &ItemListView::totalsChanged, m_ui.statusTotals, &QLabel::setText);
    connect(list, &ItemListView::marksChanged, m_ui.statusMarks, &QLabel::setText);
    m_ui.statusMarks->setText(list->marksText());
    // What the last watch found among the listed rows, as the rows are loaded and as a watch
    // stores its remarks.
    const auto showWatch = [this, list] {
        const ItemListModel::WatchCounts counts = list->itemModel()->watchCounts();
        m_ui.statusWatch->setText(QString::fromStdString(watchCountsText(counts.changed, counts.takenDown)));
    };
    connect(list->itemModel(), &QAbstractItemModel::modelReset, m_ui.statusWatch, showWatch);
    connect(list->itemModel(), &QAbstractItemModel::rowsInserted, m_ui.statusWatch, showWatch);
    connect(list->itemModel(), &QAbstractItemModel::dataChanged, m_ui.statusWatch, showWatch);
    connect(groups, &GroupFilterWidget::rowsDeleted, list, &ItemListView::reload);
    const auto refresh = [this, list] {
        if (!isBusy()) {
            guardCommand(this, [list] { list->reload(); });
        }
    };
    connect(m_ui.refreshButton, &QPushButton::clicked, list, refresh);
    // The keyword filters as it is typed, once the typing pauses; Enter and 搜索 filter at once.
    // On purpose more than filtering on Enter alone: the list loads in steps off this thread, so
    // showing what a word matches costs nothing (docs/differences.md).
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(kSearchPause);
    connect(m_ui.keyword, &QLineEdit::textEdited, typing, qOverload<>(&QTimer::start));
    connect(typing, &QTimer::timeout, list, [typing, list, refresh] {
        if (list->isLoading()) {
            typing->start(); // the text typed meanwhile is filtered once this load is in
            return;
        }
        refresh();
    });
    connect(m_ui.keyword, &QLineEdit::returnPressed, list, [typing, refresh] {
        typing->stop();
        refresh();
    });
    // Ctrl+F goes to the keyword, F5 reloads.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, m_ui.keyword, [this] {
        m_ui.keyword->setFocus(Qt::ShortcutFocusReason);
        m_ui.keyword->selectAll();
    });
    // F5 says that it reloaded, with the time: a list that looks the same afterwards would
    // otherwise leave the key looking dead. The note goes with the next load's totals.
    auto reloadAsked = std::make_shared<bool>(false);
    connect(list, &ItemListView::loadFinished, m_ui.statusTotals, [this, reloadAsked] {
        if (std::exchange(*reloadAsked, false)) {
            m_ui.statusTotals->setText(m_ui.statusTotals->text() + QStringLiteral("  ,  已刷新 ") +
                                       QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
        }
    });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, list,
            [this, list, reloadAsked] {
                if (!isBusy()) {
                    guardCommand(this, [list] { list->reload(); });
                    // A load that failed at once has ended already and said why.
                    *reloadAsked = list->isLoading();
                }
            });
    // The check-all box shows whether all, some or none of the rows are ticked. A click ticks
    // every row from unchecked or partly checked and clears them from checked, which is what the
    // tri-state cycle hands over as `checked`; showing a state emits no click, so nothing loops.
    const auto showMarks = [this, list] {
        const int rows = list->itemModel()->rowCount();
        const int ticked = list->itemModel()->checkedCount();
        m_ui.selectAllBox->setCheckState(ticked == 0      ? Qt::Unchecked
                                         : ticked == rows ? Qt::Checked
                                                          : Qt::PartiallyChecked);
    };
    m_ui.selectAllBox->setTristate(true);
    connect(list, &ItemListView::marksChanged, m_ui.selectAllBox, showMarks);
    connect(m_ui.selectAllBox, &QCheckBox::clicked, list, [this, list, showMarks](bool checked) {
        if (!isBusy()) {
            guardCommand(this, [list, checked] { list->checkAllFromBox(checked); });
        }
        showMarks(); // also when nothing changed (busy, no rows): the box never shows a state of its own
    });
    // The add button, and text dropped or pasted onto the list (the dialog opens with it).
    const auto openAddDialog = [this, list, groups](const QString& lines) {
        if (isBusy()) {
            return;
        }
        guardCommand(this, [this, list, groups, &lines] {
            if (m_addAddress->openForGroups(groups->checkedNames(), lines) == QDialog::Accepted) {
                list->reload();
            }
        });
    };
    connect(m_ui.addAddressButton, &QToolButton::clicked, list, [openAddDialog] { openAddDialog({}); });
    connect(list, &ItemListView::addressesOffered, this, openAddDialog);
}

// Start-up sequence, 500 ms after the window is first shown, in this order.
int MainWindow::listedRows() const {
    return m_ui.itemTable->itemModel()->rowCount();
}

void MainWindow::loadGroups() {
    m_ui.groupFilter->loadGroups();
}
void MainWindow::countRows() {
    m_ui.statusTotals->setText(m_ui.itemTable->totalsText());
}
void MainWindow::refreshRows() {
    m_ui.itemTable->saveCheckMarks();
    m_ui.itemTable->refreshRows(itemFilter());
}

DownloadRunSettings MainWindow::runChoices(PackageKind kind) {
    DownloadRunSettings choices;
    choices.app = m_serviceApp;
    if (m_ui.packageFile->text() != m_shownPackage) {
        setPackageFile(m_ui.packageFile->text().trimmed().toStdString());
    }
    // The field shows the package the run is to write.
    const std::string& package = m_packages[static_cast<std::size_t>(kind)];
    showPackage(package);
    choices.saveFile = trimBlanks(package);
    choices.listing.pagePrice = m_ui.pagePriceBox->isChecked();
    choices.listing.descLocal = m_ui.descLocalBox->isChecked();
    choices.listing.clearLink = m_ui.clearLinkBox->isChecked();
    choices.listing.preferredTopCid = m_ui.topCategories->currentData().toString().toStdString();
    choices.stillWriter = m_context.stillWriter;
    choices.parallelOffers = readParallelOffers(database());
    return choices;
}

// The download run under the start button (the Taobao Assistant package and the Alibaba
// business assistant package): the controls a run disables, its progress in the tray's hint,
// and a close asked for while it goes on.
void MainWindow::buildDownloadRun() {
    DownloadRunContext context;
    context.window = this;
    context.choices = [this](PackageKind kind) { return runChoices(kind); };
    context.packageChosen = [this](PackageKind kind, const std::string& saveFile) {
        m_packages[static_cast<std::size_t>(kind)] = saveFile;
        showPackage(saveFile);
    };
    context.busyPanel = m_ui.progressPanel;
    context.cancel = m_cancel;
    context.diagnostics = m_ui.debugBox;
    context.flowPane = m_ui.flowPane;
    context.model = [this] { return m_ui.itemTable->itemModel(); };
    context.serviceApp = [this] { return m_serviceApp; };
    // The run's own connection to the same database file.
    context.openDatabase = [this] {
        requireStillWriter(m_context);
        return std::move(openDatabaseForProgram(m_context.programDir).database);
    };
    context.openFolder = [this](const QString& folder) {
        m_outputDir = folder;
        showFolder(this, folder);
    };
    context.openPackage = [this](const QString& package) { m_packageView->showPackage(package); };
    context.lastQuota = [this] { return m_catalog->lastRemaining(); };
    context.flowShown = [this](const FlowState& flow) { m_catalog->takeFlow(flow); };
    auto* run = new DownloadRunController(std::move(context), this);
    m_run = run;
    connect(m_ui.startTaobao, &QAction::triggered, run, [run] { run->startRun(PackageKind::Taobao); });
    connect(m_ui.startAlibaba, &QAction::triggered, run, [run] { run->startRun(PackageKind::Alibaba); });
    connect(this, &MainWindow::programEnded, run, &DownloadRunController::stopRun);
    connect(run, &DownloadRunController::runStarted, this, &MainWindow::disableDuringRun);
    connect(run, &DownloadRunController::progressChanged, this,
            [this](const QString& line) { m_tray->setHint(line); });
    connect(run, &DownloadRunController::runFinished, this, [this] {
        enableAfterRun();
        m_tray->setHint(trayHint(m_appVersion));
        if (m_run->lastWritten() > 0) {
            m_backups->backUpInBackground();
        }
        if (m_closeAfterRun) {
            // The run stopped for a close: the close goes on once this report has unwound.
            QTimer::singleShot(0, this, &QWidget::close);
        }
    });
}

void MainWindow::disableDuringRun() {
    enableAfterRun();
    // The commands that would start other work on the list, the package or the service; the run
    // would ignore them or be disturbed by them.
    const std::initializer_list<QObject*> controls = {
        m_ui.addAddressButton,      m_ui.packageFile,          m_ui.packageFileButton,
        m_ui.startButton,           m_ui.startTaobao,          m_ui.startAlibaba,
        m_ui.updateButton,          m_ui.menuOnlineUpdate,     m_ui.menuServiceSettings,
        m_ui.menuResetSaveLocation, m_ui.menuDownloadItemcats, m_ui.mappingButton};
    for (QObject* control : controls) {
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            m_disabledDuringRun.push_back({widget, widget->isEnabled()});
            widget->setEnabled(false);
        } else if (auto* action = qobject_cast<QAction*>(control)) {
            m_disabledDuringRun.push_back({action, action->isEnabled()});
            action->setEnabled(false);
        }
    }
}

void MainWindow::enableAfterRun() {
    for (const DisabledDuringRun& entry : m_disabledDuringRun) {
        if (auto* widget = qobject_cast<QWidget*>(entry.control.data())) {
            widget->setEnabled(entry.wasEnabled);
        } else if (auto* action = qobject_cast<QAction*>(entry.control.data())) {
            action->setEnabled(entry.wasEnabled);
        }
    }
    m_disabledDuringRun.clear();
    // Disabled through the run, 开始下载 missed the pointer leaving it and would stay raised as if
    // the pointer were still on it.
    QToolButton* start = m_ui.startButton;
    start->setAttribute(Qt::WA_UnderMouse, start->rect().contains(start->mapFromGlobal(QCursor::pos())));
    start->update();
}

bool MainWindow::closeDuringRun() {
    if (m_run == nullptr || !m_run->running()) {
        return true;
    }
    if (m_closeAfterRun) {
        return false; // already stopping; the close follows the run's end
    }
    if (!prompts().question(this, QStringLiteral("提示"), kStopRunQuestion, PromptIcon::Question)) {
        return false;
    }
    m_closeAfterRun = true;
    // The offer in hand is written or dropped whole; the window stays responsive meanwhile.
    m_run->cancelRun(true);
    return false;
}

} // namespace quorlin::app
