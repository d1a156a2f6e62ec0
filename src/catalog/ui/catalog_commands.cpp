/*
 * Runs the category download and the quota query as background jobs and brings their results back
 * to the window's widgets. Each job takes a copy of the service settings when it starts, but
 * reaches the database and the diagnostic box through pointers, so stopWork has to finish while
 * those still exist. The busy panel and a shared cancel flag guard the download. A quota figure is
 * stored with the host and user code it belongs to, and is given out only while these are the
 * present ones.
 */
#include "catalog/ui/catalog_commands.h"

#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "base/ui/screen_fit.h"
#include "catalog/category_download.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings.h"
#include "catalog/top_categories.h"
#include "catalog/ui/mapping_list_window.h"
#include "store/database.h"
#include "store/db_messages.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");

} // namespace

// The context is moved into the member before the body runs, so the body reads m_context and not
// the emptied parameter. The drop-down pointer is used here at once and must be set.
CatalogCommands::CatalogCommands(CatalogCommandsContext context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    m_context.itemCats->setEnabled(true);
}

CatalogCommands::~CatalogCommands() {
    stopWork();
}

void CatalogCommands::stopWork() {
    // The workers report to this object and use the window's database and diagnostic box: they
    // end before any of those go. A cancelled download stops its transfer at once.
    if (m_download.running()) {
        m_context.cancel->request();
    }
    m_download.wait();
    m_flow.wait(); // a report still queued finds the work ended
}

bool CatalogCommands::busy() const {
    return m_context.busyPanel->isBusy();
}

void CatalogCommands::downloadCategoryTree() {
    // A cancelled download may still be finishing its request; it ends before another starts.
    if (busy() || m_download.running()) {
        return;
    }
    // Cleared only after the running check above: clearing earlier would take back the cancel of a
    // download that is still finishing. A flag left set would cancel the new one.
    m_context.cancel->clear();
    if (!prompts().question(m_context.window, kCaption, fromUtf8(kItemcatsQuestion))) {
        return;
    }
    m_context.busyPanel->showBusy(fromUtf8(kItemcatsBusyText));

    const ServiceConnection app = *m_context.serviceApp;
    const Database* db = m_context.database;
    DiagnosticSink* sink = m_context.diagnostics;
    CancelFlagPtr cancel = m_context.cancel;
    m_download.start(
        [app, db, sink, cancel, open = m_context.openDatabase] {
            // Every exception becomes a Failed result, so finishDownload still runs, hides the
            // panel and shows the text.
            try {
                Database own;
                if (open) {
                    own = open();
                }
                // The worker falls back to the window's connection when there is no opener or the
                // connection it returned is not open.
                return downloadCategories(app, own.isOpen() ? own : *db, sink, cancel->atomic());
            } catch (const DbError& error) {
                return ItemcatsDownloadResult{ItemcatsDownloadResult::Outcome::Failed,
                                              databaseErrorMessage(error), 0};
            } catch (const std::exception& error) {
                return ItemcatsDownloadResult{ItemcatsDownloadResult::Outcome::Failed, error.what(), 0};
            } catch (...) {
                return ItemcatsDownloadResult{ItemcatsDownloadResult::Outcome::Failed, "未知错误", 0};
            }
        },
        [this](const ItemcatsDownloadResult& result) { finishDownload(result); }, cancel);
}

void CatalogCommands::finishDownload(const ItemcatsDownloadResult& result) {
    const QString message = fromUtf8(result.message);
    switch (result.outcome) {
    case ItemcatsDownloadResult::Outcome::Cancelled:
        // The cancel button has hidden the panel already; a cancel shows no message.
        m_context.cancel->clear();
        break;
    case ItemcatsDownloadResult::Outcome::Stored:
        m_context.busyPanel->hide();
        // The drop-down shows the new tree now, not after the next start.
        loadTopCategories();
        prompts().inform(m_context.window, kCaption,
                         message + QStringLiteral("\r\n") + fromUtf8(categoryCountText(result.stored)));
        break;
    case ItemcatsDownloadResult::Outcome::Failed:
        m_context.busyPanel->hide();
        prompts().error(m_context.window, kCaption, message);
        break;
    }
    emit downloadFinished();
}

