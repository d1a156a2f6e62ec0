#pragma once

// The watch's reports in the window: each stored row's remark goes into the list on the window's
// thread, and the progress onto the busy panel while it shows the watch.

#include "acquire/watch_run.h"

#include <QPointer>

namespace quorlin {

class BusyPanel;
class ItemListView;

class WindowWatchObserver : public WatchObserver {
  public:
    // `counted`: the panel's caption says how far the watch is ("正在复查...(3/8)").
    WindowWatchObserver(QPointer<ItemListView> list, QPointer<BusyPanel> panel, bool counted);
    void rowWatched(const WatchedRow& row) override;
    void progress(int done, int total) override;

  private:
    QPointer<ItemListView> m_list;
    QPointer<BusyPanel> m_panel;
    bool m_counted = false;
};

} // namespace quorlin
