#pragma once

// TipsMarquee: the status bar pane whose text scrolls from right to left, one pixel per tick.

#include <QWidget>

class QTimer;

namespace quorlin::app {

class TipsMarquee : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kScrollDelayMs = 20;

    explicit TipsMarquee(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void step();
    void updateTimer();

    QString m_text;
    int m_offset = 0; // left edge of the text, from the pane's right edge
    QTimer* m_timer;
};

} // namespace quorlin::app
