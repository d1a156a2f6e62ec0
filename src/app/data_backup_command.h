#pragma once

// 文件 → 备份数据... and 恢复数据..., the automatic backups of the window (after a run that wrote
// rows, after a watch, once a day the window is used), the way back after damage, and the one
// notice that the data of this folder opens only under this account.

#include "base/ui/widget_job.h"
#include "store/database.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorlin::app {

class MainWindow;

// The restore question's caption and its texts.
inline constexpr const char* kBackupCaption = "备份数据";
inline constexpr const char* kRestoreCaption = "恢复数据";
inline constexpr const char* kPasswordWarning =
    "备份文件用这个密码加密. 没有这个密码, 备份文件无法打开, 任何人 (包括技术支持) 都不能恢复其中的数据.";

// Asks a password (confirm: twice, with the warning); nullopt when cancelled. Never shows it.
std::optional<std::string> askBackupPassword(QWidget* parent, bool confirm);

class DataBackupCommand : public QObject {
    Q_OBJECT
  public:
    explicit DataBackupCommand(MainWindow& window);

    void backUpToCarry();
    void restoreFromCarry();
    // An automatic backup on a worker's own connection, unless one is being made.
    void backUpInBackground();
    // Once the window is shown: the notice about the account, and a backup when none is a day old.
    void startUp();
    // After the database check found damage: offers the newest sound automatic backup.
    void offerBackupAfterDamage();

    // Tests answer the password question here; by default it is askBackupPassword.
    std::function<std::optional<std::string>(bool confirm)> askPassword;

  signals:
    // An automatic backup was written (its file), or failed (empty).
    void automaticBackupEnded(const QString& file);

  private:
    // Closes the window's connection, runs replace, opens the database again; tells the user to
    // start the program again, since every part of the window read the old data.
    bool replaceDatabase(const std::function<std::string()>& replace);

    MainWindow& m_window;
    WidgetJob<std::string> m_job{this};
    QTimer m_daily;
};

// At start, when the check found the database damaged: asks whether to restore the newest sound
// automatic backup and does so; true when `database` is then the restored one.
bool offerBackupAtStart(Database& database, const std::filesystem::path& dataFolder,
                        const std::filesystem::path& programDir, std::vector<std::string>& notes);

} // namespace quorlin::app
