#include "base/ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace quorlin {

namespace {

// The frame the window system adds around the window: known once the window is on screen; before
// that, a title bar and thin borders as the style draws them.
QMargins frameOf(const QWidget& window) {
    if (window.isVisible()) {
        const QRect outer = window.frameGeometry();
        const QRect inner = window.geometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                outer.bottom() - inner.bottom()};
    }
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return {};
    }
    const int border = 4;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {border, title + border, border, border};
}

} // namespace

void fitIntoScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QSize room = area.marginsRemoved(frame).size();
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size()) {
        window.resize(size);
    }
    // A window never placed is placed by its dialog or the window manager, inside the screen.
    if (!window.testAttribute(Qt::WA_Moved) && !window.isVisible()) {
        return;
    }
    const QSize outer = size.grownBy(frame);
    const QPoint at = window.isVisible() ? window.frameGeometry().topLeft() : window.pos();
    const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at) {
        window.move(x, y);
    }
}

} // namespace quorlin
