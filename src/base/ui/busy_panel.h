#pragma once

// The busy indicator that long operations show on their window: a white panel with an
// animation, a caption, a cancel button and, for operations that know how
// many steps they have, a progress bar. While it is shown the window counts as busy.

#include "base/cancel_flag.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorlin {

// A 32 x 32 spinning indicator; it only animates while shown.
class BusyAnimation : public QWidget {
    Q_OBJECT
  public:
    explicit BusyAnimation(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QTimer* m_timer;
    int m_frame = 0;
};

class BusyPanel : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kWidth = 418;
    static constexpr int kHeight = 102;

    explicit BusyPanel(CancelFlagPtr cancel, QWidget* parent = nullptr);

    QLabel* captionLabel() const { return m_caption; }
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* progressBar() const { return m_progress; }
    const CancelFlagPtr& cancelFlag() const { return m_cancelFlag; }

    void setCaption(const QString& text);
    // Shows the bar at done of total; a total of 0 or less hides it.
    void setProgress(qint64 done, qint64 total);
    // A line written on the bar (empty: none), e.g. a count and the time left.
    void setProgressText(const QString& text);
    // Sets the caption, hides the bar and its text, shows the panel above its siblings.
    void showBusy(const QString& caption);
    // Whether the panel is shown (on a hidden or minimised window too).
    bool isBusy() const { return !isHidden(); }

  signals:
    // The cancel button was clicked: the panel is already hidden and the flag set.
    void cancelled();

  private:
    CancelFlagPtr m_cancelFlag;
    QLabel* m_caption;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
};

} // namespace quorlin
