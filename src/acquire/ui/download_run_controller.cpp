/*
 * Takes a start command through its checks and questions, then has DownloadRun work on another
 * thread while the widgets are touched from the UI thread. startRun fills the settings, gives the
 * run a database connection and ties the model's change signals to an Observer. The run calls that
 * Observer from its own thread: questions are answered at once from a copy guarded by a mutex,
 * reports are queued to the controller. finish unties the model, drops the controller's hold on
 * the Observer and asks the end question. The cancelling and quiet flags carry a cancel request
 * through to finish.
 */
#include "acquire/ui/download_run_controller.h"

#include "acquire/download_run.h"
#include "acquire/run_texts.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "convert/package_journal.h"
#include "convert/ui/file_exists_dialog.h"
#include "items/ui/item_list_model.h"
#include "store/db_messages.h"

#include <QLabel>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kViewPackageButton = QStringLiteral("查看数据包(&V)");

} // namespace

// Forwards the run's reports to the UI thread and answers its question from a copy of the
// list's order and check marks, which the UI thread keeps current.
class DownloadRunController::Observer : public DownloadRunObserver {
  public:
    Observer(DownloadRunController* controller, ItemListModel* model)
        : m_controller(controller), m_model(model) {
        // The first copy is made here because the run may ask for a row before the model has
        // signalled any change.
        takeMarks();
    }

    // On the UI thread, whenever the list's rows or marks change.
    void takeMarks() {
        std::vector<RunRow> rows;
        std::vector<bool> checked;
        for (const ItemRow& row : m_model->rows()) {
            rows.push_back(RunRow{row.uniqid, row.detailUrl, row.state == ItemState::Downloaded});
            checked.push_back(row.checked);
        }
        // The copies are built before locking, so the run's thread waits no longer than two moves
        // take.
        std::lock_guard lock(m_mutex);
        m_rows = std::move(rows);
        m_checked = std::move(checked);
    }

    // Each call searches from the top, so a row checked during the run above the present one is
    // still found. With rows 5 and 7 checked and 5 waiting in m_unchecking, the answer is 7.
    std::optional<RunRow> nextCheckedRow() override {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            // A row the run unchecked counts as unchecked before the list shows it.
            if (m_checked[i] && !m_unchecking.contains(m_rows[i].uniqid)) {
                return m_rows[i];
            }
        }
        return std::nullopt;
    }
    std::optional<RunRow> nextCheckedAfter(std::int64_t uniqid) override {
        std::lock_guard lock(m_mutex);
        bool after = false;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (after && m_checked[i] && !m_unchecking.contains(m_rows[i].uniqid)) {
                return m_rows[i];
            }
            // Set after the test, so the row asked about is not its own successor. With rows 4, 9
            // and 12 and 9 unchecked, asking after 4 gives 12; an id no longer in the list gives
            // nothing.
            after = after || m_rows[i].uniqid == uniqid;
        }
        return std::nullopt;
    }
    void rowState(std::int64_t id, ItemState state) override {
        post([this, id, state] { m_model->setItemState(id, state); });
    }
    void rowRemark(std::int64_t id, const std::string& remark) override {
        post([this, id, remark] { m_model->setItemRemark(id, remark); });
    }
    // The id enters m_unchecking on the run's thread before the list change is queued. Otherwise
    // nextCheckedRow could hand out the same row again while the UI thread is behind.
    void rowChecked(std::int64_t id, bool checked) override {
        if (!checked) {
            std::lock_guard lock(m_mutex);
            m_unchecking.insert(id);
        }
        post([this, id, checked] {
            m_model->setItemCheckedStored(id, checked);
            // Locked after the model call, not before: a dataChanged emitted there runs takeMarks
            // on this same thread, and std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(m_mutex);
            m_unchecking.erase(id);
        });
    }
    void caption(const std::string& text) override {
        post([this, text] {
            DownloadRunController* c = m_controller;
            QString caption = fromUtf8(text);
            // Once cancel was asked for, the panel's last line says so whatever the run reports.
            if (c->m_cancelling) {
                caption += QStringLiteral("\r\n") + fromUtf8(kRunCancelledLine);
            }
            c->m_context.busyPanel->setCaption(caption);
        });
    }
    void flow(const FlowState& state) override {
        post([this, state] {
            DownloadRunController* c = m_controller;
            // The settings changed during the run: the figure is another user code's.
            if (c->m_context.serviceApp && c->m_context.serviceApp().userCode != c->m_runUserCode) {
                return;
            }
            if (QLabel* pane = c->m_context.flowPane) {
                pane->setText(fromUtf8(state.caption));
                pane->setVisible(state.visible);
            }
            if (c->m_context.flowShown) {
                c->m_context.flowShown(state);
            }
        });
    }
    void offerDone(const OfferDone& done) override {
        post([this, ordinal = done.ordinal] { m_controller->offerDone(ordinal); });
    }
    // The box opens from the UI event loop, so the run goes on without waiting for it to be
    // closed.
    void errorMessage(const std::string& text) override {
        post([this, text] { prompts().error(m_controller->m_context.window, kCaption, fromUtf8(text)); });
    }
    // Queued calls run in the order posted, so the list sees a row's state, remark and check mark
    // in the order the run reported them. The lambdas capture values because the caller's
    // references may be gone by then.
    void post(std::function<void()> work) {
        QMetaObject::invokeMethod(m_controller, std::move(work), Qt::QueuedConnection);
    }

  private:
    DownloadRunController* m_controller;
    ItemListModel* m_model;
    // Guards the two row copies and m_unchecking, which both threads use.
    std::mutex m_mutex;
    std::vector<RunRow> m_rows;
    std::vector<bool> m_checked;
    // Rows the run has unchecked whose queued change has not yet reached the model.
    std::unordered_set<std::int64_t> m_unchecking;
};

