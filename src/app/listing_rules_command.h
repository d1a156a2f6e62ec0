#pragma once

// 工具 → 价格与标题规则...: opens the rules dialog on the stored rules and the selected list row,
// and stores what the user confirms. Download runs read the rules when they start.

#include <QObject>

class QCheckBox;

namespace quorlin {
class ItemListView;
} // namespace quorlin

namespace quorlin::app {

class MainWindow;
struct MainWindowUi;

class ListingRulesCommand : public QObject {
    Q_OBJECT
  public:
    // Connects itself to the menu item; the selected row of the list and the page price box
    // give the dialog its sample offer.
    ListingRulesCommand(MainWindow& window, const MainWindowUi& ui);

    void openListingRules();

  private:
    MainWindow& m_window;
    ItemListView* m_list;
    QCheckBox* m_pagePrice;
};

} // namespace quorlin::app
