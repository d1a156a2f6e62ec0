/*
 * Fetches the tips text on a worker thread and moves the main window in and out of the system
 * tray; the two halves share only this file. A download waits, requests, replaces the tips file
 * and then reads its first line back, so a failure at any step still yields the line of the old
 * file. The tray half remembers the window's state before it was minimised and puts it back on
 * restore. A null m_icon stands for a platform without a tray.
 */
#include "app/tray_and_tips.h"

#include "app/app_info.h"
#include "base/codepage.h"
#include "base/http_client.h"
#include "base/platform.h"
#include "base/ui/qt_program_setup.h"
#include "base/ui/qt_text.h"
#include "store/settings.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <fstream>
#include <system_error>

namespace quorlin::app {

namespace {

constexpr std::size_t kMaxTipsBytes = 256 * 1024;

const QString kTrayNotice = QStringLiteral(" 仍在运行,已最小化到系统托盘。双击托盘图标可显示主界面。");

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Waits in small steps so that closing the window never waits for the whole delay.
void cancellableSleep(int ms, const std::atomic<bool>& cancel) {
    // The steady clock keeps a change of the system time from stretching or cutting the delay. A
    // delay of zero returns at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cancel.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Written beside the old file and renamed over it: a failed write keeps the old tips.
void replaceFile(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto temp = file;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // needs no copying.
    temp += ".part";
    {
        // The inner block closes the stream before the rename, since Windows does not rename a
        // file that is open this way.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // The flush is tested as well because small writes stay in the stream's buffer, and a full
        // disk may show only here.
        if (!out || !(out << bytes) || !out.flush()) {
            out.close();
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    // Files of the data folder are the owner's only.
    std::filesystem::permissions(
        temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
    }
}

// Fetches the tips text into the tips file. A failed request keeps the tips of an earlier run.
void downloadTips(const TipsJob& job, const CancelFlag& cancel) {
    cancellableSleep(job.delayMs, *cancel.atomic());
    // The sleep ends early on a cancel without saying so, hence the second look at the flag before
    // a request goes out.
    if (cancel.requested()) {
        return;
    }
    HttpRequest request;
    request.url = job.address;
    request.readTimeoutMs = TipsDownload::kReadTimeoutMs;
    request.connectTimeoutMs = 5000;
    request.maxBytes = kMaxTipsBytes;
    request.cancel = cancel.atomic();
    const HttpResponse response = httpRequest(request);
    // A cancel that comes in while the reply arrives leaves the old tips file untouched.
    if (response.ok() && !cancel.requested()) {
        replaceFile(job.tipsFile, response.body + "\r\n");
    }
}

} // namespace

std::string tipsAddress(const std::string& tipsBaseAddress) {
    return tipsBaseAddress + "QRL2TIPS.asp";
}

QString readFirstTipsLine(const std::filesystem::path& tipsFile) {
    QFile file(QString::fromStdU16String(tipsFile.u16string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A first line longer than 64 KB is read only up to that length.
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    const std::string bytes = line.toStdString();
    // cleanUtf8 changes only invalid bytes, so an equal result means the line is UTF-8 already.
    // The GBK bytes D6 D0 are not valid UTF-8, so they differ after cleaning and are read as
    // GB18030.
    const std::string text = cleanUtf8(bytes) == bytes ? bytes : gb18030ToUtf8(bytes);
    return QString::fromStdString(text);
}

void appendErrorLog(const std::filesystem::path& errorLog, const QString& message) {
    QFile file(QString::fromStdU16String(errorLog.u16string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    // Files of the data folder are the owner's only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString stamp = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    const QString end = fromUtf8(nativeLineEnd());
    file.write((stamp + QStringLiteral(" 异常错误:") + message + end).toUtf8());
}

bool trayNoticeShown(const Database& db) {
    return readParameter(db, ParamKey::TrayNoticeShown) == "1";
}

void rememberTrayNotice(const Database& db) {
    writeParameterCreating(db, ParamKey::TrayNoticeShown, "1", "已提示最小化到托盘");
}

TipsDownload::TipsDownload(QObject* parent) : QObject(parent) {}

// m_job cancels the download and joins its thread: closing never waits for the whole delay or a
// slow reply.
TipsDownload::~TipsDownload() = default;

void TipsDownload::start(const TipsJob& job) {
    if (m_started) {
        return; // one download per run of the program
    }
    // Set before the address is checked, so a start that fails its setup also uses up the single
    // download of this object.
    m_started = true;
    // Doubles as the switch for the download: while it stays empty, the job makes the request;
    // otherwise the job only reads the old tips file.
    QString setupError;
    if (job.address.empty()) {
        setupError = QStringLiteral("提示信息地址未设置");
    } else if (!startsWith(job.address, "http://") && !startsWith(job.address, "https://")) {
        setupError = QStringLiteral("提示信息地址无效: ") + QString::fromStdString(job.address);
    }
    if (!setupError.isEmpty()) {
        appendErrorLog(job.errorLogFile, setupError);
    }
    const auto done = [this](const QString& line) { emit finished(line); };
    try {
        // The job description is copied into the work because the caller's reference may be gone
        // by the time the thread reads it.
        m_job.start(
            [job, download = setupError.isEmpty()](const CancelFlag& cancel) {
                if (download) {
                    try {
                        downloadTips(job, cancel);
                    } catch (...) {
                        // The old tips stay; nothing may leave the thread.
                    }
                }
                return readFirstTipsLine(job.tipsFile);
            },
            done);
    } catch (const std::system_error& e) {
        // No thread could be started. The file is read here and finished() is emitted from inside
        // start(), so receivers must be connected before start() is called.
        appendErrorLog(job.errorLogFile, QString::fromLocal8Bit(e.what()));
        done(readFirstTipsLine(job.tipsFile));
    }
}

// The menu belongs to the window because QSystemTrayIcon does not take ownership of its context
// menu; the two actions belong to the controller.
TrayController::TrayController(QWidget* window)
    : QObject(window), m_window(window), m_menu(new QMenu(window)),
      m_show(new QAction(QStringLiteral("显示主界面"), this)),
      m_exit(new QAction(QStringLiteral("退出软件       "), this)) {
    m_menu->setObjectName(QStringLiteral("_PopupMenuTray"));
    m_show->setObjectName(QStringLiteral("_TrayShow"));
    m_exit->setObjectName(QStringLiteral("_TrayExit"));
    m_menu->addAction(m_show);
    m_menu->addSeparator();
    m_menu->addAction(m_exit);
    connect(m_show, &QAction::triggered, this, &TrayController::restoreFromTray);
    connect(m_exit, &QAction::triggered, this, &TrayController::exitRequested);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The program's icon: without one the tray slot stays blank and a minimised program
        // looks gone.
        m_icon = new QSystemTrayIcon(programIcon(), this);
        m_icon->setObjectName(QStringLiteral("RzTrayIcon"));
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayController::activated);
        m_icon->show();
    }
}

void TrayController::setHint(const QString& hint) {
    m_hint = hint;
    if (m_icon) {
        m_icon->setToolTip(hint);
    }
}

void TrayController::minimiseToTray() {
    if (!m_icon) {
        m_window->showMinimized();
        return;
    }
    // When the window is minimised already, its present state would say nothing about how it
    // looked before, so the state saved earlier is kept.
    if (!m_window->isMinimized()) {
        m_stateBefore = m_window->windowState();
    }
    m_window->hide();
    showTrayNotice();
}

void TrayController::restoreFromTray() {
    // Clearing the minimised bit before show() brings the window back visible, for example
    // maximised if it was maximised before. Without any earlier minimise, m_stateBefore makes it
    // maximised.
    m_window->setWindowState((m_stateBefore & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TrayController::windowMinimised(Qt::WindowStates stateBefore) {
    if (!m_icon) {
        return;
    }
    m_stateBefore = stateBefore & ~Qt::WindowMinimized;
    // Hiding inside the state change confuses some window managers; do it right after.
    QTimer::singleShot(0, this, [this] {
        // The user may have brought the window back before this queued call runs; then it must
        // stay visible. With the controller as context, the call is dropped if the controller is
        // destroyed first.
        if (m_window->isMinimized()) {
            m_window->hide();
            showTrayNotice();
        }
    });
}

void TrayController::bringToFront() {
    if (m_window->isHidden() || m_window->isMinimized()) {
        restoreFromTray();
        return;
    }
    // A window already on screen is only raised: restoreFromTray would force the saved state on
    // it, which may be out of date.
    m_window->raise();
    m_window->activateWindow();
}

void TrayController::setTrayNotice(bool shownBefore, std::function<void()> remember) {
    m_noticeShown = shownBefore;
    m_rememberNotice = std::move(remember);
}

void TrayController::showTrayNotice() {
    if (!m_icon || m_noticeShown) {
        return;
    }
    // Set before the balloon and the callback, so later trips to the tray in this run stay quiet
    // even when no callback was given.
    m_noticeShown = true;
    m_icon->showMessage(appTitle(), appTitle() + kTrayNotice, QSystemTrayIcon::Information, 5000);
    if (m_rememberNotice) {
        m_rememberNotice();
    }
}

void TrayController::activated(QSystemTrayIcon::ActivationReason reason) {
    // Other activations are ignored here; the context menu is opened by the icon itself.
    if (reason == QSystemTrayIcon::DoubleClick) {
        restoreFromTray();
    }
}

} // namespace quorlin::app