void CatalogCommands::countStoredCategories() {
    try {
        prompts().inform(m_context.window, kCaption,
                         fromUtf8(categoryCountText(countCategories(*m_context.database))));
    } catch (const DbError& error) {
        prompts().error(m_context.window, kCaption, fromUtf8(databaseErrorMessage(error)));
    }
}

void CatalogCommands::loadTopCategories() {
    QComboBox* combo = m_context.itemCats;
    combo->clear();
    TopCategoryChoice choice;
    try {
        // The qualifier picks the free function; the bare name would find this member and recurse.
        // After a database error the choice stays empty and the drop-down is left blank.
        choice = quorlin::loadTopCategories(*m_context.database);
    } catch (const DbError& error) {
        prompts().error(m_context.window, kCaption, fromUtf8(databaseErrorMessage(error)));
    }
    combo->setUpdatesEnabled(false);
    for (const TopCategory& entry : choice.entries) {
        combo->addItem(fromUtf8(entry.name), fromUtf8(entry.cid));
    }
    combo->setUpdatesEnabled(true);
    // Qt selects the first item added to an empty drop-down by itself, so this call is needed even
    // for -1, which clears that selection.
    combo->setCurrentIndex(choice.selected);
}

void CatalogCommands::openMappingWindow() {
    // Created on first use and kept for later openings; the main window owns it as its parent.
    if (m_mappingWindow == nullptr) {
        m_mappingWindow = new MappingListWindow(*m_context.database, nullptr, m_context.window);
        m_mappingWindow->setWorkerDatabase(m_context.openDatabase);
        fitIntoScreen(*m_mappingWindow);
    }
    m_mappingWindow->exec();
}

std::string CatalogCommands::flowKey() const {
    const ServiceConnection& app = *m_context.serviceApp;
    // The line break keeps the two parts apart: host "ab" with code "c" and host "a" with code
    // "bc" give different keys.
    return app.serviceHost + '\n' + app.userCode;
}

void CatalogCommands::readQuota() {
    QLabel* pane = m_context.flowPane;
    pane->setText(fromUtf8(kFlowLoadingCaption));
    pane->show();
    if (m_flow.running()) {
        return; // its reply is checked against the settings when it arrives
    }

    const ServiceConnection app = *m_context.serviceApp;
    const std::string key = flowKey();
    DiagnosticSink* sink = m_context.diagnostics;
    m_flow.start(
        [app, sink] {
            try {
                return quorlin::readQuota(app, sink);
            } catch (...) {
                FlowState flow;
                flow.visible = false; // as for a failed query: the pane hides
                return flow;
            }
        },
        [this, key](const FlowState& flow) {
            // The key captured at the start is compared with one built from the settings of this
            // moment, so a change of host or user code counts and a change of app key does not.
            if (key != flowKey()) {
                // Asked for settings that have since changed (a late reply): ask again.
                readQuota();
                return;
            }
            m_context.flowPane->setText(fromUtf8(flow.caption));
            m_context.flowPane->setVisible(flow.visible);
            takeFlow(flow);
            emit flowUpdated();
        });
}

void CatalogCommands::takeFlow(const FlowState& flow) {
    if (flow.caption == kFlowLoadingCaption) {
        return; // no reply yet
    }
    // The figure is filed under the present settings, so a caller must pass only a reply that was
    // asked with them. A failed query or a reply that is no plain figure overwrites the earlier
    // figure with nothing.
    m_lastFlowKey = flowKey();
    m_lastRemaining = flow.remaining;
}

std::optional<long long> CatalogCommands::lastRemaining() const {
    // After 120 was read for one user code, switching to another gives no value until its reply
    // arrives; switching back before that gives 120 again.
    if (m_lastFlowKey != flowKey()) {
        return std::nullopt;
    }
    return m_lastRemaining;
}

void CatalogCommands::flowPaneClicked() {
    if (!busy()) {
        readQuota();
    }
}

} // namespace quorlin
