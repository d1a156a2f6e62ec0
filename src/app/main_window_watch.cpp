// 工具 → 复查设置 and the watch the window starts on its own while it runs or sits in the tray.

#include "acquire/ui/scheduled_watch.h"
#include "acquire/ui/watch_schedule_dialog.h"
#include "app/data_backup_command.h"
#include "app/main_window.h"
#include "app/tray_and_tips.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "catalog/ui/catalog_commands.h"
#include "items/group_store.h"
#include "items/ui/item_list_view.h"
#include "store/db_messages.h"
#include "store/ui/command_guard.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <chrono>

namespace quorlin::app {

namespace {

// How often the window asks whether a watch is due: a minute late at most for a time of day.
constexpr std::chrono::minutes kScheduleCheckEvery{1};

} // namespace

void MainWindow::buildScheduledWatch() {
    ScheduledWatchContext context;
    context.database = m_context.database;
    context.serviceApp = &m_serviceApp;
    context.busyPanel = m_ui.progressPanel;
    context.cancel = m_cancel;
    context.diagnostics = m_ui.debugBox;
    context.list = m_ui.itemTable;
    context.openDatabase = [this] { return openWorkerDatabase(); };
    context.stillWriter = m_context.stillWriter;
    context.unitsSpent = [this] { refreshQuota(); };
    context.clock = m_context.watchClock;
    m_scheduledWatch = new ScheduledWatch(std::move(context), this);
    connect(m_ui.menuWatchSchedule, &QAction::triggered, this,
            guarded(this, [this] { showWatchScheduleDialog(); }));
    connect(this, &MainWindow::programEnded, m_scheduledWatch, &ScheduledWatch::stopWork);
    connect(m_scheduledWatch, &ScheduledWatch::watched, m_backups, &DataBackupCommand::backUpInBackground);
    connect(m_scheduledWatch, &ScheduledWatch::watched, this,
            [this](const WatchResult& result, const QString& message) {
                m_watchFoundChanged = result.changed > 0;
                QSystemTrayIcon* icon = m_tray->icon();
                if (icon != nullptr && icon->isVisible()) {
                    icon->showMessage(QStringLiteral("自动复查"), message,
                                      result.stopReason.empty() ? QSystemTrayIcon::Information
                                                                : QSystemTrayIcon::Warning);
                }
            });
    if (QSystemTrayIcon* icon = m_tray->icon()) {
        connect(icon, &QSystemTrayIcon::messageClicked, this, &MainWindow::showWatchFindings);
    }
    // The timer runs whether the window is shown or in the tray; the first check waits for the
    // start-up to end, so a due watch never races the first list load.
    auto* timer = new QTimer(this);
    timer->setInterval(kScheduleCheckEvery);
    connect(timer, &QTimer::timeout, m_scheduledWatch, [this] {
        if (!m_closed) {
            m_scheduledWatch->check();
        }
    });
    connect(this, &MainWindow::ready, timer, qOverload<>(&QTimer::start));
}

void MainWindow::showWatchFindings() {
    m_tray->bringToFront();
    if (isBusy()) {
        return;
    }
    m_ui.keyword->clear();
    m_ui.cmbStatus->setCurrentText(m_watchFoundChanged ? QStringLiteral("有变动") : QStringLiteral("已下架"));
    guardCommand(this, [this] { m_ui.itemTable->reload(); });
}

void MainWindow::showWatchScheduleDialog() {
    const QString caption = QStringLiteral("复查设置");
    try {
        std::vector<std::string> names;
        for (const Group& group : partitionGroups(database())) {
            names.push_back(group.name);
        }
        WatchScheduleDialog dialog(readWatchSchedule(database()), names, this);
        if (dialog.exec() == QDialog::Accepted) {
            storeWatchSchedule(database(), dialog.schedule());
        }
    } catch (const DbError& error) {
        prompts().error(this, caption, fromUtf8(databaseErrorMessage(error)));
    }
}

} // namespace quorlin::app
