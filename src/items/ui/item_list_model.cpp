#include "items/ui/item_list_model.h"

#include "items/item_sort.h"
#include "items/row_colors.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quorlin {

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Column 0 is the state, so the row's own text fields start one column later: this column is
// subItem(3).
constexpr int kPriceColumn = 4;

// "12.5" reads "12.50"; a price that is no plain number is shown as written.
QString priceText(const std::string& price) {
    bool ok = false;
    const QString text = toQString(price);
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? QString::number(value, 'f', 2) : text;
}

QIcon drawStateIcon(ItemState state) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case ItemState::NotDownloaded:
        // An empty grey ring: nothing fetched yet.
        painter.setPen(QPen(QColor(128, 128, 128), 2));
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        break;
    case ItemState::Downloaded: {
        // A green disc with a white tick.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(46, 160, 67));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const std::array<QPointF, 3> tick = {QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5.5)};
        painter.drawPolyline(tick.data(), static_cast<int>(tick.size()));
        break;
    }
    case ItemState::Downloading: {
        // A blue disc with a white downward arrow.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(33, 110, 200));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(8, 4), QPointF(8, 11));
        const std::array<QPointF, 3> head = {QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)};
        painter.drawPolyline(head.data(), static_cast<int>(head.size()));
        break;
    }
    }
    return QIcon(pixmap);
}

// A downloaded row the watch found changed (an amber disc with a white "!") or gone (a red disc
// with a white cross).
QIcon drawWatchIcon(WatchMark mark) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark == WatchMark::Changed ? QColor(230, 140, 0) : QColor(200, 40, 40));
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (mark == WatchMark::Changed) {
        painter.drawLine(QPointF(8, 4), QPointF(8, 9));
        painter.drawPoint(QPointF(8, 12));
    } else {
        painter.drawLine(QPointF(5, 5), QPointF(11, 11));
        painter.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    return QIcon(pixmap);
}

QColor watchColor(WatchMark mark) {
    return mark == WatchMark::Changed ? QColor(160, 90, 0) : QColor(190, 0, 0);
}

QString watchToolTip(const ItemRow& row) {
    QStringList lines{QString::fromUtf8(shownStateCaption(row))};
    for (const std::string& finding : watchFindings(row.remark)) {
        lines << toQString(finding);
    }
    return lines.join(QLatin1Char('\n'));
}

// An orange square with a white pen stroke: the reseller has typed own values for the offer.
QIcon drawOwnValuesIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 126, 34));
    painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
    return QIcon(pixmap);
}

constexpr int kTitleColumn = 2;

} // namespace

ItemListModel::ItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const ItemRow& row = item(index.row());
    switch (role) {
    case Qt::ToolTipRole:
        if (index.column() == 0 && watchMark(row) != WatchMark::None) {
            return watchToolTip(row);
        }
        if (index.column() == kTitleColumn) {
            if (const auto own = m_ownValues.find(row.numIid); own != m_ownValues.end()) {
                return toQString(row.title) + QLatin1Char('\n') + own->second;
            }
        }
        [[fallthrough]];
    case Qt::DisplayRole:
        if (index.column() == 0) {
            return QString::fromUtf8(shownStateCaption(row));
        }
        if (index.column() == kPriceColumn) {
            return priceText(row.salePrice);
        }
        return toQString(row.subItem(index.column() - 1));
    case Qt::TextAlignmentRole:
        if (index.column() == kPriceColumn) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    case Qt::CheckStateRole:
        if (index.column() == 0) {
            return row.checked ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() == 0) {
            return watchMark(row) != WatchMark::None ? watchIcon(watchMark(row)) : stateIcon(row.state);
        }
        if (index.column() == kTitleColumn && m_ownValues.contains(row.numIid)) {
            static const QIcon own = drawOwnValuesIcon();
            return own;
        }
        return {};
    case Qt::BackgroundRole: {
        const RowColor color = rowFillColor(static_cast<std::size_t>(index.row()));
        return QBrush(QColor(color.red, color.green, color.blue));
    }
    case Qt::ForegroundRole:
        if (index.column() == 0 && watchMark(row) != WatchMark::None) {
            return QBrush(watchColor(watchMark(row)));
        }
        return QBrush(Qt::black);
    default:
        return {};
    }
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) {
        return false;
    }
    // A check box delivers Qt::Checked (2) or Qt::Unchecked (0); a partial mark (1) would count as
    // unchecked. Setting the mark a row already has still returns true, but signals nothing.
    setRowChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const captions[ColumnCount] = {
        "状态", "宝贝链接地址(URL)", "宝贝名称", "总销量", "页面价格", "numiid", ""};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

