#pragma once

// The main window's side of a download run: the two start commands with their checks and
// questions, the run on its own thread, and its reports brought back to the UI thread (queued)
// into the item list, the busy panel, the quota pane and message boxes. The window never waits
// for the run.

#include "acquire/download_run.h"
#include "base/cancel_flag.h"
#include "base/ui/widget_job.h"
#include "catalog/service_settings.h"
#include "convert/offer_conversion.h"
#include "store/database.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QWidget;

namespace quorlin {

class BusyPanel;
class DiagnosticSink;
class ItemListModel;
class FileExistsDialog;

struct DownloadRunContext {
    QWidget* window = nullptr;
    // The person's choices for a run of the kind as the window shows them when a start command is
    // given: the kind's package path, the service connection and the listing options (page price,
    // description pictures, links, the preferred top-level category). The controller adds the kind
    // and rows.
    std::function<DownloadRunSettings(PackageKind kind)> choices;
    // The run settled on another package path than the one chosen (a new name for an existing
    // file): from now on the kind's runs write there.
    std::function<void(PackageKind kind, const std::string& saveFile)> packageChosen;
    BusyPanel* busyPanel = nullptr; // shown while the run goes on
    CancelFlagPtr cancel;           // set by the busy panel's cancel button
    DiagnosticSink* diagnostics = nullptr;
    QLabel* flowPane = nullptr; // the quota pane
    std::function<ItemListModel*()> model;
    // The service connection as it is now: a quota reply of another user code is not shown.
    std::function<ServiceConnection()> serviceApp;
    // Opens the run's own connection to the program database.
    std::function<Database()> openDatabase;
    // Opens the output folder (tests replace the shell).
    std::function<void(const QString& folder)> openFolder;
    // Shows the package the run wrote (the end question's 查看数据包 button).
    std::function<void(const QString& package)> openPackage;
    // The remaining units last read for the present user code, if known: the start question says
    // when the checked rows need more.
    std::function<std::optional<long long>()> lastQuota;
    // A quota reply of the run has been shown in flowPane.
    std::function<void(const FlowState& flow)> flowShown;
};

class DownloadRunController : public QObject {
    Q_OBJECT
  public:
    explicit DownloadRunController(DownloadRunContext context, QObject* parent = nullptr);
    ~DownloadRunController() override;

    // startRun with the kind of the chosen menu item.
    void startRun(PackageKind kind);
    bool running() const { return m_run.running(); }
    // Rows the last run that ended wrote (0 before any).
    int lastWritten() const { return m_lastWritten; }
    // Waits for a run that is ending (program end).
    void stopRun();
    // Asks the run to stop after the offer in hand (written or dropped whole); the panel says so
    // until the run has ended. quiet: the program is closing, nothing is asked or told at the end.
    void cancelRun(bool quiet);

  signals:
    // A run has started (after its questions).
    void runStarted();
    // The progress line changed: "done / total" and the time left.
    void progressChanged(const QString& line);
    // The run has ended and its end question (if any) was answered.
    void runFinished();

  private:
    class Observer;
    void finish(const RunResult& result);
    void offerDone(int ordinal);
    void showProgress(int done);
    void showCancelled();

    QString m_progressText;
    int m_total = 0;
    std::chrono::steady_clock::time_point m_startedAt;
    std::string m_runUserCode;
    std::string m_runPackage; // the package path the run writes
    bool m_cancelling = false;
    bool m_quietEnd = false;

    DownloadRunContext m_context;
    FileExistsDialog* m_fileDialog;
    std::shared_ptr<Observer> m_observer;
    WidgetJob<RunResult> m_run{this};
    int m_lastWritten = 0;
};

} // namespace quorlin
