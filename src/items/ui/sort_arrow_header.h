#pragma once

// The list's column header, whose sort arrow points the way the values run: up for an ascending
// sort (the smallest value on top). The styles disagree on which of their two arrows points up
// (Fusion draws SortUp pointing down, Windows' own style pointing up), so the header asks the
// style in use once and hands it whichever arrow it draws pointing up.

#include <QHeaderView>
#include <QStyleOption>

class QStyle;

namespace quorlin {

class SortArrowHeader : public QHeaderView {
    Q_OBJECT
  public:
    explicit SortArrowHeader(QWidget* parent = nullptr);

    // The arrow the section is painted with.
    QStyleOptionHeader::SortIndicator sortArrow(int logicalIndex) const;

  protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;

  private:
    // The indicator the current style paints pointing up.
    QStyleOptionHeader::SortIndicator upArrow() const;
    mutable const QStyle* m_measuredStyle = nullptr;
    mutable QStyleOptionHeader::SortIndicator m_upArrow = QStyleOptionHeader::SortDown;
};

} // namespace quorlin
