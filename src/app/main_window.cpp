#include "app/main_window.h"

#include "acquire/download_run.h"
#include "acquire/ui/download_settings_dialog.h"
#include "app/app_info.h"
#include "app/data_backup_command.h"
#include "app/listing_rules_command.h"
#include "app/offer_override_command.h"
#include "app/package_view_command.h"
#include "app/service_settings_dialog.h"
#include "app/small_commands.h"
#include "app/tips_marquee.h"
#include "app/tray_and_tips.h"
#include "base/ui/busy_panel.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/enter_as_tab_filter.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "catalog/service_settings_store.h"
#include "catalog/ui/catalog_commands.h"
#include "convert/window_settings.h"
#include "items/ui/item_list_view.h"
#include "store/ui/command_guard.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHideEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace quorlin::app {

MainWindow::MainWindow(ProgramContext context, QWidget* parent)
    : QMainWindow(parent), m_context(std::move(context)), m_cancel(std::make_shared<CancelFlag>()) {
    setFont(programFont());
    resize(1032, 746);
    buildMainWindowUi(this, m_ui, new BusyPanel(m_cancel, this));
    m_tray = new TrayController(this);
    m_tips = new TipsDownload(this);
    m_backups = new DataBackupCommand(*this);
    buildCatalogCommands();
    buildWatchCommand();
    buildScheduledWatch();
    connectItemList();
    buildDownloadRun();
    m_commands = new SmallCommands(*this, m_ui, *m_tray);
    m_listingRules = new ListingRulesCommand(*this, m_ui);
    new OfferOverrideCommand(*this, m_ui);
    m_packageView = new PackageViewCommand(*this, m_ui);

    connect(m_ui.packageFileButton, &QAction::triggered, this, &MainWindow::choosePackageFile);
    m_ui.packageFile->installEventFilter(this);
    new EnterPressesButton(this);
    connect(m_ui.toggleDebug, &QAction::triggered, this, &MainWindow::toggleDebugBox);
    connect(m_ui.menuExit, &QAction::triggered, this, &QWidget::close);
    connect(m_ui.menuBackup, &QAction::triggered, m_backups,
            guarded(this, [this] { m_backups->backUpToCarry(); }));
    connect(m_ui.menuRestore, &QAction::triggered, m_backups,
            guarded(this, [this] { m_backups->restoreFromCarry(); }));
    connect(this, &MainWindow::ready, m_backups, &DataBackupCommand::startUp, Qt::SingleShotConnection);
    connect(m_tray, &TrayController::exitRequested, this, &QWidget::close);
    connect(m_ui.menuServiceSettings, &QAction::triggered, this, &MainWindow::showServiceSettingsDialog);
    connect(m_ui.menuDownloadSettings, &QAction::triggered, this,
            guarded(this, [this] { editDownloadSettings(this, database()); }));
    connect(m_tips, &TipsDownload::finished, this, [this](const QString& line) {
        if (!line.isEmpty()) {
            m_ui.tipsMarquee->setText(line);
        }
    });

    readStartSettings();
}

MainWindow::~MainWindow() {
    // The tips thread may still report; stop it while the window is whole.
    delete m_tips;
    m_tips = nullptr;
}

void MainWindow::readStartSettings() {
    const Database& db = database();
    ensureServiceSettingRows(db);
    m_ui.clearLinkBox->setChecked(loadClearLinkOption(db));
    setPackageFile(loadSaveLocation(db, m_context.programDir));
    if (const std::string alibaba = storedPackagePath(db, PackageKind::Alibaba); !alibaba.empty()) {
        m_packages[static_cast<std::size_t>(PackageKind::Alibaba)] = alibaba;
    }

    m_appVersion = programFileVersion();
    m_ui.versionStatus->setText(QStringLiteral("版本:") + m_appVersion);
    readServiceSettings();

    setWindowTitle(windowCaption(m_appVersion));
    m_tray->setHint(trayHint(m_appVersion));
    m_tray->setTrayNotice(trayNoticeShown(db), [this] {
        try {
            requireStillWriter(m_context);
            rememberTrayNotice(database());
        } catch (const std::exception&) {
            // Only the balloon: at worst it shows once more in a later run.
        }
    });
    applyColours(this, m_tray->menu());
    // The top-level Taobao categories, with key 502's entry selected.
    m_catalog->loadTopCategories();
    restoreDesktopLayout();
}

bool MainWindow::isBusy() const {
    return m_ui.progressPanel->isBusy();
}

void MainWindow::readServiceSettings() {
    const std::string token = m_serviceApp.accessToken;
    m_serviceApp = loadServiceConnection(database(), m_appVersion.toStdString());
    m_serviceApp.accessToken = token;
    m_ui.debugBox->setSecrets({m_serviceApp.userCode, m_serviceApp.appKey});
}

void MainWindow::applyServiceSettings(const ServiceSettings& settings) {
    writeServiceSettings(database(), settings);
    readServiceSettings();
    // The figure shown belongs to the settings just replaced.
    m_catalog->readQuota();
}

