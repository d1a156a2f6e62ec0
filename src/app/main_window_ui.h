#pragma once

// The controls, menus, status panes and timers of the main window, named as the program's code
// refers to them. Built once by buildMainWindowUi; the window and the pieces that plug into it
// reach them through TfrmFromDownload::ui().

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

// _PanelFlow: a pane that reports clicks (the quota refresh).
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
    QToolBar* _ObjectToolbar = nullptr;
    QToolButton* _SearchURL = nullptr;
    QLineEdit* _SaveFile = nullptr;
    QAction* _SaveFileButton = nullptr; // the folder button inside _SaveFile
    QToolButton* _StartDownload = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* _Start = nullptr;            // tag 0
    QAction* _StartAL = nullptr;          // tag 1
    QToolButton* RzToolButton4 = nullptr; // 打开文件位置
    QToolButton* RzToolButton1 = nullptr; // 最小化窗口
    QToolButton* RzToolButton3 = nullptr; // 在线升级
    QToolButton* RzToolButton5 = nullptr; // 帮助

    // Option strip
    QWidget* RzPanel2 = nullptr;
    QComboBox* _ItemCats = nullptr;
    QToolButton* RzToolButton6 = nullptr;
    QCheckBox* _chkClearLink = nullptr;
    QCheckBox* _chkDescLocal = nullptr;
    QCheckBox* _PagePrice = nullptr;

    // List page
    QTabWidget* _RzPageControl = nullptr;
    QWidget* _PanelMain = nullptr;
    QCheckBox* _Select = nullptr;
    QToolButton* RzToolButton2 = nullptr;
    QMenu* _PopupMenuGroup = nullptr;
    QComboBox* _Group = nullptr;
    QComboBox* cmbStatus = nullptr;
    QLineEdit* _Keyword = nullptr;
    QPushButton* _Refresh = nullptr;
    QTableView* _RzListView = nullptr;
    QMenu* _PopupMenu = nullptr;
    DiagnosticBox* _Debug = nullptr;

    // Status bars
    QStatusBar* _StatusBar = nullptr;
    QLabel* _StatusTotals = nullptr; // the one panel of _StatusBar
    QStatusBar* RzStatusBar1 = nullptr;
    QLabel* _VersionStatus = nullptr;
    ClickablePane* _PanelFlow = nullptr;
    app::TipsMarquee* TipsMarquee = nullptr;

    // Busy indicator
    BusyPanel* ProgressPanel = nullptr;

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
    QTimer* StartupTimer = nullptr;
    QTimer* _TimerEncoder = nullptr;
    QTimer* _Timer_Source = nullptr;
};

// Builds every control on the window. Controls whose commands belong to parts that are not
// wired yet start disabled; the part that wires them enables them.
void buildMainWindowUi(QMainWindow* window, MainWindowUi& ui, BusyPanel* progressPanel);

// SetColor: menu and toolbar button colours.
void SetColor(QMainWindow* window, QMenu* trayMenu);

} // namespace quorlin::app
