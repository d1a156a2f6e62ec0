// Steps of the main window that belong to other parts of the program. Each part fills in its
// step here when it lands; until then the step does nothing and the controls it would serve
// stay disabled (see disableUnwired in main_window_layout.cpp).

#include "app/main_window.h"
#include "base/diagnostic_box_widget.h"
#include "catalog/catalog_commands_widget.h"

#include <QAction>
#include <QComboBox>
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
    context.itemCats = ui._ItemCats;
    context.flowPane = ui._PanelFlow;
    auto* commands = new CatalogCommands(context, window);
    QObject::connect(ui.menuDownloadItemcats, &QAction::triggered, commands, &CatalogCommands::D01Click);
    QObject::connect(ui.menuCountItemcats, &QAction::triggered, commands, &CatalogCommands::N20Click);
    QObject::connect(ui.RzToolButton6, &QToolButton::clicked, commands, &CatalogCommands::RzToolButton6Click);
    QObject::connect(ui._PanelFlow, &ClickablePane::clicked, commands, &CatalogCommands::flowPaneClicked);
    QObject::connect(window, &TfrmFromDownload::programEnded, commands, &CatalogCommands::stopWork);
    for (QAction* action : {ui.menuDownloadItemcats, ui.menuCountItemcats}) {
        action->setEnabled(true);
    }
    ui.RzToolButton6->setEnabled(true);
    return commands;
}

} // namespace

// Fills _ItemCats with the top-level Taobao categories and selects key 502's entry (data
// service part). Runs at the end of the window's creation.
void TfrmFromDownload::GetItemcats() {
    catalogCommands(this)->GetItemcats();
}

// Start-up sequence, 500 ms after the window is first shown, in this order.
void TfrmFromDownload::GetGroupList() {} // the group filter and its check marks (groups part)
void TfrmFromDownload::GetTotal() {}     // the totals in _StatusBar (item list part)
void TfrmFromDownload::RefreshData() {}  // the item list (item list part)
// The monthly quota in _PanelFlow, read off the UI thread (also after each offer reply).
void TfrmFromDownload::GetFlow() {
    catalogCommands(this)->GetFlow();
}

// Closing: stores the item list's check marks (item list part), after keys 500 to 502.
void TfrmFromDownload::AutoSaveStatus() {}

} // namespace quorlin::app
