#pragma once

// The main window's commands of the category data: the category download and count, the
// preferred-category drop-down, the mapping window and the quota pane. Network calls and the
// category store run off the UI thread while the window's busy panel is shown.

#include "base/cancel_flag.h"
#include "base/ui/widget_job.h"
#include "catalog/category_download.h"
#include "catalog/quota_query.h"
#include "store/database.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QWidget;

namespace quorlin {

class BusyPanel;
class DiagnosticSink;
class MappingListWindow;
struct ServiceConnection;

struct CatalogCommandsContext {
    QWidget* window = nullptr;                     // parent of messages and the mapping window
    const Database* database = nullptr;            // the window's connection (UI thread)
    const ServiceConnection* serviceApp = nullptr; // read at the moment each call starts
    BusyPanel* busyPanel = nullptr;                // shown while the category download runs
    CancelFlagPtr cancel;                          // set by the busy panel's cancel button
    DiagnosticSink* diagnostics = nullptr;
    QComboBox* itemCats = nullptr; // the top-level category choice
    QLabel* flowPane = nullptr;    // the quota pane
    // Opens a connection of the worker's own for the category download (each worker has one: a
    // transaction belongs to its connection). Unset: the worker uses `database`.
    std::function<Database()> openDatabase;
};

class CatalogCommands : public QObject {
    Q_OBJECT
  public:
    explicit CatalogCommands(CatalogCommandsContext context, QObject* parent = nullptr);
    ~CatalogCommands() override;

  public slots:
    // "下载淘宝商品类目...": question, then the download behind the busy panel.
    void downloadCategoryTree();
    // "统计已下载淘宝商品类目记录数"
    void countStoredCategories();
    // Fills the category choice from the top level of the local tree and selects key 502's entry.
    void loadTopCategories();
    // "产品类别与淘宝类目映射定义": the mapping window, modal.
    void openMappingWindow();
    // Reads the quota into the quota pane ("正在查询..." until the reply; hidden on failure). A reply
    // for settings that have changed since the query went out is dropped and the query is sent
    // again for the present ones: the pane never shows another user code's figure.
    void readQuota();
    // A quota reply read by someone else (the download run) and shown in the quota pane.
    void takeFlow(const FlowState& flow);
    // The remaining units last read for the present settings, when the reply was a figure.
    std::optional<long long> lastRemaining() const;
    // A click on the quota pane: readQuota unless the window is busy.
    void flowPaneClicked();
    // Before the window goes: cancels the download and waits for the work in progress.
    void stopWork();

  signals:
    // The download's final message has been shown (or it was cancelled).
    void downloadFinished();
    // The quota pane shows the reply.
    void flowUpdated();

  private:
    bool busy() const;
    void finishDownload(const ItemcatsDownloadResult& result);

    CatalogCommandsContext m_context;
    MappingListWindow* m_mappingWindow = nullptr;
    WidgetJob<ItemcatsDownloadResult> m_download{this};
    // Whose quota a reply is: the service host and user code it was asked with.
    std::string flowKey() const;
    std::string m_lastFlowKey;
    std::optional<long long> m_lastRemaining;
    WidgetJob<FlowState> m_flow{this};
};

} // namespace quorlin
