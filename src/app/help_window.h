#pragma once

// 帮助 and F1: the help page shipped inside the program, in a window of its own. Only the page's
// own content is shown in it; a link to the outside is handed to the browser, and only when it is
// http or https.

#include <QUrl>
#include <QWidget>

#include <functional>

class QTextBrowser;

namespace quorlin::app {

inline constexpr const char* kHelpPage = "qrc:/help/help.html";

class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    QTextBrowser* browser() const { return m_browser; }
    // How an outside address is opened (the desktop's browser unless a test says otherwise);
    // false when nothing opened it.
    void setOpener(std::function<bool(const QUrl&)> open) { m_open = std::move(open); }

  private:
    void follow(const QUrl& link);

    QTextBrowser* m_browser;
    std::function<bool(const QUrl&)> m_open;
};

} // namespace quorlin::app