// The dialog's parent is read from m_context because context has been moved from by then. This
// relies on m_context being declared before m_fileDialog.
DownloadRunController::DownloadRunController(DownloadRunContext context, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_fileDialog(new FileExistsDialog(m_context.window)) {
    // The panel's cancel button hides the panel; while the offer in hand is finished it comes back
    // and says the run was cancelled, rather than the run going on out of sight.
    connect(m_context.busyPanel, &BusyPanel::cancelled, this, [this] {
        if (m_run.running()) {
            showCancelled();
        }
    });
}

DownloadRunController::~DownloadRunController() {
    stopRun();
}

// Blocks the caller until the run has ended. The destructor relies on this, since the Observer
// posts to the controller from the run's thread.
void DownloadRunController::stopRun() {
    if (m_run.running()) {
        m_context.cancel->request();
        m_run.wait();
    }
}

void DownloadRunController::cancelRun(bool quiet) {
    if (!m_run.running()) {
        return;
    }
    // Quiet sticks: a later cancelRun(false) does not bring the end message back.
    m_quietEnd = m_quietEnd || quiet;
    m_context.cancel->request();
    showCancelled();
}

void DownloadRunController::showCancelled() {
    BusyPanel* panel = m_context.busyPanel;
    // The cancelled line is added here once; a second cancel just brings the panel back. Captions
    // that arrive later get the line from Observer::caption.
    if (!m_cancelling) {
        m_cancelling = true;
        panel->setCaption(panel->captionLabel()->text() + QStringLiteral("\r\n") +
                          fromUtf8(kRunCancelledLine));
    }
    if (!panel->isBusy()) {
        panel->show();
        panel->raise();
    }
}

void DownloadRunController::offerDone(int ordinal) {
    showProgress(ordinal);
}

// The ordinal of the finished offer serves as the count done. If 3 rows were checked at the start
// and a fourth offer finishes, the total becomes 4 and the bar shows 4 of 4.
void DownloadRunController::showProgress(int done) {
    // Rows checked during the run are taken too: the total grows with them.
    m_total = std::max(m_total, done);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_startedAt);
    m_progressText = fromUtf8(progressLine(done, m_total, elapsed));
    m_context.busyPanel->setProgress(done, m_total);
    // The caption above counts the offers; the bar adds only the time left.
    m_context.busyPanel->setProgressText(fromUtf8(timeLeftText(done, m_total, elapsed)));
    emit progressChanged(m_progressText);
}

