#pragma once

// The controls, menus, status panes and timers of the main window, named as the program's code
// refers to them. Built once by buildMainWindowUi; the window hands each of its parts the
// controls that part serves.

#include <QLabel>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace quorlin {
class BusyPanel;
class DiagnosticBox;
class GroupFilterWidget;
class ItemListView;
} // namespace quorlin

namespace quorlin::app {

class TipsMarquee;

// The quota pane: a label that reports clicks (the quota refresh).
class ClickablePane : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

struct MainWindowUi {
    // Toolbar
    QToolBar* objectToolbar = nullptr;
    QToolButton* addAddressButton = nullptr;
    QLineEdit* packageFile = nullptr;
    QAction* packageFileButton = nullptr; // the folder button inside the package path
    QToolButton* startButton = nullptr;
    QMenu* startMenu = nullptr;
    QAction* startTaobao = nullptr;          // tag 0
    QAction* startAlibaba = nullptr;         // tag 1
    QToolButton* openFolderButton = nullptr; // 打开文件位置
    QToolButton* minimiseButton = nullptr;   // 最小化窗口
    QToolButton* updateButton = nullptr;     // 在线升级
    QToolButton* helpButton = nullptr;       // 帮助

    // Option strip
    QWidget* runOptionsPanel = nullptr;
    QComboBox* topCategories = nullptr;
    QToolButton* mappingButton = nullptr;
    QCheckBox* clearLinkBox = nullptr;
    QCheckBox* descLocalBox = nullptr;
    QCheckBox* pagePriceBox = nullptr;

    // List page
    QTabWidget* pageTabs = nullptr;
    QWidget* mainPanel = nullptr;
    QCheckBox* selectAllBox = nullptr;
    QToolButton* groupsButton = nullptr;
    QMenu* groupMenu = nullptr;
    GroupFilterWidget* groupFilter = nullptr;
    QComboBox* cmbStatus = nullptr;
    QLineEdit* keyword = nullptr;
    QPushButton* refreshButton = nullptr;
    ItemListView* itemTable = nullptr;
    QMenu* itemMenu = nullptr;
    DiagnosticBox* debugBox = nullptr;

    // Status bars
    QStatusBar* totalsBar = nullptr;
    QLabel* statusTotals = nullptr; // rows stored and listed
    QLabel* statusMarks = nullptr;  // rows ticked and selected
    QLabel* statusWatch = nullptr;  // listed rows the last watch found changed or taken down
    QStatusBar* versionBar = nullptr;
    QLabel* versionStatus = nullptr;
    ClickablePane* flowPane = nullptr;
    TipsMarquee* tipsMarquee = nullptr;

    // Busy indicator
    BusyPanel* progressPanel = nullptr;

    // Main menu
    QMenu* menuFile = nullptr;
    QAction* menuBackup = nullptr;  // 备份数据...
    QAction* menuRestore = nullptr; // 恢复数据...
    QAction* menuExit = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuBaseData = nullptr;           // 淘宝基础数据下载
    QAction* menuDownloadItemcats = nullptr; // 下载淘宝商品类目...
    QAction* menuCountItemcats = nullptr;    // 统计已下载淘宝商品类目记录数
    QAction* menuResetSaveLocation = nullptr;
    QAction* menuCalculator = nullptr;
    QAction* menuCheckDatabase = nullptr;
    QAction* menuServiceSettings = nullptr;
    QAction* menuDownloadSettings = nullptr;
    QAction* menuListingRules = nullptr;  // 价格与标题规则...
    QAction* menuPackageView = nullptr;   // 查看数据包...
    QAction* menuWatchOffers = nullptr;   // 复查已下载宝贝...
    QAction* menuCheckChanged = nullptr;  // 勾选有变动的宝贝
    QAction* menuWatchSchedule = nullptr; // 复查设置...
    QAction* menuLocalHelp = nullptr;     // 使用帮助 (F1)
    QMenu* menuHelp = nullptr;
    QAction* menuOnlineHelp = nullptr;
    QAction* menuWebSite = nullptr;
    QAction* menuFeedback = nullptr;
    QAction* menuOnlineUpdate = nullptr;
    QAction* menuAbout = nullptr;

    // Diagnostic box toggle (Ctrl+Alt+I)
    QAction* toggleDebug = nullptr;
};

// Builds every control on the window.
void buildMainWindowUi(QMainWindow* window, MainWindowUi& ui, BusyPanel* progressPanel);

// applyColours: menu and toolbar button colours.
void applyColours(QMainWindow* window, QMenu* trayMenu);

} // namespace quorlin::app
