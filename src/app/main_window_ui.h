#pragma once

// The controls, menus, status panes and timers of the main window, named as the program's code
// refers to them. Built once by buildMainWindowUi; the window and the pieces that plug into it
// reach them through MainWindow::ui().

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
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace quorlin {
class BusyPanel;
class DiagnosticBox;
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
    QComboBox* groupFilter = nullptr;
    QComboBox* cmbStatus = nullptr;
    QLineEdit* keyword = nullptr;
    QPushButton* refreshButton = nullptr;
    QTableView* itemTable = nullptr;
    QMenu* itemMenu = nullptr;
    DiagnosticBox* debugBox = nullptr;

    // Status bars
    QStatusBar* totalsBar = nullptr;
    QLabel* statusTotals = nullptr; // the one panel of the totals bar
    QStatusBar* versionBar = nullptr;
    QLabel* versionStatus = nullptr;
    ClickablePane* flowPane = nullptr;
    app::TipsMarquee* TipsMarquee = nullptr;

    // Busy indicator
    BusyPanel* progressPanel = nullptr;

    // Main menu
    QMenu* menuFile = nullptr;
    QAction* menuExit = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuBaseData = nullptr;           // 淘宝基础数据下载
    QAction* menuDownloadItemcats = nullptr; // 下载淘宝商品类目...
    QAction* menuCountItemcats = nullptr;    // 统计已下载淘宝商品类目记录数
    QAction* menuResetSaveLocation = nullptr;
    QAction* menuCalculator = nullptr;
    QAction* menuCheckDatabase = nullptr;
    QAction* menuServiceSettings = nullptr;
    QAction* menuListingRules = nullptr; // 价格与标题规则...
    QMenu* menuHelp = nullptr;
    QAction* menuOnlineHelp = nullptr;
    QAction* menuWebSite = nullptr;
    QAction* menuFeedback = nullptr;
    QAction* menuOnlineUpdate = nullptr;
    QAction* menuAbout = nullptr;

    // Diagnostic box toggle (Ctrl+Alt+I)
    QAction* toggleDebug = nullptr;

    // Timers
    QTimer* startupTimer = nullptr;
    QTimer* tipsTimer = nullptr;
};

// Builds every control on the window. Controls whose commands belong to parts that are not
// wired yet start disabled; the part that wires them enables them.
void buildMainWindowUi(QMainWindow* window, MainWindowUi& ui, BusyPanel* progressPanel);

// applyColours: menu and toolbar button colours.
void applyColours(QMainWindow* window, QMenu* trayMenu);

} // namespace quorlin::app