void MainWindow::showServiceSettingsDialog() {
    ServiceSettingsDialog dialog({m_serviceApp.serviceHost, m_serviceApp.userCode, m_serviceApp.appKey},
                                 this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    try {
        applyServiceSettings(dialog.settings());
    } catch (const std::exception& e) {
        showCommandError(this, e);
    }
}

void MainWindow::choosePackageFile() {
    FileDialogRequest request;
    request.title = QStringLiteral("保存的文件位置及名称:");
    request.defaultSuffix = QStringLiteral("csv");
    request.filter = QStringLiteral("csv格式-数据包v5.x(*.csv)");
    request.initialPath = m_ui.packageFile->text();
    if (const auto chosen = prompts().saveFileName(this, request)) {
        const std::string package = absolutePackagePath(chosen->trimmed().toStdString());
        // A name whose picture folders cannot exist is refused now, not when a run has begun.
        if (const Status name = checkPackageName(package); !name.ok()) {
            prompts().error(this, QStringLiteral("提示"), fromUtf8(name.error()));
            return;
        }
        // Kept in the window only; keys 500 and 507 are written when the window closes.
        setPackageFile(package);
    }
}

void MainWindow::setPackageFile(const std::string& path) {
    m_packages.fill(path);
    showPackage(path);
}

void MainWindow::showPackage(const std::string& path) {
    m_shownPackage = fromUtf8(path);
    m_ui.packageFile->setText(m_shownPackage);
}

void MainWindow::toggleDebugBox() {
    m_ui.debugBox->setVisible(!m_ui.debugBox->visible());
}

QPoint MainWindow::progressPanelPosition() const {
    const QSize outer = frameGeometry().size();
    return {qRound(outer.width() / 2.0 - BusyPanel::kWidth / 2.0),
            qRound(outer.height() / 2.0 - BusyPanel::kHeight - 10.0)};
}

void MainWindow::placeBusyPanel() {
    m_ui.progressPanel->move(progressPanelPosition());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeBusyPanel();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    placeBusyPanel();
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Right after the first paint, without a fixed wait: the list then loads in steps, and the
        // tips line comes from a thread of its own.
        QTimer::singleShot(0, this, &MainWindow::runStartupSequence);
        QTimer::singleShot(0, this, &MainWindow::runTipsDownload);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        m_tray->windowMinimised(static_cast<QWindowStateChangeEvent*>(event)->oldState());
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Only the program's own hiding (to the tray): closing stores the layout itself.
    if (m_closed || event->spontaneous()) {
        return;
    }
    try {
        requireStillWriter(m_context);
        storeDesktopLayout();
    } catch (const std::exception&) {
        // The layout of the last close stays; closing tries again.
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui.packageFile && event->type() == QEvent::MouseButtonDblClick) {
        choosePackageFile();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing is refused only while a run goes on and the user keeps it going, or until the run
    // stopped for the close has ended; the settings are written once, whichever way it was asked for.
    if (!m_closed && !closeDuringRun()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_closed) {
        return;
    }
    m_closed = true;
    confirmClose();
    emit programEnded();
}

void MainWindow::confirmClose() {
    if (m_ui.packageFile->text() != m_shownPackage) {
        setPackageFile(m_ui.packageFile->text().toStdString());
    }
    try {
        storeWindowSettings(database(), m_packages[static_cast<std::size_t>(PackageKind::Taobao)],
                            m_packages[static_cast<std::size_t>(PackageKind::Alibaba)],
                            m_ui.clearLinkBox->isChecked(), m_ui.topCategories->currentText().toStdString());
        m_ui.itemTable->saveCheckMarks();
        storeDesktopLayout();
    } catch (const std::exception& e) {
        showCommandError(this, e);
    }
}

void MainWindow::runStartupSequence() {
    // Each step on its own: a database busy with another program's write or a damaged page is
    // reported once and the window goes on with what could be read.
    if (guardCommand(this, [this] { loadGroups(); })) {
        if (guardCommand(this, [this] { countRows(); })) {
            guardCommand(this, [this] { refreshRows(); });
        }
    }
    // The monthly quota in the quota pane, read off the UI thread (also after each offer reply).
    // openApiUrl, xmlServiceUrl and serviceBaseUrl follow from serviceApp().serviceHost.
    refreshQuota();
    if (m_ui.itemTable->isLoading()) {
        connect(m_ui.itemTable, &ItemListView::loadFinished, this, &MainWindow::ready,
                Qt::SingleShotConnection);
    } else {
        emit ready();
    }
}

void MainWindow::runTipsDownload() {
    TipsJob job;
    if (!m_context.tipsBaseAddress.empty()) {
        job.address = tipsAddress(m_context.tipsBaseAddress);
    }
    // The program folder is read-only once installed: the tips file and the error log live in
    // the data folder beside the database.
    job.tipsFile = m_context.dataFolder / "QRLTips.txt";
    job.errorLogFile = m_context.dataFolder / "Error.log";
    m_tips->start(job);
}

void MainWindow::refreshQuota() {
    guardCommand(this, [this] { m_catalog->readQuota(); });
}

} // namespace quorlin::app
