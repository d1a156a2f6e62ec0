#pragma once

// The main window's side of a download run: the two start commands with their checks and
// questions, the run on its own thread, and its reports brought back to the UI thread (queued)
// into the item list, the busy panel, the quota pane and message boxes. The window never waits
// for the run.

#include "acquire/download_run.h"
#include "base/background_job_widget.h"
#include "base/cancel_flag.h"
#include "catalog/service_settings.h"
#include "convert/offer_conversion.h"
#include "store/database.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace quorlin {

class BusyPanel;
class DiagnosticSink;
class ItemListModel;
class FileExistsDialog;

struct DownloadRunContext {
    QWidget* window = nullptr;
    QLineEdit* saveFile = nullptr;  // _SaveFile
    QCheckBox* pagePrice = nullptr; // _PagePrice
    QCheckBox* descLocal = nullptr; // descLocalBox
    QCheckBox* clearLink = nullptr; // clearLinkBox
    QComboBox* itemCats = nullptr;  // _ItemCats (item data: the cid)
    BusyPanel* busyPanel = nullptr; // progressPanel
    CancelFlagPtr cancel;           // cancelFlag
    DiagnosticSink* diagnostics = nullptr;
    QLabel* flowPane = nullptr; // _PanelFlow
    std::function<ItemListModel*()> model;
    std::function<ServiceConnection()> serviceApp;
    // Opens the run's own connection to the program database.
    std::function<Database()> openDatabase;
    // Opens the output folder (tests replace the shell).
    std::function<void(const QString& folder)> openFolder;
};

class DownloadRunController : public QObject {
    Q_OBJECT
  public:
    explicit DownloadRunController(DownloadRunContext context, QObject* parent = nullptr);
    ~DownloadRunController() override;

    // startRun with the kind of the chosen menu item.
    void startRun(PackageKind kind);
    bool running() const { return m_run.running(); }
    // Waits for a run that is ending (program end).
    void stopRun();

  signals:
    // The run has ended and its end question (if any) was answered.
    void runFinished();

  private:
    class Observer;
    void finish(const RunResult& result);

    DownloadRunContext m_context;
    FileExistsDialog* m_fileDialog;
    std::shared_ptr<Observer> m_observer;
    WidgetJob<RunResult> m_run{this};
};

} // namespace quorlin