void DownloadRunController::startRun(PackageKind kind) {
    BusyPanel* panel = m_context.busyPanel;
    // Another operation, or a cancelled run that is still ending its offer.
    if (panel->isBusy() || m_run.running()) {
        return;
    }
    // Clears a cancel left from earlier, which would otherwise stop the new run. It has to follow
    // the running check, or it would take back the cancel of a run still ending.
    m_context.cancel->clear();
    QWidget* window = m_context.window;
    ItemListModel* model = m_context.model ? m_context.model() : nullptr;
    if (model == nullptr || model->firstCheckedRow() < 0) {
        prompts().warn(window, kCaption, fromUtf8(NoCheckedRowMessage));
        return;
    }
    DownloadRunSettings settings = m_context.choices(kind);
    // Kept for comparison, since prepareRun may settle on another path in settings.saveFile.
    const std::string chosenFile = settings.saveFile;
    if (const Status folder = checkSaveFolder(chosenFile); !folder.ok()) {
        prompts().error(window, kCaption, fromUtf8(folder.error()));
        return;
    }
    settings.listing.kind = kind;
    std::string question = startQuestion(kind, settings.listing.pagePrice, model->checkedCount());
    // An unknown quota adds nothing. With 100 units left, 120 checked rows add the line and 100 do
    // not; the user may start either way.
    if (const std::optional<long long> quota = m_context.lastQuota ? m_context.lastQuota() : std::nullopt;
        quota && model->checkedCount() > *quota) {
        question += "\r\n\r\n" + quotaShortLine(model->checkedCount(), *quota);
    }
    if (!prompts().question(window, kCaption, fromUtf8(question), PromptIcon::Question)) {
        return;
    }

    Database db;
    bool prepared = false;
    try {
        db = m_context.openDatabase();
        prepared = prepareRun(db, settings, windowFileExistsPrompter(window, *m_fileDialog, kind),
                              std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        prompts().error(window, kCaption, fromUtf8(commandErrorMessage(error)));
        return;
    }
    if (!prepared) {
        return;
    }
    if (settings.saveFile != chosenFile && m_context.packageChosen) {
        m_context.packageChosen(kind, settings.saveFile);
    }
    // Both lists cover every row, checked or not, and share the model's order, so one index means
    // the same row in each.
    for (const ItemRow& row : model->rows()) {
        settings.listing.rowOfferNumbers.push_back(row.numIid);
        settings.listing.rowPagePrices.push_back(row.salePrice);
    }
    settings.checkedTotal = model->checkedCount();
    settings.diagnostics = m_context.diagnostics;

    panel->showBusy(fromUtf8(processingCaption(1, settings.checkedTotal)));
    m_cancelling = false;
    m_quietEnd = false;
    // These members must be filled before settings is moved into the job below. Observer::flow
    // compares the user code later, and finish opens the package by this path.
    m_runUserCode = settings.app.userCode;
    m_runPackage = settings.saveFile;
    m_total = settings.checkedTotal;
    m_startedAt = std::chrono::steady_clock::now();
    m_observer = std::make_shared<Observer>(this, model);
    // The lambda shares ownership, so the Observer lives at least as long as the model
    // connections, until finish disconnects them.
    const auto takeMarks = [observer = m_observer] { observer->takeMarks(); };
    connect(model, &ItemListModel::layoutChanged, this, takeMarks);
    connect(model, &ItemListModel::modelReset, this, takeMarks);
    connect(model, &ItemListModel::dataChanged, this, takeMarks);

    // Captures are const inside a non-mutable lambda, so a Database captured by value could not be
    // moved on to DownloadRun; through the pointer it can.
    auto shared = std::make_shared<Database>(std::move(db));
    m_run.start(
        [shared, settings = std::move(settings), observer = m_observer, cancel = m_context.cancel] {
            // The run reports its own failures; this only keeps anything else inside the thread.
            try {
                DownloadRun run(std::move(*shared), settings, *observer, cancel);
                return run.run();
            } catch (...) {
                // finish hides the panel for this end without a box of its own.
                RunResult failed;
                failed.end = RunEnd::Failed;
                return failed;
            }
        },
        [this](const RunResult& result) { finish(result); }, m_context.cancel);
    emit runStarted();
    showProgress(0);
}

void DownloadRunController::finish(const RunResult& result) {
    m_lastWritten = result.written;
    const QString question = fromUtf8(result.question);
    const QString folder = fromUtf8(result.outputFolder);
    if (ItemListModel* model = m_context.model ? m_context.model() : nullptr) {
        // Removes every connection from the model to this controller, and with them the lambdas
        // that hold the Observer.
        disconnect(model, nullptr, this, nullptr);
    }
    m_observer.reset();
    // The boxes below go by these copies, as the members are already reset for the next run.
    const bool quiet = m_quietEnd;
    const bool cancelled = m_cancelling;
    m_cancelling = false;
    m_quietEnd = false;
    m_progressText.clear();
    switch (result.end) {
    case RunEnd::Completed:
        m_context.busyPanel->hide();
        // A program that is closing asks nothing more.
        if (!quiet) {
            const PromptAnswer answer = prompts().questionWithExtra(
                m_context.window, kCaption, question, kViewPackageButton, PromptIcon::Information);
            if (answer == PromptAnswer::Yes && m_context.openFolder) {
                m_context.openFolder(folder);
            } else if (answer == PromptAnswer::Extra && m_context.openPackage) {
                m_context.openPackage(fromUtf8(m_runPackage));
            }
        }
        break;
    case RunEnd::WriterFailed:
        break; // the panel stays until the user closes it with its cancel button
    case RunEnd::Cancelled:
    case RunEnd::Failed:
        m_context.busyPanel->hide();
        // The message needs a cancel that came through showCancelled. A run that ends as cancelled
        // without one closes the panel silently.
        if (result.end == RunEnd::Cancelled && cancelled && !quiet) {
            prompts().inform(m_context.window, kCaption, fromUtf8(runCancelledMessage(result.written)));
        }
        break;
    }
    emit runFinished();
}

} // namespace quorlin
