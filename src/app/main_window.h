#pragma once

// The main window (MainWindow): it builds its controls and its parts (the item list with its
// group filter, the category commands, the download run, the tray, the tips line, the small
// commands and the listing rules command), reads its settings when created, runs the start-up
// sequence once it is shown and writes its settings whenever it closes. Each part is handed the
// controls it serves when the window builds it.

#include "acquire/watch_schedule.h"
#include "app/main_window_ui.h"
#include "base/cancel_flag.h"
#include "catalog/service_settings.h"
#include "catalog/service_settings_rows.h"
#include "convert/package_writer.h"
#include "store/database.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quorlin {
class AddAddressDialog;
class BusyPanel;
class CatalogCommands;
class DiagnosticBox;
class DownloadRunController;
class ScheduledWatch;
struct DownloadRunSettings;
struct ItemFilter;
} // namespace quorlin

namespace quorlin::app {

class ListingRulesCommand;
class PackageViewCommand;
class SmallCommands;
class DataBackupCommand;
class TipsDownload;
class TrayController;

// What the program start hands the main window.
struct ProgramContext {
    Database* database = nullptr;     // the UI thread's connection; lives longer than the window
    std::filesystem::path programDir; // AppDir: where the program file (and update) lives
    std::filesystem::path dataFolder; // where the database, QRLTips.txt and Error.log live
    std::string tipsBaseAddress;      // TipsBaseAddress
    // Whether this program is still the folder's writer (WriterLock::stillHeld of the lock taken
    // at start); asked before a run writes. Empty: nobody to ask (tests).
    std::function<bool()> stillWriter;
    // The clock the scheduled watch reads. Empty: the local wall clock.
    LocalClock watchClock;
};

// Throws std::runtime_error with kNoLongerWriterText when this program is no longer the folder's
// writer (its lock file was removed or replaced and another program locked the new one).
void requireStillWriter(const ProgramContext& context);

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // FormCreate. Throws (DbError, ...) when the settings cannot be read; the caller reports it.
    explicit MainWindow(ProgramContext context, QWidget* parent = nullptr);
    ~MainWindow() override;

    const ProgramContext& context() const { return m_context; }
    Database& database() const { return *m_context.database; }
    const QString& appVersion() const { return m_appVersion; }
    TrayController& tray() const { return *m_tray; }
    // 备份数据..., 恢复数据... and the automatic backups.
    DataBackupCommand& backups() const { return *m_backups; }

    // The data service record: keys 600 to 602 and the program version.
    const ServiceConnection& serviceApp() const { return m_serviceApp; }
    // Stores the settings in _Parameter, takes them into serviceApp() and reads the quota for them.
    void applyServiceSettings(const ServiceSettings& settings);
    // The download run's controller (the start commands' target).
    DownloadRunController* downloadRun() const { return m_run; }

    // Busy convention: while progressPanel is shown the window is busy, and the commands that
    // would start another long operation do nothing.
    BusyPanel* progressPanel() const { return m_ui.progressPanel; }
    bool isBusy() const;
    const CancelFlagPtr& cancelFlag() const { return m_cancel; }
    DiagnosticBox* debugBox() const { return m_ui.debugBox; }
    // Rows the item list shows.
    int listedRows() const;

    // outputDir: the folder of the package last opened or written.
    const QString& outputDir() const { return m_outputDir; }
    void setOutputDir(const QString& folder) { m_outputDir = folder; }

    // Shows the window as the last run left it (size, place, maximised or not); maximised when
    // nothing was kept.
    void showAsLeft();

    // The save dialog of the package path (folder button and double-click).
    void choosePackageFile();
    // The package both kinds write from now on (a file chosen, the location reset), shown in the
    // field.
    void setPackageFile(const std::string& path);
    // Ctrl+Alt+I.
    void toggleDebugBox();
    // Reads the quota pane's figure again: after anything that spent units of the quota.
    void refreshQuota();
    // The watch the window starts on its own (复查设置).
    ScheduledWatch* scheduledWatch() const { return m_scheduledWatch; }
    // The tray message of a scheduled watch was clicked: the window in front, listing the rows the
    // watch found changed (or, when none changed, taken down).
    void showWatchFindings();
    // Where progressPanel sits for the window's present size.
    QPoint progressPanelPosition() const;

  signals:
    // The window is shown and its list loaded for the first time (or that load failed and said so):
    // the start-up has ended.
    void ready();
    // The closing steps are done; the program ends.
    void programEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Going to the tray stores the window's layout, as closing does.
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void readStartSettings();
    // Keys 504 to 506 (main_window_memory.cpp).
    void restoreDesktopLayout();
    void storeDesktopLayout();
    void placeBusyPanel();
    void confirmClose();
    void runStartupSequence();
    void runTipsDownload();
    void showServiceSettingsDialog();
    void readServiceSettings();

    // The parts, built by the constructor in this order (main_window_parts.cpp).
    void buildCatalogCommands();
    void buildWatchCommand();
    // 复查设置 and the watch the window starts on its own (main_window_watch.cpp).
    void buildScheduledWatch();
    void showWatchScheduleDialog();
    // A connection of a worker's own (a transaction belongs to its connection), opened only while
    // this program is still the data folder's writer.
    Database openWorkerDatabase() const;
    void connectItemList();
    void buildDownloadRun();
    // The list's filter as the group filter, the status choice and the keyword show it.
    ItemFilter itemFilter() const;
    // The person's choices for a download run as the controls show them.
    DownloadRunSettings runChoices(PackageKind kind);
    // The start-up steps of the item list and the groups.
    void loadGroups();
    void countRows();
    void refreshRows();
    // While a run goes on, the commands that cannot act then are disabled; afterwards each gets
    // back the state it had.
    void disableDuringRun();
    void enableAfterRun();
    // A close asked for during a run: asks whether to stop; true when the close may go on now.
    bool closeDuringRun();

    ProgramContext m_context;
    MainWindowUi m_ui;
    CancelFlagPtr m_cancel;
    QString m_appVersion;
    QString m_outputDir;
    // Where the runs of each kind write (index: PackageKind). The field shows the one of the last
    // run; a new file a run makes moves only its own kind.
    std::array<std::string, 2> m_packages;
    // The text the window last put into the field: a field that shows another one was set by other
    // means, and that path counts for both kinds.
    QString m_shownPackage;
    void showPackage(const std::string& path);
    ServiceConnection m_serviceApp;
    // The parts; children of the window.
    TrayController* m_tray = nullptr;
    TipsDownload* m_tips = nullptr;
    CatalogCommands* m_catalog = nullptr;
    AddAddressDialog* m_addAddress = nullptr;
    DownloadRunController* m_run = nullptr;
    SmallCommands* m_commands = nullptr;
    ListingRulesCommand* m_listingRules = nullptr;
    PackageViewCommand* m_packageView = nullptr;
    DataBackupCommand* m_backups = nullptr;
    ScheduledWatch* m_scheduledWatch = nullptr;
    // What the last scheduled watch found: the list's filter a click on its tray message shows.
    bool m_watchFoundChanged = false;
    struct DisabledDuringRun {
        QPointer<QObject> control; // a QWidget or a QAction
        bool wasEnabled = true;
    };
    QList<DisabledDuringRun> m_disabledDuringRun;
    bool m_closeAfterRun = false;
    bool m_shownOnce = false;
    bool m_closed = false;
    bool m_geometryRestored = false;
};

} // namespace quorlin::app
