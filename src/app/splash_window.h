#pragma once

// The splash window (SplashWindow): borderless, shown for one second while the program starts.

#include <QWidget>

class QLabel;
class QTimer;

namespace quorlin::app {

class SplashWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SplashWindow(QWidget* parent = nullptr);

    QTimer* timer() const { return m_timer; } // hides the splash

  signals:
    // The timer fired (once, 1000 ms after the window was shown); the splash has hidden itself.
    void timeUp();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QTimer* m_timer;
};

} // namespace quorlin::app
