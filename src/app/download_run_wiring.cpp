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

void MainWindow::wireDownloadRun() {
    DownloadRunContext context;
    context.window = this;
    context.saveFile = m_ui.packageFile;
    context.pagePrice = m_ui.pagePriceBox;
    context.descLocal = m_ui.descLocalBox;
    context.clearLink = m_ui.clearLinkBox;
    context.itemCats = m_ui.topCategories;
    context.busyPanel = m_ui.progressPanel;
    context.cancel = m_cancel;
    context.diagnostics = m_ui.debugBox;
    context.flowPane = m_ui.flowPane;
    context.model = [this] { return qobject_cast<ItemListModel*>(m_ui.itemTable->model()); };
    context.serviceApp = [this] { return m_serviceApp; };
    // The run's own connection to the same database file.
    context.openDatabase = [this] {
        requireStillWriter(m_context);
        return std::move(openDatabaseForProgram(m_context.programDir).database);
    };
    context.openFolder = [this](const QString& folder) {
        m_outputDir = folder;
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    auto* run = new DownloadRunController(std::move(context), this);
    connect(m_ui.startTaobao, &QAction::triggered, run, [run] { run->startRun(PackageKind::Taobao); });
    connect(m_ui.startAlibaba, &QAction::triggered, run, [run] { run->startRun(PackageKind::Alibaba); });
    connect(this, &MainWindow::programEnded, run, &DownloadRunController::stopRun);
    m_ui.startTaobao->setEnabled(true);
    m_ui.startAlibaba->setEnabled(true);
    m_ui.startButton->setEnabled(true);
}

} // namespace quorlin::app
