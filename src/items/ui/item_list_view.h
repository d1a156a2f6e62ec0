#pragma once

// The item list: a table view over ItemListModel, its load with the busy panel, the totals text,
// the stored check marks, the commands of its pop-up menu, its column widths and sort as kept
// between starts, and addresses dropped or pasted onto it.

#include "items/item_store.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_row_reader.h"
#include "store/database.h"

#include <QPointer>
#include <QTableView>
#include <QUrl>

#include <functional>
#include <memory>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QMenu;
class QTimer;

namespace quorlin {

class BusyPanel;
class MoveToGroupDialog;

class ItemListView : public QTableView {
    Q_OBJECT
  public:
    explicit ItemListView(QWidget* parent = nullptr);
    ~ItemListView() override;

    void setDatabase(const Database* db) { m_db = db; }
    // The busy panel shown while loading; panelMain is disabled meanwhile (may be null).
    void setBusyPanel(BusyPanel* panel, QWidget* panelMain);
    // Where the filters of a reload come from (the header strip's controls).
    void setFilterSource(std::function<ItemFilter()> source) { m_filterSource = std::move(source); }
    // How pages are opened (tests replace the browser).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    ItemListModel* itemModel() const { return m_model; }
    QMenu* popupMenu() const { return m_popup; }
    bool isBusy() const;
    bool isLoading() const { return m_reader != nullptr; }

    // Reloads the list with the filter, in steps that keep the window responsive; nothing happens
    // while the busy panel is shown. loadFinished() follows, also after a cancel or an error.
    void refreshRows(const ItemFilter& filter);
    // The same, reading every row before returning (start-up tests and the benchmark).
    void refreshRowsNow(const ItemFilter& filter);
    // Stores the check marks of the listed rows whose mark changed since it was loaded or stored
    // (the other listed rows already hold theirs).
    void saveCheckMarks();
    // Stores the check marks, then reloads with the filter source's filter.
    void reload();
    // The totals text: the rows of the partition (counted now) and the rows listed.
    QString totalsText() const;
    // The marks text: the rows ticked and the rows selected ("已勾选 N 项  ,  已选中 M 项").
    QString marksText() const;

    // Pop-up menu commands (selected rows are highlighted ones, checked rows ticked ones).
    void selectAllRows();
    void checkAllRows(bool checked);      // ticks or clears every row
    void checkSelectedRows(bool checked); // ticks or clears the selected rows
    // Space: the selected rows all take the opposite of the current row's mark.
    void toggleSelectedRows();
    void deleteSelectedRows();
    void copySelectedText(int subItem); // one column of the selected rows to the clipboard
    void saveSelection();               // the selected rows to a CSV file
    void moveSelectedRows();            // to another group
    void openSelectedPage();            // the offer page in the browser
    // 编辑宝贝... (also a double click and Enter): the current row's own values, when it is selected,
    // else the first selected row's.
    void editCurrentRow();
    // The check-all box: every row takes its state, unless the window is busy.
    void checkAllFromBox(bool checked);

    // Selected rows in list order.
    std::vector<int> selectedRowNumbers() const;

    // The column widths as "w0,w1,...", and their restore; a text that is not one width of 1 to
    // kMaxColumnWidth per column changes nothing and returns false.
    static constexpr int kMaxColumnWidth = 10000;
    QString columnWidthsText() const;
    bool restoreColumnWidths(const QString& text);
    // The sort as "column,asc" or "column,desc" (empty when unsorted), and its restore: the sort
    // arrow is shown at once and the rows follow with the next load. A text that is neither
    // changes nothing and returns false.
    QString sortText() const;
    bool restoreSort(const QString& text);

    // The lines that dropping mime data or pasting it would offer: its local .txt files of at most
    // kMaxDroppedFileBytes read whole (the encoding detected), else its text. Empty when there is
    // nothing usable.
    static constexpr qint64 kMaxDroppedFileBytes = 16 * 1024 * 1024;
    static QString offeredLines(const QMimeData* mime);
    // Ctrl+V: the clipboard's lines are offered as a drop would offer them.
    void pasteAddresses();

  signals:
    void loadFinished();
    void totalsChanged(const QString& text);
    // The ticked or selected rows changed; emitted once per burst of changes (a check-all ticks
    // thousands of rows one by one).
    void marksChanged(const QString& text);
    // Text or a text file was dropped onto the list, or pasted into it: the add dialog takes it.
    void addressesOffered(const QString& lines);
    // The row's own title, price and stock are to be edited (the window opens the dialog).
    void ownValuesRequested(int row);

  protected:
    // Del deletes the selected rows, Space toggles their marks.
    void keyPressEvent(QKeyEvent* event) override;
    // Home and End reach the first and the last row (with Shift, selecting up to it).
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void loadStep();
    void finishLoad();
    // The totals text with the partition's rows as counted when the load began.
    QString totalsText(std::int64_t total) const;
    void placeBusyPanel();
    std::vector<std::int64_t> selectedIds() const;
    void buildPopupMenu();
    void headerClicked(int column);
    void showSortIndicator();

    const Database* m_db = nullptr;
    ItemListModel* m_model;
    QMenu* m_popup = nullptr;
    BusyPanel* m_busy = nullptr;
    QWidget* m_panelMain = nullptr;
    QPointer<QWidget> m_focusBeforeLoad; // gets the focus back when the load enables the panel again
    QTimer* m_loadTimer;
    QTimer* m_marksTimer;
    std::unique_ptr<ItemRowReader> m_reader;
    std::int64_t m_loadTotal = 0; // rows of the partition when the load began
    std::function<ItemFilter()> m_filterSource;
    std::function<void(const QUrl&)> m_openUrl;
    MoveToGroupDialog* m_moveDialog = nullptr;
};

} // namespace quorlin
