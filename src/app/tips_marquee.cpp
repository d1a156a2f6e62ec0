/*
 * Moves one line of text leftwards across the pane with a timer. setText, showing and hiding
 * decide whether the timer runs; each tick advances m_offset and asks for a repaint, which works
 * out the text's position from it.
 */
#include "app/tips_marquee.h"

#include <QPainter>
#include <QTimer>

namespace quorlin::app {

TipsMarquee::TipsMarquee(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("TipsMarquee"));
    m_timer->setInterval(kScrollDelayMs);
    connect(m_timer, &QTimer::timeout, this, &TipsMarquee::step);
    setMinimumWidth(40);
}

void TipsMarquee::setText(const QString& text) {
    m_text = text;
    m_offset = 0;
    updateTimer();
    update();
}

void TipsMarquee::updateTimer() {
    // No timer ticks for an empty pane or one that nobody sees.
    if (!m_text.isEmpty() && isVisible()) {
        m_timer->start();
    } else {
        m_timer->stop();
    }
}

void TipsMarquee::step() {
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    ++m_offset;
    // With a pane 200 wide and text 300 wide, the text starts at the right edge and has just left
    // on the left at offset 500; 501 starts over.
    if (m_offset > width() + textWidth) {
        m_offset = 0;
    }
    update();
}

void TipsMarquee::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 128)); // navy
    const int x = width() - m_offset;
    painter.drawText(QRect(x, 0, fontMetrics().horizontalAdvance(m_text) + 4, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

void TipsMarquee::showEvent(QShowEvent*) {
    updateTimer();
}

void TipsMarquee::hideEvent(QHideEvent*) {
    m_timer->stop();
}

} // namespace quorlin::app
