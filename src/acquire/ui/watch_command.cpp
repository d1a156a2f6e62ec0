/*
 * Runs a watch started by hand in three stages: start() plans the rows and reads the quota on a
 * worker, askAndRun() puts the questions and starts the watch on another job, and finish() takes
 * the panel down and reports. Prompts and direct list calls stay on the window's thread; the watch
 * itself works with copies of the context's members and a database it opens for itself. The cancel
 * flag is shared with the window, so it is cleared just before a watch starts.
 */
#include "acquire/ui/watch_command.h"

#include "acquire/ui/window_watch_observer.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/db_messages.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("复查已下载宝贝");

} // namespace

WatchCommand::WatchCommand(WatchCommandContext context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {}

WatchCommand::~WatchCommand() {
    stopWork();
}

// The flag must be set before wait(): without it the wait would last until the watch had gone
// through its remaining rows.
void WatchCommand::stopWork() {
    if (m_job.running()) {
        m_context.cancel->request();
    }
    m_quota.drop();
    m_job.wait();
}

void WatchCommand::start() {
    // m_quota counts as busy too, so a second click while the quota is being read does not lead to
    // a second question.
    if (m_context.busyPanel->isBusy() || m_job.running() || m_quota.running() ||
        m_context.list->isLoading()) {
        return;
    }
    WatchPlan plan;
    try {
        m_context.list->saveCheckMarks();
        // An empty group list makes watchItems take the downloaded rows of all groups.
        plan = planWatch(*m_context.database,
                         m_context.checkedGroups ? m_context.checkedGroups() : std::vector<std::string>{},
                         std::chrono::system_clock::now());
    } catch (const DbError& error) {
        prompts().error(m_context.window, kCaption, fromUtf8(databaseErrorMessage(error)));
        return;
    }
    if (plan.items.empty()) {
        prompts().inform(m_context.window, kCaption, QStringLiteral("所选分组中没有已下载的宝贝可复查."));
        return;
    }
    // What is left of the quota, asked off the window's thread (the query may wait for its time-out):
    // the question names it.
    const ServiceConnection app = *m_context.serviceApp;
    DiagnosticSink* sink = m_context.diagnostics;
    m_quota.start([app, sink] { return readQuota(app, sink); },
                  [this, plan](const FlowState& flow) { askAndRun(plan, flow); });
}

void WatchCommand::askAndRun(const WatchPlan& plan, const FlowState& flow) {
    // Asked again because the quota query left the window usable, and other work may have taken
    // the panel meanwhile.
    if (m_context.busyPanel->isBusy() || m_job.running()) {
        return;
    }
    if (m_context.flowShown) {
        m_context.flowShown(flow);
    }
    const ServiceConnection app = *m_context.serviceApp;
    // Yes goes on with the rows an unfinished watch left; no compares every row again.
    const bool goOn =
        plan.canGoOn() && prompts().question(m_context.window, kCaption, fromUtf8(goOnQuestion(plan)));
    const std::size_t count = goOn ? plan.left.size() : plan.items.size();
    QString question = QStringLiteral("将重新获取 ") + QString::number(static_cast<qsizetype>(count)) +
                       QStringLiteral(" 个已下载宝贝的数据并与下载时比较, 每个消耗 1 次流量");
    // When the remaining quota is not known, the question simply leaves the figure out.
    if (flow.remaining) {
        question += QStringLiteral(" (当月剩余 ") + QString::number(*flow.remaining) + QStringLiteral(" 次)");
    }
    question += QStringLiteral(".\r\n是否继续?");
    if (!prompts().question(m_context.window, kCaption, question)) {
        return;
    }
    // A request left over from an earlier cancel would end runWatch at its first row. Clearing
    // comes after the busy check, so it cannot undo the cancel of a watch still running.
    m_context.cancel->clear();
    m_context.busyPanel->showBusy(QStringLiteral("正在复查..."));
    auto open = m_context.openDatabase;
    auto stillWriter = m_context.stillWriter;
    auto cancel = m_context.cancel;
    DiagnosticSink* sink = m_context.diagnostics;
    auto observer = std::make_shared<WindowWatchObserver>(QPointer<ItemListView>(m_context.list),
                                                          QPointer<BusyPanel>(m_context.busyPanel), true);
    m_job.start(
        [open, stillWriter, app, plan, goOn, cancel, sink, observer] {
            try {
                const Database own = open();
                // The watch record is touched only now, after the yes, so declining the question
                // keeps an unfinished watch available.
                WatchStart start = beginWatch(own, plan, goOn, std::chrono::system_clock::now());
                start.parallelOffers = readParallelOffers(own);
                return runWatch(own, app, start, cancel->atomic(), *observer, sink, stillWriter);
            } catch (const std::exception& error) {
                // Failures to open the database or to write become a stop reason, which finish()
                // shows like any other interruption.
                WatchResult failed;
                failed.stopReason = error.what();
                return failed;
            }
        },
        [this](const WatchResult& result) { finish(result); }, cancel);
}

void WatchCommand::finish(const WatchResult& result) {
    // The panel has to be down before checkChangedRows, which does nothing while it is busy.
    m_context.busyPanel->hide();
    if (m_context.unitsSpent) {
        m_context.unitsSpent();
    }
    QString text = fromUtf8(watchSummary(result));
    if (result.cancelled) {
        text = QStringLiteral("复查已取消.\r\n") + text;
    }
    // A stop reason comes first, so an interrupted watch does not offer to check rows even if it
    // found changes; neither does a cancelled one.
    if (!result.stopReason.empty()) {
        prompts().error(m_context.window, kCaption,
                        text + QStringLiteral("\r\n复查中断: ") + fromUtf8(result.stopReason));
    } else if (result.changed > 0 && !result.cancelled) {
        if (prompts().question(m_context.window, kCaption,
                               text + QStringLiteral("\r\n是否勾选有变动的宝贝, 以便重新下载?"))) {
            checkChangedRows();
        }
    } else {
        prompts().inform(m_context.window, kCaption, text);
    }
    emit finished();
}

void WatchCommand::checkChangedRows() {
    if (m_context.busyPanel->isBusy()) {
        return;
    }
    try {
        // The list's marks are written first, so that checkChangedItems has the last word and the
        // reload shows its result.
        m_context.list->saveCheckMarks();
        checkChangedItems(*m_context.database);
    } catch (const DbError& error) {
        prompts().error(m_context.window, kCaption, fromUtf8(databaseErrorMessage(error)));
        return;
    }
    m_context.list->reload();
}

} // namespace quorlin
