#pragma once

// A read-only line edit for a file path that shows a path too long for it cut in the middle
// ("/home/…/数据包.csv"), so that the folder's start and the file name both stay in sight. The
// text is always the whole path: whoever reads the field gets the path, only the painting is
// shortened, and the tooltip then shows the whole of it.

#include <QLineEdit>

namespace quorlin {

class ElidedPathEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit ElidedPathEdit(QWidget* parent = nullptr);

    // What the field shows: the text, or the text cut in the middle with "…" when it does not fit.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The room for the text: inside the frame and the margins, left of the trailing buttons.
    QRect textArea() const;
    void updateToolTip();
};

} // namespace quorlin
