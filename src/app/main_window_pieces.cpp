// Steps of the main window that belong to other parts of the program. Each part fills in its
// step here when it lands; until then the step does nothing and the controls it would serve
// stay disabled (see disableUnwired in main_window_layout.cpp).

#include "app/main_window.h"

namespace quorlin::app {

// Fills _ItemCats with the top-level Taobao categories and selects key 502's entry (data
// service part). Runs at the end of the window's creation.
void TfrmFromDownload::GetItemcats() {}

// Start-up sequence, 500 ms after the window is first shown, in this order.
void TfrmFromDownload::GetGroupList() {} // the group filter and its check marks (groups part)
void TfrmFromDownload::GetTotal() {}     // the totals in _StatusBar (item list part)
void TfrmFromDownload::RefreshData() {}  // the item list (item list part)
void TfrmFromDownload::GetFlow() {}      // the monthly quota in _PanelFlow (data service part)

// Closing: stores the item list's check marks (item list part), after keys 500 to 502.
void TfrmFromDownload::AutoSaveStatus() {}

} // namespace quorlin::app
