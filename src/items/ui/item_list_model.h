#pragma once

// The rows of the item list as a table model: seven columns, a check box bound to bcheck in the
// first column, the state image, and the row colours by position. The rows are held once, in the
// chunks they were loaded in, and never move; the list's order is a list of pointers to them,
// which the sort reorders, so that the row colours follow the position. Prices read with two
// decimals, right-aligned; the rows keep them as the page wrote them.

#include "base/background_job.h"
#include "items/item_row.h"
#include "items/offer_overrides.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorlin {

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int ColumnCount = 7;

    // The rows in the list's order, for range-for and by position.
    class Rows {
      public:
        class Iterator {
          public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = ItemRow;
            using difference_type = std::ptrdiff_t;
            using pointer = const ItemRow*;
            using reference = const ItemRow&;
            Iterator() = default;
            explicit Iterator(std::vector<ItemRow*>::const_iterator at) : m_at(at) {}
            const ItemRow& operator*() const { return **m_at; }
            const ItemRow* operator->() const { return *m_at; }
            Iterator& operator++() {
                ++m_at;
                return *this;
            }
            Iterator operator++(int) { return Iterator(m_at++); }
            bool operator==(const Iterator& other) const { return m_at == other.m_at; }

          private:
            std::vector<ItemRow*>::const_iterator m_at;
        };
        explicit Rows(const std::vector<ItemRow*>& order) : m_order(&order) {}
        Iterator begin() const { return Iterator(m_order->begin()); }
        Iterator end() const { return Iterator(m_order->end()); }
        std::size_t size() const { return m_order->size(); }
        bool empty() const { return m_order->empty(); }
        const ItemRow& operator[](std::size_t i) const { return *(*m_order)[i]; }

      private:
        const std::vector<ItemRow*>* m_order;
    };

    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appends the rows of the vectors, which are kept as they are: their rows never move again.
    void appendRows(std::vector<std::vector<ItemRow>>&& chunks);
    // Room for a load whose size is known.
    void reserve(std::size_t count) { m_order.reserve(count); }
    void setRows(std::vector<ItemRow>&& rows);
    // Empties the list and hands its rows over (a load writes its rows over them).
    std::vector<std::vector<ItemRow>> takeRows();
    // Rows nobody needs any longer, freed on another thread.
    void dispose(std::vector<std::vector<ItemRow>>&& rows);
    Rows rows() const { return Rows(m_order); }
    const ItemRow& item(int row) const { return *m_order[static_cast<std::size_t>(row)]; }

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

    // The offers with own values (a mark before the title, the values in its tooltip).
    void setOwnValues(const std::vector<OfferOverride>& all);
    bool hasOwnValues(int row) const;

    static QIcon stateIcon(ItemState state);
    static QIcon watchIcon(WatchMark mark); // Changed or TakenDown

    // The listed rows the last watch found changed or taken down.
    struct WatchCounts {
        int changed = 0;
        int takenDown = 0;
    };
    WatchCounts watchCounts() const;

  private:
    void rebuildIndex() const;
    // Takes the vector's rows into the list, at its end.
    void keep(std::vector<ItemRow>&& rows);
    ItemRow& at(int row) { return *m_order[static_cast<std::size_t>(row)]; }

    // The rows as loaded, in the vectors they came in.
    std::vector<std::vector<ItemRow>> m_storage;
    // The list's order.
    std::vector<ItemRow*> m_order;
    // Rows replaced by a load are freed on a thread of their own: at a million rows freeing them
    // took about half a second of the window's time. The next replacement waits for it.
    BackgroundJob<void> m_disposal;
    bool m_ascending = false;
    int m_sortedColumn = -1;
    bool m_sortedAscending = false;
    mutable std::unordered_map<std::int64_t, int> m_rowOfId;
    std::unordered_map<std::string, QString> m_ownValues; // the tooltip lines, by offer number
    mutable bool m_indexValid = false;
};

} // namespace quorlin
