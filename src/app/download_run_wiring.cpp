// The download run's start commands on the main window: the Taobao Assistant package and the
// Alibaba business assistant package, both under the start button; the controls a run
// disables, its progress in the tray's hint, and a close asked for while it goes on.

#include "acquire/ui/download_run_controller.h"
#include "app/app_info.h"
#include "app/main_window.h"
#include "app/tray_and_tips.h"
#include "base/ui/busy_panel.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/ui/catalog_commands.h"
#include "items/ui/item_list_model.h"
#include "store/startup.h"

#include <QAction>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace quorlin::app {

namespace {

const QString kStopRunQuestion = QStringLiteral("正在下载,是否停止下载并退出?");

CatalogCommands* catalogOf(const MainWindow* window) {
    return window->findChild<CatalogCommands*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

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
    context.lastQuota = [this]() -> std::optional<long long> {
        const CatalogCommands* commands = catalogOf(this);
        return commands != nullptr ? commands->lastRemaining() : std::nullopt;
    };
    context.flowShown = [this](const FlowState& flow) {
        if (CatalogCommands* commands = catalogOf(this)) {
            commands->takeFlow(flow);
        }
    };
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
        if (m_closeAfterRun) {
            // The run stopped for a close: the close goes on once this report has unwound.
            QTimer::singleShot(0, this, &QWidget::close);
        }
    });
    m_ui.startTaobao->setEnabled(true);
    m_ui.startAlibaba->setEnabled(true);
    m_ui.startButton->setEnabled(true);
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
