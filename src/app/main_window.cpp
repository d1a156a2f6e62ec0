#include "app/main_window.h"

#include "app/app_info.h"
#include "app/listing_rules_command.h"
#include "app/service_settings_dialog.h"
#include "app/small_commands.h"
#include "app/tips_marquee.h"
#include "app/tray_and_tips.h"
#include "app/window_settings.h"
#include "base/busy_panel_widget.h"
#include "base/diagnostic_box_widget.h"
#include "base/prompt_dialog.h"
#include "base/qt_text.h"
#include "catalog/service_settings_store.h"
#include "store/command_guard_widget.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace quorlin::app {

TfrmFromDownload::TfrmFromDownload(ProgramContext context, QWidget* parent)
    : QMainWindow(parent), m_context(std::move(context)), m_cancel(std::make_shared<CancelFlag>()) {
    setFont(programFont());
    resize(1032, 746);
    buildMainWindowUi(this, m_ui, new BusyPanel(m_cancel, this));
    m_tray = new TrayController(this);
    m_commands = new SmallCommands(*this);
    m_tips = new TipsDownload(this);

    connect(m_ui._SaveFileButton, &QAction::triggered, this, &TfrmFromDownload::_SaveFileButtonClick);
    m_ui._SaveFile->installEventFilter(this);
    connect(m_ui.toggleDebug, &QAction::triggered, this, &TfrmFromDownload::toggleDebugBox);
    connect(m_ui.menuExit, &QAction::triggered, this, &QWidget::close);
    connect(m_tray, &TrayController::exitRequested, this, &QWidget::close);
    connect(m_ui.menuServiceSettings, &QAction::triggered, this,
            &TfrmFromDownload::showServiceSettingsDialog);
    connect(m_ui.StartupTimer, &QTimer::timeout, this, &TfrmFromDownload::runStartupSequence);
    connect(m_ui._TimerEncoder, &QTimer::timeout, this, &TfrmFromDownload::runTipsDownload);
    connect(m_tips, &TipsDownload::finished, this, [this](const QString& line) {
        if (!line.isEmpty()) {
            m_ui.TipsMarquee->setText(line);
        }
    });

    readStartSettings();
    wireDownloadRun();
    wireListingRules(*this);
}

TfrmFromDownload::~TfrmFromDownload() {
    // The tips thread may still report; stop it while the window is whole.
    delete m_tips;
    m_tips = nullptr;
}

void TfrmFromDownload::readStartSettings() {
    const Database& db = database();
    ensureServiceSettingRows(db);
    m_ui._chkClearLink->setChecked(loadClearLinkOption(db));
    m_ui._SaveFile->setText(fromUtf8(loadSaveLocation(db, m_context.programDir)));

    m_appVersion = AppVersion();
    m_ui._VersionStatus->setText(QStringLiteral("版本:") + m_appVersion);
    readServiceSettings();

    setWindowTitle(windowCaption(m_appVersion));
    m_tray->setHint(trayHint(m_appVersion));
    SetColor(this, m_tray->menu());
    GetItemcats();
}

bool TfrmFromDownload::isBusy() const {
    return m_ui.ProgressPanel->isBusy();
}

void TfrmFromDownload::readServiceSettings() {
    const std::string token = m_serviceApp.AccessToken;
    m_serviceApp = ReadServiceSettings(database(), m_appVersion.toStdString());
    m_serviceApp.AccessToken = token;
    m_ui._Debug->setSecrets({m_serviceApp.UserCode, m_serviceApp.AppKey});
}

void TfrmFromDownload::applyServiceSettings(const ServiceSettings& settings) {
    writeServiceSettings(database(), settings);
    readServiceSettings();
}

void TfrmFromDownload::showServiceSettingsDialog() {
    ServiceSettingsDialog dialog({m_serviceApp.ServiceHost, m_serviceApp.UserCode, m_serviceApp.AppKey},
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

void TfrmFromDownload::_SaveFileButtonClick() {
    FileDialogRequest request;
    request.title = QStringLiteral("保存的文件位置及名称:");
    request.defaultSuffix = QStringLiteral("csv");
    request.filter = QStringLiteral("csv格式-数据包v5.x(*.csv)");
    request.initialPath = m_ui._SaveFile->text();
    if (const auto chosen = prompts().saveFileName(this, request)) {
        // Kept in the field only; key 500 is written when the window closes.
        m_ui._SaveFile->setText(*chosen);
    }
}

void TfrmFromDownload::toggleDebugBox() {
    m_ui._Debug->setVisible(!m_ui._Debug->visible());
}

QPoint TfrmFromDownload::progressPanelPosition() const {
    const QSize outer = frameGeometry().size();
    return {qRound(outer.width() / 2.0 - BusyPanel::kWidth / 2.0),
            qRound(outer.height() / 2.0 - BusyPanel::kHeight - 10.0)};
}

void TfrmFromDownload::FormResize() {
    m_ui.ProgressPanel->move(progressPanelPosition());
}

void TfrmFromDownload::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmFromDownload::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FormResize();
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_ui.StartupTimer->start();
        m_ui._TimerEncoder->start();
    }
}

void TfrmFromDownload::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        m_tray->windowMinimised(static_cast<QWindowStateChangeEvent*>(event)->oldState());
    }
}

bool TfrmFromDownload::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui._SaveFile && event->type() == QEvent::MouseButtonDblClick) {
        _SaveFileButtonClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmFromDownload::closeEvent(QCloseEvent* event) {
    // Closing is never refused; the settings are written once, whichever way it was asked for.
    event->accept();
    if (m_closed) {
        return;
    }
    m_closed = true;
    FormCloseQuery();
    emit programEnded();
}

void TfrmFromDownload::FormCloseQuery() {
    try {
        storeWindowSettings(database(), m_ui._SaveFile->text().toStdString(), m_ui._chkClearLink->isChecked(),
                            m_ui._ItemCats->currentText().toStdString());
        AutoSaveStatus();
    } catch (const std::exception& e) {
        showCommandError(this, e);
    }
}

void TfrmFromDownload::runStartupSequence() {
    // Each step on its own: a database busy with another program's write or a damaged page is
    // reported once and the window goes on with what could be read.
    if (guardCommand(this, [this] { GetGroupList(); })) {
        if (guardCommand(this, [this] { GetTotal(); })) {
            guardCommand(this, [this] { RefreshData(); });
        }
    }
    // OpenApiURL, XmlServiceURL and ServiceBaseURL follow from serviceApp().ServiceHost.
    guardCommand(this, [this] { GetFlow(); });
}

void TfrmFromDownload::runTipsDownload() {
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

} // namespace quorlin::app
