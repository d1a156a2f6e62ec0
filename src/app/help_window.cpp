/*
 * Shows the built-in help page in a text browser and decides in follow where a clicked link goes:
 * to a place in the shown page, to another qrc page, or through the opener to the outside for http
 * and https.
 */
#include "app/help_window.h"

#include "base/ui/prompt_dialog.h"

#include <QDesktopServices>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quorlin::app {

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this)),
      m_open([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("使用帮助"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // Links are followed here, not by the browser widget: it would load any local file or scheme.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::follow);
    m_browser->setSource(QUrl(QString::fromLatin1(kHelpPage)));
    resize(760, 600);
}

void HelpWindow::follow(const QUrl& link) {
    // Links are resolved against the shown page, so a bare "#faq" on the start page becomes
    // qrc:/help/help.html#faq and takes the qrc branch.
    const QUrl target = m_browser->source().resolved(link);
    if (target.scheme() == QLatin1String("qrc")) {
        if (target.path() == m_browser->source().path() && target.hasFragment()) {
            m_browser->scrollToAnchor(target.fragment());
        } else {
            m_browser->setSource(target);
        }
        return;
    }
    // A link with another scheme, such as file or mailto, is dropped without a message.
    if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")) {
        return;
    }
    if (!m_open(target)) {
        prompts().warn(this, QStringLiteral("提示"),
                       QStringLiteral("无法打开浏览器, 请手动访问: ") + target.toString());
    }
}

} // namespace quorlin::app
