/*
 * Carries a watch's reports from the thread that runs it to the window: each is packed by value
 * and queued to the widget's thread. The QPointers are tested again there, since a widget may be
 * gone when the call runs.
 */
#include "acquire/ui/window_watch_observer.h"

#include "base/ui/busy_panel.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"

#include <QMetaObject>

namespace quorlin {

WindowWatchObserver::WindowWatchObserver(QPointer<ItemListView> list, QPointer<BusyPanel> panel, bool counted)
    : m_list(list), m_panel(panel), m_counted(counted) {}

void WindowWatchObserver::rowWatched(const WatchedRow& row) {
    // runWatch reports an unreadable reply without a remark; the list then keeps the one it shows.
    if (row.remark.empty()) {
        return;
    }
    QMetaObject::invokeMethod(
        m_list,
        [list = m_list, id = row.uniqid, remark = row.remark] {
            if (list) {
                list->itemModel()->setItemRemark(id, remark);
            }
        },
        Qt::QueuedConnection);
}

void WindowWatchObserver::progress(int done, int total) {
    QMetaObject::invokeMethod(
        m_panel,
        [panel = m_panel, done, total, counted = m_counted] {
            // A queued report can arrive after the panel was hidden, and is then dropped.
            if (panel && panel->isBusy()) {
                if (counted) {
                    panel->setCaption(QStringLiteral("正在复查...(") + QString::number(done) +
                                      QLatin1Char('/') + QString::number(total) + QLatin1Char(')'));
                }
                panel->setProgress(done, total);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quorlin
