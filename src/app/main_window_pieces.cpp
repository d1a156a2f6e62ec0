// Steps of the main window that belong to other parts of the program. Each part fills in its
// step here when it lands; until then the step does nothing and the controls it would serve
// stay disabled (see disableUnwired in main_window_layout.cpp).

#include "acquire/add_address_dialog.h"
#include "app/main_window.h"
#include "base/diagnostic_box_widget.h"
#include "catalog/catalog_commands_widget.h"
#include "items/group_filter_widget.h"
#include "items/item_list_view.h"
#include "store/command_guard_widget.h"
#include "store/startup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace quorlin::app {

namespace {

// The category commands (download, count, mapping window, quota pane), created with the window's
// first category step and wired to their menu items, button and pane.
CatalogCommands* catalogCommands(TfrmFromDownload* window) {
    if (auto* existing = window->findChild<CatalogCommands*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    const MainWindowUi& ui = window->ui();
    CatalogCommandsContext context;
    context.window = window;
    context.database = &window->database();
    context.serviceApp = &window->serviceApp();
    context.busyPanel = window->ProgressPanel();
    context.cancel = window->CancelRequested();
    context.diagnostics = window->debugBox();
    // The category download and the mapping import store on their own connection: a
    // transaction belongs to a connection, and the window's writes must not fall into theirs.
    context.openDatabase = [dir = window->context().programDir] {
        return std::move(openDatabaseForProgram(dir).database);
    };
    context.itemCats = ui._ItemCats;
    context.flowPane = ui._PanelFlow;
    auto* commands = new CatalogCommands(context, window);
    QObject::connect(ui.menuDownloadItemcats, &QAction::triggered, commands,
                     guarded(window, [commands] { commands->D01Click(); }));
    QObject::connect(ui.menuCountItemcats, &QAction::triggered, commands,
                     guarded(window, [commands] { commands->N20Click(); }));
    QObject::connect(ui.RzToolButton6, &QToolButton::clicked, commands,
                     guarded(window, [commands] { commands->RzToolButton6Click(); }));
    QObject::connect(ui._PanelFlow, &ClickablePane::clicked, commands,
                     guarded(window, [commands] { commands->flowPaneClicked(); }));
    QObject::connect(window, &TfrmFromDownload::programEnded, commands, &CatalogCommands::stopWork);
    for (QAction* action : {ui.menuDownloadItemcats, ui.menuCountItemcats}) {
        action->setEnabled(true);
    }
    ui.RzToolButton6->setEnabled(true);
    return commands;
}

// The item list, the group filter and their commands, wired with the window's first list step.
// Check marks are stored before every reload (reload() runs AutoSaveStatus first).
ItemListView* itemList(TfrmFromDownload* window) {
    const MainWindowUi& ui = window->ui();
    auto* list = static_cast<ItemListView*>(ui._RzListView);
    if (list->property("wired").toBool()) {
        return list;
    }
    list->setProperty("wired", true);
    auto* groups = static_cast<GroupFilterWidget*>(ui._Group);
    list->setDatabase(&window->database());
    list->setBusyPanel(window->ProgressPanel(), ui._PanelMain);
    list->setFilterSource([groups, ui] {
        return ItemFilter{groups->checkedNames(), ui._Keyword->text().toStdString(),
                          itemStatusFilterFromText(ui.cmbStatus->currentText().toStdString())};
    });
    groups->setDatabase(&window->database());
    QObject::connect(list, &ItemListView::totalsChanged, ui._StatusTotals, &QLabel::setText);
    QObject::connect(groups, &GroupFilterWidget::rowsDeleted, list, &ItemListView::reload);
    const auto refresh = [window, list] {
        if (!window->isBusy()) {
            guardCommand(window, [list] { list->reload(); });
        }
    };
    QObject::connect(ui._Refresh, &QPushButton::clicked, list, refresh);
    QObject::connect(ui._Keyword, &QLineEdit::returnPressed, list, refresh);
    QObject::connect(ui._Select, &QCheckBox::clicked, list, [window, list](bool checked) {
        if (!window->isBusy()) {
            guardCommand(window, [list, checked] { list->checkAllFromBox(checked); });
        }
    });
    QObject::connect(ui._SearchURL, &QToolButton::clicked, list, [window, list, groups] {
        if (window->isBusy()) {
            return;
        }
        guardCommand(window, [window, list, groups] {
            auto* dialog = window->findChild<TfrmFormAddURL*>();
            if (!dialog) {
                dialog = new TfrmFormAddURL(window->database(), window);
            }
            if (dialog->openForGroups(groups->checkedNames()) == QDialog::Accepted) {
                list->reload();
            }
        });
    });
    for (QWidget* w : std::initializer_list<QWidget*>{ui._SearchURL, ui._Select, ui.RzToolButton2, ui._Group,
                                                      ui.cmbStatus, ui._Keyword, ui._Refresh}) {
        w->setEnabled(true);
    }
    return list;
}

} // namespace

// Fills _ItemCats with the top-level Taobao categories and selects key 502's entry (data
// service part). Runs at the end of the window's creation.
void TfrmFromDownload::GetItemcats() {
    catalogCommands(this)->GetItemcats();
}

// Start-up sequence, 500 ms after the window is first shown, in this order.
void TfrmFromDownload::GetGroupList() {
    itemList(this);
    static_cast<GroupFilterWidget*>(m_ui._Group)->GetGroupList();
}
void TfrmFromDownload::GetTotal() {
    m_ui._StatusTotals->setText(itemList(this)->totalsText());
}
void TfrmFromDownload::RefreshData() {
    ItemListView* list = itemList(this);
    list->AutoSaveStatus();
    list->RefreshData(ItemFilter{static_cast<GroupFilterWidget*>(m_ui._Group)->checkedNames(),
                                 m_ui._Keyword->text().toStdString(),
                                 itemStatusFilterFromText(m_ui.cmbStatus->currentText().toStdString())});
}
// The monthly quota in _PanelFlow, read off the UI thread (also after each offer reply).
void TfrmFromDownload::GetFlow() {
    catalogCommands(this)->GetFlow();
}

// Closing: stores the item list's check marks (item list part), after keys 500 to 502.
void TfrmFromDownload::AutoSaveStatus() {
    itemList(this)->AutoSaveStatus();
}

} // namespace quorlin::app
