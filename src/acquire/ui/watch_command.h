#pragma once

// 工具 → 复查已下载宝贝: the watch of the copied offers from the main window. It asks first (the
// rows and the quota they cost), runs on a worker with its own connection while the window's busy
// panel shows the progress and can cancel it, puts each row's new remark into the list as it is
// stored, and ends with the counts; when rows changed it offers to check them, so that a normal run
// writes a fresh package of exactly those rows.

#include "acquire/watch_run.h"
#include "base/cancel_flag.h"
#include "base/ui/widget_job.h"
#include "catalog/quota_query.h"
#include "store/database.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quorlin {

class BusyPanel;
class DiagnosticSink;
class ItemListView;
struct ServiceConnection;

struct WatchCommandContext {
    QWidget* window = nullptr;
    const Database* database = nullptr;            // the window's connection (UI thread)
    const ServiceConnection* serviceApp = nullptr; // read when the watch starts
    BusyPanel* busyPanel = nullptr;
    CancelFlagPtr cancel; // set by the busy panel's cancel button
    DiagnosticSink* diagnostics = nullptr;
    ItemListView* list = nullptr;
    std::function<std::vector<std::string>()> checkedGroups;
    std::function<Database()> openDatabase; // the worker's own connection
    // Whether the window is still the folder's writer; asked on the worker before each row's mark.
    std::function<bool()> stillWriter;
    // The quota the question names, for the quota pane to show too; and a call once the watch
    // has spent units, so that the pane reads the figure again.
    std::function<void(const FlowState&)> flowShown;
    std::function<void()> unitsSpent;
};

class WatchCommand : public QObject {
    Q_OBJECT
  public:
    WatchCommand(WatchCommandContext context, QObject* parent);
    ~WatchCommand() override;

    void start();
    // Checks the rows marked 有变动 and lists them.
    void checkChangedRows();
    // Ends a watch that runs (the program is closing).
    void stopWork();

  signals:
    void finished();

  private:
    void askAndRun(const WatchPlan& plan, const FlowState& flow);
    void finish(const WatchResult& result);

    WatchCommandContext m_context;
    WidgetJob<FlowState> m_quota{this};
    WidgetJob<WatchResult> m_job{this};
};

} // namespace quorlin
