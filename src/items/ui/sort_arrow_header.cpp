/*
 * Paints the sort arrow pointing up for an ascending sort, whichever style is in use. QHeaderView
 * fills its paint options through the initStyleOptionForIndex override, which puts in the arrow
 * that upArrow names; upArrow has paintsUp draw a trial arrow once per style and remembers the
 * answer. sortArrow runs the same path, so it reports what is painted.
 */
#include "items/ui/sort_arrow_header.h"

#include <QImage>
#include <QPainter>
#include <QStyle>

namespace quorlin {

namespace {

// Whether the style paints the indicator as an arrow pointing up: its painted rows widen
// downwards. A style that paints nothing measurable is taken as Qt's usual one (SortDown up).
bool paintsUp(const QStyle* style, const QWidget* header, QStyleOptionHeader::SortIndicator indicator) {
    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 32, 32);
    option.sortIndicator = indicator;
    option.palette = header->palette();
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter, header);
    painter.end();
    // Painted pixels in the topmost and the bottommost row that has any: an arrow with rows of 1,
    // 3 and 5 pixels gives 1 < 5, so it points up. With nothing painted, first stays -1 and the
    // answer is false.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        int painted = 0;
        for (int x = 0; x < image.width(); ++x) {
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
        if (painted > 0) {
            first = first < 0 ? painted : first;
            last = painted;
        }
    }
    return first >= 0 && first < last;
}

} // namespace

SortArrowHeader::SortArrowHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

QStyleOptionHeader::SortIndicator SortArrowHeader::sortArrow(int logicalIndex) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    return option.sortIndicator;
}

QStyleOptionHeader::SortIndicator SortArrowHeader::upArrow() const {
    // A change of style shows as another pointer, and the arrow is then measured again.
    if (m_measuredStyle != style()) {
        m_measuredStyle = style();
        m_upArrow = paintsUp(style(), this, QStyleOptionHeader::SortUp) ? QStyleOptionHeader::SortUp
                                                                        : QStyleOptionHeader::SortDown;
    }
    return m_upArrow;
}

void SortArrowHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex) {
        return;
    }
    const QStyleOptionHeader::SortIndicator up = upArrow();
    const QStyleOptionHeader::SortIndicator down =
        up == QStyleOptionHeader::SortUp ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
    option->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? up : down;
}

} // namespace quorlin
