#pragma once

// MappingListWindow: the list of category mappings with add, modify, delete and import from a file.
// The import runs off the UI thread behind the window's busy panel.

#include "base/ui/widget_job.h"
#include "catalog/mapping_import.h"
#include "store/database.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QTreeWidget;

namespace quorlin {

class BusyPanel;
class Database;
class MappingEditDialog;

class MappingListWindow : public QDialog {
    Q_OBJECT
  public:
    // editDialog is the one MappingEditDialog of the program; created here when null.
    explicit MappingListWindow(const Database& db, MappingEditDialog* editDialog = nullptr,
                               QWidget* parent = nullptr);
    ~MappingListWindow() override;

    QTreeWidget* list() const { return m_list; }
    QStatusBar* statusBar() const { return m_status; }
    QMenu* popupMenu() const { return m_popup; }
    BusyPanel* busyPanel() const { return m_busy; }
    MappingEditDialog* editDialog() const { return m_edit; }
    // The import's own connection: a transaction belongs to its connection, so the import never
    // shares one with the window. Unset: the import uses the window's connection.
    void setWorkerDatabase(std::function<Database()> open) { m_openWorkerDatabase = std::move(open); }

  public slots:
    void refreshRows();
    void addClicked();
    void modifyClicked();
    void deleteClicked();
    void importClicked();

  signals:
    // The import's final message has been shown and the list refreshed.
    void importFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

  private:
    void placeBusyPanel();
    bool targetMissing(const std::string& target) const;
    void importFile(const QString& file);

    const Database& m_db;
    std::function<Database()> m_openWorkerDatabase;
    MappingEditDialog* m_edit;
    QToolBar* m_toolbar;
    QTreeWidget* m_list;
    QStatusBar* m_status;
    QLabel* m_statusPane;
    QMenu* m_popup;
    BusyPanel* m_busy;
    bool m_importRunning = false;
    WidgetJob<MappingImportResult> m_worker{this};
    std::atomic<qint64> m_lastProgressMs{0};
};

} // namespace quorlin
