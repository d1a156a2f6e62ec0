#pragma once

// EnterAsTab: in the edits it is installed on, the Enter key moves the focus to the next control
// as Tab would, instead of confirming the dialog. One filter can serve any number of edits.
// EnterPressesButton: in a window that is not a dialog, where a button leaves Enter unused, Enter
// on the focused push or tool button presses it, as Space does.

#include <QObject>

class QWidget;

namespace quorlin {

class EnterAsTab : public QObject {
    Q_OBJECT
  public:
    explicit EnterAsTab(QObject* parent = nullptr);

    // Installs the filter on the widget.
    void install(QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class EnterPressesButton : public QObject {
    Q_OBJECT
  public:
    // Watches the window's keys; the filter belongs to the window.
    explicit EnterPressesButton(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quorlin
