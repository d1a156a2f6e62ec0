#include "base/ui/elided_path_edit.h"

#include <QPainter>
#include <QStyleOptionFrame>
#include <QToolButton>

#include <algorithm>

namespace quorlin {

namespace {

// QLineEdit's own space between the contents' edge and the text.
constexpr int kTextMargin = 2;

} // namespace

ElidedPathEdit::ElidedPathEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    connect(this, &QLineEdit::textChanged, this, &ElidedPathEdit::updateToolTip);
}

QRect ElidedPathEdit::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area = area.marginsRemoved(textMargins());
    // The buttons of trailing actions (the folder button) sit on the right end of the contents.
    for (const QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->isVisible() && button->geometry().center().x() > area.center().x()) {
            area.setRight(std::min(area.right(), button->geometry().left() - 1));
        }
    }
    return area.adjusted(kTextMargin, 0, -kTextMargin, 0);
}

QString ElidedPathEdit::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
}

void ElidedPathEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event); // it fits: the line edit's own painting, selection and all
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = textArea();
    const int height = fontMetrics().height();
    const QRect line(area.left(), area.top() + (area.height() - height + 1) / 2, area.width(), height);
    painter.setClipRect(area);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void ElidedPathEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    updateToolTip();
}

void ElidedPathEdit::updateToolTip() {
    setToolTip(shownText() == text() ? QString() : text());
}

} // namespace quorlin
