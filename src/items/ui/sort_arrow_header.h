#pragma once

// The list's column header, whose sort arrow points the way the values run: up for an ascending
// sort (the smallest value on top). Qt's header hands the styles the opposite arrow.

#include <QHeaderView>
#include <QStyleOption>

namespace quorlin {

class SortArrowHeader : public QHeaderView {
    Q_OBJECT
  public:
    explicit SortArrowHeader(QWidget* parent = nullptr);

    // The arrow the section is painted with.
    QStyleOptionHeader::SortIndicator sortArrow(int logicalIndex) const;

  protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

} // namespace quorlin
