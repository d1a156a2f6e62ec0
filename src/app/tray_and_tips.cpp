#include "app/tray_and_tips.h"

#include "base/codepage.h"
#include "base/http_client.h"
#include "base/platform.h"
#include "base/ui/qt_program_setup.h"
#include "base/ui/qt_text.h"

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

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Waits in small steps so that closing the window never waits for the whole delay.
void cancellableSleep(int ms, const std::atomic<bool>& cancel) {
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
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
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

} // namespace

std::string tipsAddress(const std::string& tipsBaseAddress) {
    return tipsBaseAddress + "QRL2TIPS.asp";
}

QString readFirstTipsLine(const std::filesystem::path& tipsFile) {
    QFile file(QString::fromStdU16String(tipsFile.u16string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    const std::string bytes = line.toStdString();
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

TipsDownload::TipsDownload(QObject* parent) : QObject(parent) {}

TipsDownload::~TipsDownload() {
    m_cancel.store(true);
    m_thread = BackgroundJob<void>(); // waits for the work to end
}

void TipsDownload::start(const TipsJob& job) {
    if (m_thread.valid()) {
        return; // one download per run of the program
    }
    QString setupError;
    if (job.address.empty()) {
        setupError = QStringLiteral("提示信息地址未设置");
    } else if (!startsWith(job.address, "http://") && !startsWith(job.address, "https://")) {
        setupError = QStringLiteral("提示信息地址无效: ") + QString::fromStdString(job.address);
    } else {
        try {
            m_thread = BackgroundJob<void>::start([this, job] {
                try {
                    run(job);
                } catch (...) {
                    // The tips line stays empty; nothing may leave the thread.
                }
            });
            return;
        } catch (const std::system_error& e) {
            setupError = QString::fromLocal8Bit(e.what());
        }
    }
    appendErrorLog(job.errorLogFile, setupError);
    const QString line = readFirstTipsLine(job.tipsFile);
    QTimer::singleShot(0, this, [this, line] { emit finished(line); });
}

void TipsDownload::run(TipsJob job) {
    cancellableSleep(job.delayMs, m_cancel);
    if (!m_cancel.load()) {
        HttpRequest request;
        request.url = job.address;
        request.readTimeoutMs = kReadTimeoutMs;
        request.connectTimeoutMs = 5000;
        request.maxBytes = kMaxTipsBytes;
        request.cancel = &m_cancel;
        const HttpResponse response = httpRequest(request);
        // A failed request keeps the tips of an earlier run.
        if (response.ok() && !m_cancel.load()) {
            replaceFile(job.tipsFile, response.body + "\r\n");
        }
    }
    // Emitted from this thread; the connection to the window is queued to the UI thread.
    emit finished(readFirstTipsLine(job.tipsFile));
}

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
    if (!m_window->isMinimized()) {
        m_stateBefore = m_window->windowState();
    }
    m_window->hide();
}

void TrayController::restoreFromTray() {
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
    QTimer::singleShot(0, m_window, [window = m_window] {
        if (window->isMinimized()) {
            window->hide();
        }
    });
}

void TrayController::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) {
        restoreFromTray();
    }
}

} // namespace quorlin::app