void ItemListModel::keep(std::vector<ItemRow>&& rows) {
    if (rows.empty()) {
        return;
    }
    // A vector's rows stay where they are when the vector itself moves.
    m_storage.push_back(std::move(rows));
    for (ItemRow& row : m_storage.back()) {
        m_order.push_back(&row);
    }
}

void ItemListModel::appendRows(std::vector<std::vector<ItemRow>>&& chunks) {
    std::size_t count = 0;
    for (const std::vector<ItemRow>& chunk : chunks) {
        count += chunk.size();
    }
    if (count == 0) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(count) - 1);
    for (std::vector<ItemRow>& chunk : chunks) {
        keep(std::move(chunk));
    }
    m_indexValid = false;
    endInsertRows();
}

void ItemListModel::setRows(std::vector<ItemRow>&& rows) {
    beginResetModel();
    std::vector<std::vector<ItemRow>> replaced = std::exchange(m_storage, {});
    m_order.clear();
    m_order.reserve(rows.size());
    keep(std::move(rows));
    m_indexValid = false;
    endResetModel();
    dispose(std::move(replaced));
}

std::vector<std::vector<ItemRow>> ItemListModel::takeRows() {
    beginResetModel();
    std::vector<std::vector<ItemRow>> rows = std::exchange(m_storage, {});
    m_order.clear();
    m_indexValid = false;
    endResetModel();
    return rows;
}

void ItemListModel::dispose(std::vector<std::vector<ItemRow>>&& rows) {
    if (!rows.empty()) {
        m_disposal = BackgroundJob<void>::start([old = std::move(rows)]() mutable { old = {}; });
    }
}

void ItemListModel::sortColumn(int column) {
    sortBy(column, m_ascending);
}

