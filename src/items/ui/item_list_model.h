#pragma once

// The rows of the item list as a table model: seven columns, a check box bound to bcheck in the
// first column, the state image, and the row colours by position. The rows are held once, as
// loaded; the sort reorders them in place so that the row colours follow the position. Prices
// read with two decimals, right-aligned; the rows keep them as the page wrote them.

#include "base/background_job.h"
#include "items/item_row.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quorlin {

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int ColumnCount = 7;

    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void clear();
    void appendRows(std::vector<ItemRow>&& rows);
    // Room for a load whose size is known, so that appending never moves the rows again.
    void reserve(std::size_t count) { m_rows.reserve(count); }
    void setRows(std::vector<ItemRow>&& rows);
    const std::vector<ItemRow>& rows() const { return m_rows; }
    const ItemRow& item(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    // Sorts by the column with the current direction, then flips it (descending first).
    void sortColumn(int column);
    // Sorts by the column in the order given; the next sortColumn takes the other direction.
    void sortBy(int column, bool ascending);
    // The column of the last sort (-1 when the rows are in the order they were loaded in) and
    // its direction. A reload keeps them: the view sorts the new rows the same way.
    int sortedColumn() const { return m_sortedColumn; }
    bool sortedAscending() const { return m_sortedAscending; }

    // Check marks.
    void setRowChecked(int row, bool checked);
    void setAllChecked(bool checked);
    std::vector<std::int64_t> checkedIds() const;
    std::vector<std::int64_t> uncheckedIds() const;
    // The rows whose mark differs from the stored one, by their new mark.
    void changedMarks(std::vector<std::int64_t>& checked, std::vector<std::int64_t>& unchecked) const;
    // The marks as they are now have been stored.
    void marksStored();
    // Index of the first checked row, or -1.
    int firstCheckedRow() const;
    int checkedCount() const;

    // Single-row changes of a download run, by the row's key. False when the row is not listed.
    int rowOfId(std::int64_t uniqid) const;
    bool setItemState(std::int64_t uniqid, ItemState state);
    // A mark someone else has already stored in the table: storing the marks leaves it alone,
    // and a later change of it is stored again.
    bool setItemCheckedStored(std::int64_t uniqid, bool checked);
    bool setItemRemark(std::int64_t uniqid, const std::string& remark);

    static QIcon stateIcon(ItemState state);

  private:
    void rebuildIndex() const;

    std::vector<ItemRow> m_rows;
    // Rows replaced by a load are freed on a thread of their own: at a million rows freeing them
    // took about half a second of the window's time. The next replacement waits for it.
    BackgroundJob<void> m_disposal;
    bool m_ascending = false;
    int m_sortedColumn = -1;
    bool m_sortedAscending = false;
    mutable std::unordered_map<std::int64_t, int> m_rowOfId;
    mutable bool m_indexValid = false;
};

} // namespace quorlin
