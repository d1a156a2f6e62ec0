#pragma once

// 编辑宝贝... (the list's pop-up menu, a double click, Enter): opens the dialog on the row's own
// values and stores what the user confirms; the list's mark and tooltip follow.

#include <QObject>

namespace quorlin {
class ItemListView;
} // namespace quorlin

namespace quorlin::app {

class MainWindow;
struct MainWindowUi;

class OfferOverrideCommand : public QObject {
    Q_OBJECT
  public:
    OfferOverrideCommand(MainWindow& window, const MainWindowUi& ui);

    void editRow(int row);

  private:
    MainWindow& m_window;
    ItemListView* m_list;
};

} // namespace quorlin::app
