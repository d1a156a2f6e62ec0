/*
 * Wraps layout items into lines and reports the height that this takes. Measuring and placing
 * share one pass: heightForWidth runs arrange without applying it and setGeometry runs it with
 * applying, so the promised height and the real placement follow the same line breaks. The layout
 * owns its items until takeAt hands them out.
 */
#include "base/ui/flow_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace quorlin {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing) {}

FlowLayout::~FlowLayout() {
    // Relies on takeAt returning null once the list is empty. Deleting a widget's item leaves the
    // widget itself alone.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// The caller owns the returned item from here on.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    // The rectangle's height can be 0 because arrange reads its position and width but not its
    // height.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item: everything else can move to a line of its own.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    // The height covers just the tallest item; the height for several lines comes from
    // heightForWidth.
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    const int spacing = horizontalSpacing();
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // Spacing is added between items, not before the first: widths 50 and 70 with spacing 6
        // give 126.
        width += (width > 0 ? spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// A spacing of 0 is kept as it is; a negative one asks the style.
int FlowLayout::horizontalSpacing() const {
    return m_horizontalSpacing >= 0 ? m_horizontalSpacing : styleSpacing(true);
}

int FlowLayout::verticalSpacing() const {
    return m_verticalSpacing >= 0 ? m_verticalSpacing : styleSpacing(false);
}

int FlowLayout::styleSpacing(bool horizontal) const {
    const QWidget* owner = parentWidget();
    if (owner == nullptr) {
        return 6;
    }
    return owner->style()->pixelMetric(
        horizontal ? QStyle::PM_LayoutHorizontalSpacing : QStyle::PM_LayoutVerticalSpacing, nullptr, owner);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int hSpacing = horizontalSpacing();
    const int vSpacing = verticalSpacing();
    // Items of one line share its height and are centred in it, as in a row of a box layout.
    QList<QLayoutItem*> line;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    auto placeLine = [&] {
        if (apply) {
            int left = area.x();
            for (QLayoutItem* item : line) {
                // An item wider than the whole line gets the line, down to its minimum.
                QSize size = item->sizeHint();
                size.setWidth(std::max(std::min(size.width(), area.width()), item->minimumSize().width()));
                item->setGeometry(QRect(QPoint(left, y + (lineHeight - size.height()) / 2), size));
                left += size.width() + hSpacing;
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // QRect::right() is x + width - 1, hence the + 1. In an area 100 wide with spacing 10, a
        // 50 wide item after a 40 wide one ends exactly at 100 and stays. The first item of a line
        // is never wrapped, so an overwide one leaves no empty line before it.
        if (!line.isEmpty() && x + hint.width() > area.right() + 1) {
            // The line must be placed before y and lineHeight change, since placeLine reads both
            // by reference.
            placeLine();
            y += lineHeight + vSpacing;
            x = area.x();
            lineHeight = 0;
        }
        line.append(item);
        x += hint.width() + hSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The last line has no successor to trigger its placement. Without items the result is the top
    // plus the bottom margin.
    placeLine();
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace quorlin
