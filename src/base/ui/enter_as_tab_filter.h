#pragma once

// EnterAsTab: in the edits it is installed on, the Enter key moves the focus to the next control
// as Tab would, instead of confirming the dialog. One filter can serve any number of edits.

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

} // namespace quorlin
