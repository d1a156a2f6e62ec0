#pragma once

// The tray icon with its menu, minimise-to-tray and restore; and the tips line:
// a one-off download of the maker's tips text, kept in QRLTips.txt, whose first line scrolls in
// the status bar. The download runs on its own thread so the window never waits for it.

#include "base/ui/widget_job.h"

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <filesystem>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace quorlin {
class Database;
}

namespace quorlin::app {

// The address of the tips text under the tips base address.
std::string tipsAddress(const std::string& tipsBaseAddress);

// The first line of the tips file (UTF-8, or GB18030 as older tips files were written); empty
// when there is no file or it cannot be read.
QString readFirstTipsLine(const std::filesystem::path& tipsFile);

// Appends "<date time> 异常错误:<message>" to the error log, creating it when missing.
void appendErrorLog(const std::filesystem::path& errorLog, const QString& message);

struct TipsJob {
    std::string address;                // the full tips address
    std::filesystem::path tipsFile;     // QRLTips.txt
    std::filesystem::path errorLogFile; // Error.log
    int delayMs = 100;                  // wait before the request
};

class TipsDownload : public QObject {
    Q_OBJECT
  public:
    static constexpr long kReadTimeoutMs = 3000;

    explicit TipsDownload(QObject* parent = nullptr);
    // Stops a download in progress and waits for its thread.
    ~TipsDownload() override;

    // Starts the download; finished() follows on this object's thread. A job that cannot even be
    // set up (no usable address, no thread) writes the error log line and finishes with whatever
    // the old tips file holds.
    void start(const TipsJob& job);

  signals:
    void finished(const QString& firstLine);

  private:
    bool m_started = false;
    WidgetJob<QString> m_job{this};
};

// Whether the tray balloon was shown in an earlier run, and recording that it has been.
bool trayNoticeShown(const Database& db);
void rememberTrayNotice(const Database& db);

class TrayController : public QObject {
    Q_OBJECT
  public:
    // The icon exists only where the platform has a tray; without one, minimising stays normal.
    explicit TrayController(QWidget* window);

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; } // the tray icon's menu
    QAction* exitAction() const { return m_exit; }

    // The icon's tooltip (kept also where there is no tray, for whoever sets it next).
    void setHint(const QString& hint);
    const QString& hint() const { return m_hint; }
    // "最小化窗口": to the tray (no taskbar button) where there is one, else minimised normally.
    void minimiseToTray();
    // "显示主界面": the same window back, in its earlier state, in front.
    void restoreFromTray();
    // The window was minimised by the user or the system: hide it to the tray.
    void windowMinimised(Qt::WindowStates stateBefore);
    // A second start asked for the window: back from the tray or the taskbar, or just in front.
    void bringToFront();

    // The balloon that says where the window went, shown the first time it goes to the tray only:
    // shownBefore when an earlier run showed it; remember records that it has been shown.
    void setTrayNotice(bool shownBefore, std::function<void()> remember);

  signals:
    void exitRequested();

  private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void showTrayNotice();

    QWidget* m_window;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu;
    QAction* m_show;
    QAction* m_exit;
    QString m_hint;
    Qt::WindowStates m_stateBefore = Qt::WindowMaximized;
    bool m_noticeShown = false;
    std::function<void()> m_rememberNotice;
};

} // namespace quorlin::app
