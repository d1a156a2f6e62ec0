#pragma once

// The watch the window starts on its own (复查设置): now and then, and whenever asked, the window
// asks the schedule whether a watch is due; when it is and the window is not busy (no download, no
// other watch, no list load), a watch of the set groups starts without a question, goes on where
// an unfinished one stopped, asks for no more offers than the day's units allow, and puts each
// row's remark into the list as a manual watch does. Its end is announced with what it found.

#include "acquire/watch_schedule.h"
#include "base/cancel_flag.h"
#include "base/ui/widget_job.h"
#include "store/database.h"

#include <QObject>
#include <QString>

#include <functional>

namespace quorlin {

class BusyPanel;
class DiagnosticSink;
class ItemListView;
struct ServiceConnection;

struct ScheduledWatchContext {
    const Database* database = nullptr; // the window's connection (UI thread)
    const ServiceConnection* serviceApp = nullptr;
    BusyPanel* busyPanel = nullptr;
    CancelFlagPtr cancel;
    DiagnosticSink* diagnostics = nullptr;
    ItemListView* list = nullptr;
    std::function<Database()> openDatabase; // the worker's own connection
    std::function<bool()> stillWriter;
    std::function<void()> unitsSpent;
    LocalClock clock; // empty: the local wall clock
};

class ScheduledWatch : public QObject {
    Q_OBJECT
  public:
    ScheduledWatch(ScheduledWatchContext context, QObject* parent);
    ~ScheduledWatch() override;

    // Starts a watch when one is due and the window is free; returns what was decided.
    WatchDecision check();
    bool running() const { return m_job.running(); }
    void stopWork();

  signals:
    // The watch ended: what it found, and the tray message that says so ("3 个宝贝有变动, 1 个已下架").
    void watched(const quorlin::WatchResult& result, const QString& message);

  private:
    std::chrono::local_seconds now() const;
    void finish(const WatchResult& result, int budget);

    ScheduledWatchContext m_context;
    WidgetJob<WatchResult> m_job{this};
};

} // namespace quorlin
