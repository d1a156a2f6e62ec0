/*
 * Starts an automatic watch when the stored schedule says one is due, and accounts for the units
 * it may spend. check decides on the caller's thread, charges the full budget and starts the job,
 * which works on its own database connection; finish then settles the charge against what was
 * really spent. The cancel flag links stopWork and the busy panel's job to the running watch.
 */
#include "acquire/ui/scheduled_watch.h"

#include "acquire/ui/window_watch_observer.h"
#include "base/ui/busy_panel.h"
#include "base/ui/qt_text.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"

#include <QMetaObject>
#include <QPointer>

namespace quorlin {

ScheduledWatch::ScheduledWatch(ScheduledWatchContext context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {}

ScheduledWatch::~ScheduledWatch() {
    stopWork();
}

// The flag is raised just for a running job, so stopping an idle object leaves no cancel behind.
void ScheduledWatch::stopWork() {
    if (m_job.running()) {
        m_context.cancel->request();
    }
    m_job.wait();
}

std::chrono::local_seconds ScheduledWatch::now() const {
    return m_context.clock ? m_context.clock() : localClockNow();
}

WatchDecision ScheduledWatch::check() {
    const bool busy = m_job.running() || m_context.busyPanel->isBusy() || m_context.list->isLoading();
    WatchSchedule schedule;
    WatchScheduleState state;
    WatchVerdict verdict;
    WatchPlan plan;
    const std::chrono::local_seconds at = now();
    try {
        schedule = readWatchSchedule(*m_context.database);
        state = readWatchScheduleState(*m_context.database);
        verdict = decideWatch(schedule, state, at, busy);
        if (verdict.decision != WatchDecision::Start) {
            return verdict.decision;
        }
        // Comes before planWatch, which reads the database: marks held just in the list would be
        // missed by the plan.
        m_context.list->saveCheckMarks();
        plan = planWatch(*m_context.database, schedule.groups, std::chrono::system_clock::now());
        if (plan.items.empty()) {
            // Nothing to watch now: the turn counts as taken, so it is not asked again each minute.
            storeWatchScheduleState(*m_context.database, chargeWatch(state, at, 0));
            return WatchDecision::NotDue;
        }
        // Charged before the job starts, so a program that ends in the middle of a watch has still
        // counted it.
        storeWatchScheduleState(*m_context.database, chargeWatch(state, at, verdict.budget));
    } catch (const std::exception&) {
        // The database is busy or unreadable now: the next check asks again; nothing was spent.
        return WatchDecision::NotDue;
    }
    m_context.cancel->clear();
    m_context.busyPanel->showBusy(QStringLiteral("正在自动复查..."));
    // Copied here so that the job works with the connection as it was at the start and does not
    // reach into m_context from its thread.
    const ServiceConnection app = *m_context.serviceApp;
    auto open = m_context.openDatabase;
    auto stillWriter = m_context.stillWriter;
    auto cancel = m_context.cancel;
    DiagnosticSink* sink = m_context.diagnostics;
    const int budget = verdict.budget;
    // A QPointer turns null when its widget is destroyed, which can happen while the job still
    // holds the observer.
    auto observer = std::make_shared<WindowWatchObserver>(QPointer<ItemListView>(m_context.list),
                                                          QPointer<BusyPanel>(m_context.busyPanel), false);
    m_job.start(
        [open, stillWriter, app, plan, budget, cancel, sink, observer] {
            try {
                const Database own = open();
                // Asking nothing: an unfinished watch of these groups is gone on with.
                WatchStart start = beginWatch(own, plan, true, std::chrono::system_clock::now());
                start.parallelOffers = readParallelOffers(own);
                // Trimmed after beginWatch, so the budget also bounds an unfinished watch that is
                // taken up again.
                trimWatch(start, budget);
                return runWatch(own, app, start, cancel->atomic(), *observer, sink, stillWriter);
            } catch (const std::exception& error) {
                // A failure, even in opening the database, becomes an ordinary result, and finish
                // puts its text in the message.
                WatchResult failed;
                failed.stopReason = error.what();
                return failed;
            }
        },
        [this, budget](const WatchResult& result) { finish(result, budget); }, cancel);
    return WatchDecision::Start;
}

void ScheduledWatch::finish(const WatchResult& result, int budget) {
    m_context.busyPanel->hide();
    try {
        // The state is read afresh, not carried over from check. With a budget of 50 and 30 units
        // spent, settleWatch gets both figures to correct the charge of 50.
        storeWatchScheduleState(*m_context.database, settleWatch(readWatchScheduleState(*m_context.database),
                                                                 budget, unitsSpent(result)));
    } catch (const std::exception&) {
        // The whole budget stays counted: the cap is never passed for a failed write.
    }
    if (m_context.unitsSpent) {
        m_context.unitsSpent();
    }
    QString message = fromUtf8(scheduledWatchMessage(result));
    if (!result.stopReason.empty()) {
        message += QStringLiteral("\r\n复查中断: ") + fromUtf8(result.stopReason);
    }
    emit watched(result, message);
}

} // namespace quorlin
