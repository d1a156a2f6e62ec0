// Steps of the main window that belong to other parts of the program. Each part fills in its
// step here when it lands; until then the step does nothing and the controls it would serve
// stay disabled (see disableUnwired in main_window_layout.cpp).

#include "acquire/ui/add_address_dialog.h"
#include "app/main_window.h"
#include "base/text_files.h"
#include "base/ui/diagnostic_box.h"
#include "catalog/ui/catalog_commands.h"
#include "items/ui/group_filter_widget.h"
#include "items/ui/item_list_view.h"
#include "store/startup.h"
#include "store/ui/command_guard.h"
#include "store/writer_lock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace quorlin::app {

void requireStillWriter(const ProgramContext& context) {
    if (context.stillWriter && !context.stillWriter()) {
        throw std::runtime_error(std::string(kFolderInUseText) + utf8FromPath(context.dataFolder));
    }
}

namespace {

// The category commands (download, count, mapping window, quota pane), created with the window's
// first category step and wired to their menu items, button and pane.
CatalogCommands* catalogCommands(MainWindow* window) {
    if (auto* existing = window->findChild<CatalogCommands*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    const MainWindowUi& ui = window->ui();
    CatalogCommandsContext context;
    context.window = window;
    context.database = &window->database();
    context.serviceApp = &window->serviceApp();
    context.busyPanel = window->progressPanel();
    context.cancel = window->cancelFlag();
    context.diagnostics = window->debugBox();
    // The category download and the mapping import store on their own connection: a
    // transaction belongs to a connection, and the window's writes must not fall into theirs.
    context.openDatabase = [window] {
        requireStillWriter(window->context());
        return std::move(openDatabaseForProgram(window->context().programDir).database);
    };
    context.itemCats = ui.topCategories;
    context.flowPane = ui.flowPane;
    auto* commands = new CatalogCommands(context, window);
    QObject::connect(ui.menuDownloadItemcats, &QAction::triggered, commands,
                     guarded(window, [commands] { commands->downloadCategoryTree(); }));
    QObject::connect(ui.menuCountItemcats, &QAction::triggered, commands,
                     guarded(window, [commands] { commands->countStoredCategories(); }));
    QObject::connect(ui.mappingButton, &QToolButton::clicked, commands,
                     guarded(window, [commands] { commands->openMappingWindow(); }));
    QObject::connect(ui.flowPane, &ClickablePane::clicked, commands,
                     guarded(window, [commands] { commands->flowPaneClicked(); }));
    QObject::connect(window, &MainWindow::programEnded, commands, &CatalogCommands::stopWork);
    for (QAction* action : {ui.menuDownloadItemcats, ui.menuCountItemcats}) {
        action->setEnabled(true);
    }
    ui.mappingButton->setEnabled(true);
    return commands;
}

// The item list, the group filter and their commands, wired with the window's first list step.
// Check marks are stored before every reload (reload() runs saveCheckMarks first).
ItemListView* itemList(MainWindow* window) {
    const MainWindowUi& ui = window->ui();
    auto* list = static_cast<ItemListView*>(ui.itemTable);
    if (list->property("wired").toBool()) {
        return list;
    }
    list->setProperty("wired", true);
    auto* groups = static_cast<GroupFilterWidget*>(ui.groupFilter);
    list->setDatabase(&window->database());
    list->setBusyPanel(window->progressPanel(), ui.mainPanel);
    list->setFilterSource([groups, ui] {
        return ItemFilter{groups->checkedNames(), ui.keyword->text().toStdString(),
                          itemStatusFilterFromText(ui.cmbStatus->currentText().toStdString())};
    });
    groups->setDatabase(&window->database());
    QObject::connect(list, &ItemListView::totalsChanged, ui.statusTotals, &QLabel::setText);
    QObject::connect(groups, &GroupFilterWidget::rowsDeleted, list, &ItemListView::reload);
    const auto refresh = [window, list] {
        if (!window->isBusy()) {
            guardCommand(window, [list] { list->reload(); });
        }
    };
    QObject::connect(ui.refreshButton, &QPushButton::clicked, list, refresh);
    QObject::connect(ui.keyword, &QLineEdit::returnPressed, list, refresh);
    QObject::connect(ui.selectAllBox, &QCheckBox::clicked, list, [window, list](bool checked) {
        if (!window->isBusy()) {
            guardCommand(window, [list, checked] { list->checkAllFromBox(checked); });
        }
    });
    QObject::connect(ui.addAddressButton, &QToolButton::clicked, list, [window, list, groups] {
        if (window->isBusy()) {
            return;
        }
        guardCommand(window, [window, list, groups] {
            auto* dialog = window->findChild<AddAddressDialog*>();
            if (!dialog) {
                dialog = new AddAddressDialog(window->database(), window);
            }
            if (dialog->openForGroups(groups->checkedNames()) == QDialog::Accepted) {
                list->reload();
            }
        });
    });
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.addAddressButton, ui.selectAllBox, ui.groupsButton,
                                         ui.groupFilter, ui.cmbStatus, ui.keyword, ui.refreshButton}) {
        w->setEnabled(true);
    }
    return list;
}

} // namespace

// Fills the category choice with the top-level Taobao categories and selects key 502's entry (data
// service part). Runs at the end of the window's creation.
void MainWindow::loadTopCategories() {
    catalogCommands(this)->loadTopCategories();
}

// Start-up sequence, 500 ms after the window is first shown, in this order.
void MainWindow::loadGroups() {
    itemList(this);
    static_cast<GroupFilterWidget*>(m_ui.groupFilter)->loadGroups();
}
void MainWindow::countRows() {
    m_ui.statusTotals->setText(itemList(this)->totalsText());
}
void MainWindow::refreshRows() {
    ItemListView* list = itemList(this);
    list->saveCheckMarks();
    list->refreshRows(ItemFilter{static_cast<GroupFilterWidget*>(m_ui.groupFilter)->checkedNames(),
                                 m_ui.keyword->text().toStdString(),
                                 itemStatusFilterFromText(m_ui.cmbStatus->currentText().toStdString())});
}
// The monthly quota in the quota pane, read off the UI thread (also after each offer reply).
void MainWindow::readQuota() {
    catalogCommands(this)->readQuota();
}

// Closing: stores the item list's check marks (item list part), after keys 500 to 502.
void MainWindow::saveCheckMarks() {
    itemList(this)->saveCheckMarks();
}

} // namespace quorlin::app
