#pragma once

// The splash window (SplashWindow): borderless, shown while the program opens its database and builds
// the main window; whoever shows it hides it once the main window is up.

#include <QWidget>

namespace quorlin::app {

class SplashWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SplashWindow(QWidget* parent = nullptr);
};

} // namespace quorlin::app