void ItemListModel::sortBy(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The rows that persistent indexes (the current row, the selection) point at are found again
    // in one pass over the new order.
    const QModelIndexList before = persistentIndexList();
    std::vector<const ItemRow*> pointed;
    pointed.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        pointed.push_back(&item(index.row()));
    }
    sortItemOrder(m_order, column, ascending);
    m_ascending = !ascending;
    m_sortedColumn = column;
    m_sortedAscending = ascending;
    m_indexValid = false;
    if (!pointed.empty()) {
        std::unordered_map<const ItemRow*, int> newRow;
        for (const ItemRow* row : pointed) {
            newRow.emplace(row, -1);
        }
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            if (const auto found = newRow.find(m_order[i]); found != newRow.end()) {
                found->second = static_cast<int>(i);
            }
        }
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            after.push_back(index(newRow.at(pointed[static_cast<std::size_t>(i)]), before[i].column()));
        }
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ItemListModel::setRowChecked(int row, bool checked) {
    if (row < 0 || row >= rowCount() || at(row).checked == checked) {
        return;
    }
    at(row).checked = checked;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void ItemListModel::setAllChecked(bool checked) {
    if (m_order.empty()) {
        return;
    }
    for (std::vector<ItemRow>& chunk : m_storage) {
        for (ItemRow& row : chunk) {
            row.checked = checked;
        }
    }
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

std::vector<std::int64_t> ItemListModel::checkedIds() const {
    std::vector<std::int64_t> ids;
    for (const ItemRow& row : rows()) {
        if (row.checked) {
            ids.push_back(row.uniqid);
        }
    }
    return ids;
}

std::vector<std::int64_t> ItemListModel::uncheckedIds() const {
    std::vector<std::int64_t> ids;
    for (const ItemRow& row : rows()) {
        if (!row.checked) {
            ids.push_back(row.uniqid);
        }
    }
    return ids;
}

void ItemListModel::changedMarks(std::vector<std::int64_t>& checked,
                                 std::vector<std::int64_t>& unchecked) const {
    for (const ItemRow& row : rows()) {
        if (row.checked != row.storedChecked) {
            (row.checked ? checked : unchecked).push_back(row.uniqid);
        }
    }
}

void ItemListModel::marksStored() {
    for (std::vector<ItemRow>& chunk : m_storage) {
        for (ItemRow& row : chunk) {
            row.storedChecked = row.checked;
        }
    }
}

int ItemListModel::firstCheckedRow() const {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        if (m_order[i]->checked) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ItemListModel::checkedCount() const {
    return static_cast<int>(
        std::count_if(m_order.begin(), m_order.end(), [](const ItemRow* r) { return r->checked; }));
}

void ItemListModel::rebuildIndex() const {
    m_rowOfId.clear();
    m_rowOfId.reserve(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        m_rowOfId.emplace(m_order[i]->uniqid, static_cast<int>(i));
    }
    m_indexValid = true;
}

// The table is built at the first lookup after a change, so a load in many batches costs one pass
// over the rows, not one per batch.
int ItemListModel::rowOfId(std::int64_t uniqid) const {
    if (!m_indexValid) {
        rebuildIndex();
    }
    const auto found = m_rowOfId.find(uniqid);
    return found == m_rowOfId.end() ? -1 : found->second;
}

bool ItemListModel::setItemState(std::int64_t uniqid, ItemState state) {
    const int row = rowOfId(uniqid);
    if (row < 0) {
        return false;
    }
    at(row).state = state;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole, Qt::DecorationRole});
    return true;
}

bool ItemListModel::setItemCheckedStored(std::int64_t uniqid, bool checked) {
    const int row = rowOfId(uniqid);
    if (row < 0) {
        return false;
    }
    setRowChecked(row, checked);
    at(row).storedChecked = checked;
    return true;
}

bool ItemListModel::setItemRemark(std::int64_t uniqid, const std::string& remark) {
    const int row = rowOfId(uniqid);
    if (row < 0) {
        return false;
    }
    at(row).remark = remark;
    // The state column shows what a watch's remark says too.
    emit dataChanged(index(row, 0), index(row, 0),
                     {Qt::DisplayRole, Qt::DecorationRole, Qt::ForegroundRole, Qt::ToolTipRole});
    emit dataChanged(index(row, 6), index(row, 6), {Qt::DisplayRole});
    return true;
}

ItemListModel::WatchCounts ItemListModel::watchCounts() const {
    WatchCounts counts;
    for (const ItemRow* row : m_order) {
        switch (watchMark(*row)) {
        case WatchMark::Changed:
            ++counts.changed;
            break;
        case WatchMark::TakenDown:
            ++counts.takenDown;
            break;
        case WatchMark::None:
            break;
        }
    }
    return counts;
}

QIcon ItemListModel::watchIcon(WatchMark mark) {
    static const std::array<QIcon, 2> icons = {drawWatchIcon(WatchMark::Changed),
                                               drawWatchIcon(WatchMark::TakenDown)};
    return icons[mark == WatchMark::Changed ? 0 : 1];
}

void ItemListModel::setOwnValues(const std::vector<OfferOverride>& all) {
    m_ownValues.clear();
    for (const OfferOverride& values : all) {
        m_ownValues[values.offerId] = toQString(overrideLines(values));
    }
    if (!m_order.empty()) {
        emit dataChanged(index(0, kTitleColumn), index(rowCount() - 1, kTitleColumn),
                         {Qt::DecorationRole, Qt::ToolTipRole});
    }
}

bool ItemListModel::hasOwnValues(int row) const {
    return m_ownValues.contains(item(row).numIid);
}

QIcon ItemListModel::stateIcon(ItemState state) {
    // Drawn once, at the first call, because a pixmap needs the running GUI application. The
    // state's numeric value is the array index, so the order here has to match the enumeration.
    static const std::array<QIcon, 3> icons = {drawStateIcon(ItemState::NotDownloaded),
                                               drawStateIcon(ItemState::Downloaded),
                                               drawStateIcon(ItemState::Downloading)};
    return icons[static_cast<std::size_t>(state)];
}

} // namespace quorlin
