#include "base/ui/enter_as_tab_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quorlin {

EnterAsTab::EnterAsTab(QObject* parent) : QObject(parent) {}

void EnterAsTab::install(QWidget* widget) {
    widget->installEventFilter(this);
}

bool EnterAsTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The Enter press is swallowed and a Tab press delivered in its place, so the focus
            // moves exactly as the Tab key would move it.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(watched, &tab);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorlin
