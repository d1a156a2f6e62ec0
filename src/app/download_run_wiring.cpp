// The download run's start commands on the main window: _Start (Taobao Assistant package) and
// _StartAL (Alibaba business assistant package) under _StartDownload.

#include "acquire/download_run_widget.h"
#include "app/main_window.h"
#include "base/busy_panel_widget.h"
#include "base/diagnostic_box_widget.h"
#include "items/item_list_model.h"
#include "store/startup.h"

#include <QAction>
#include <QDesktopServices>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

namespace quorlin::app {

void TfrmFromDownload::wireDownloadRun() {
    DownloadRunContext context;
    context.window = this;
    context.saveFile = m_ui._SaveFile;
    context.pagePrice = m_ui._PagePrice;
    context.descLocal = m_ui._chkDescLocal;
    context.clearLink = m_ui._chkClearLink;
    context.itemCats = m_ui._ItemCats;
    context.busyPanel = m_ui.ProgressPanel;
    context.cancel = m_cancel;
    context.diagnostics = m_ui._Debug;
    context.flowPane = m_ui._PanelFlow;
    context.model = [this] { return qobject_cast<ItemListModel*>(m_ui._RzListView->model()); };
    context.serviceApp = [this] { return m_serviceApp; };
    // The run's own connection to the same database file.
    context.openDatabase = [dir = m_context.programDir] {
        return std::move(openDatabaseForProgram(dir).database);
    };
    context.openFolder = [this](const QString& folder) {
        m_outputDir = folder;
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    auto* run = new DownloadRunController(std::move(context), this);
    connect(m_ui._Start, &QAction::triggered, run, [run] { run->_StartClick(PackageKind::Taobao); });
    connect(m_ui._StartAL, &QAction::triggered, run, [run] { run->_StartClick(PackageKind::Alibaba); });
    connect(this, &TfrmFromDownload::programEnded, run, &DownloadRunController::stopRun);
    m_ui._Start->setEnabled(true);
    m_ui._StartAL->setEnabled(true);
    m_ui._StartDownload->setEnabled(true);
}

} // namespace quorlin::app
