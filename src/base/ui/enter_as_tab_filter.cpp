#include "base/ui/enter_as_tab_filter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace quorlin {

namespace {

bool isPlainEnter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

EnterAsTab::EnterAsTab(QObject* parent) : QObject(parent) {}

void EnterAsTab::install(QWidget* widget) {
    widget->installEventFilter(this);
}

bool EnterAsTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isPlainEnter(key)) {
            // The Enter press is swallowed and a Tab press delivered in its place, so the focus
            // moves exactly as the Tab key would move it.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(watched, &tab);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

EnterPressesButton::EnterPressesButton(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

// A button that does not use Enter passes it on to its parents; the window sees it here.
bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isPlainEnter(static_cast<QKeyEvent*>(event))) {
        QWidget* focused = QApplication::focusWidget();
        const bool pressable =
            qobject_cast<QPushButton*>(focused) != nullptr || qobject_cast<QToolButton*>(focused) != nullptr;
        if (pressable && focused->window() == watched && focused->isEnabled()) {
            static_cast<QAbstractButton*>(focused)->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorlin
