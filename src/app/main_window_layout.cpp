#include "app/main_window_ui.h"

#include "app/tips_marquee.h"
#include "base/ui/busy_panel.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/elided_path_edit.h"
#include "base/ui/flow_layout.h"
#include "catalog/quota_query.h"
#include "items/ui/group_filter_widget.h"
#include "items/ui/item_list_view.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorlin::app {

// A click counts on release, not on press, and only with the left button and the pointer still
// inside the label. Pressing and then dragging off before letting go therefore cancels it: on a
// pane 206 wide, a release at x = 250 emits nothing.
void ClickablePane::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

namespace {

// Makes a button with its icon beside its text, owned by the bar. A tool bar shows or hides an
// added widget through the action that addWidget() returns, so calling setVisible() on the button
// itself is not the way to remove it from the bar.
QToolButton* toolButton(QToolBar* bar, const char* name, const QString& text, const QString& hint,
                        QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setIcon(bar->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// The menu owns the action it creates. An & in the text marks the next letter as the entry's
// access key, so two entries of one menu should not share a letter.
QAction* menuAction(QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// Plain text is set because a QLabel otherwise guesses the format and could take text containing
// tags as markup. This matters for the status labels, whose text is replaced while the program
// runs.
QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void buildToolbar(QMainWindow* window, MainWindowUi& ui) {
    auto* bar = new QToolBar(window);
    bar->setObjectName(QStringLiteral("_ObjectToolbar"));
    // Small icons keep the bar one short row; its height is not fixed, since the overflow button,
    // opened, shows the buttons that did not fit on more rows of the bar.
    bar->setIconSize(QSize(16, 16));
    bar->setMinimumHeight(29);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setEnabled(false);
    window->addToolBar(Qt::TopToolBarArea, bar);
    ui.objectToolbar = bar;

    ui.addAddressButton = toolButton(bar, "_SearchURL", QStringLiteral("搜索添加对方店铺宝贝"), {},
                                     QStyle::SP_FileDialogContentsView);
    bar->addSeparator();
    bar->addWidget(label(QStringLiteral("存放位置:"), bar));

    // A long path shows cut in the middle; the field's text stays the whole path.
    ui.packageFile = new ElidedPathEdit(bar);
    ui.packageFile->setObjectName(QStringLiteral("_SaveFile"));
    ui.packageFile->setFixedWidth(275);
    ui.packageFile->setReadOnly(true); // chosen through the save dialog only
    ui.packageFileButton = ui.packageFile->addAction(bar->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                                     QLineEdit::TrailingPosition);
    ui.packageFileButton->setObjectName(QStringLiteral("_SaveFileButton"));
    bar->addWidget(ui.packageFile);
    bar->addSeparator();

    ui.startButton = toolButton(bar, "_StartDownload", QStringLiteral("开始下载"),
                                QStringLiteral("开始下载并生成淘宝助理数据包"), QStyle::SP_MediaPlay);
    ui.startButton->setPopupMode(QToolButton::InstantPopup);
    ui.startMenu = new QMenu(ui.startButton);
    ui.startMenu->setObjectName(QStringLiteral("PopupMenu1"));
    ui.startTaobao = menuAction(ui.startMenu, "_Start", QStringLiteral("下载生成 [淘宝助理] 数据包(&T)..."));
    ui.startTaobao->setData(0);
    ui.startAlibaba =
        menuAction(ui.startMenu, "_StartAL", QStringLiteral("下载生成 [阿里巴巴商机助理] 数据包(&A)..."));
    ui.startAlibaba->setData(1);
    ui.startButton->setMenu(ui.startMenu);

    ui.openFolderButton = toolButton(bar, "RzToolButton4", QStringLiteral("打开文件位置"),
                                     QStringLiteral("打开文件位置"), QStyle::SP_DirOpenIcon);
    ui.minimiseButton = toolButton(bar, "RzToolButton1", QStringLiteral("最小化窗口"),
                                   QStringLiteral("最小化窗口到任务栏"), QStyle::SP_TitleBarMinButton);
    ui.updateButton =
        toolButton(bar, "RzToolButton3", QStringLiteral("在线升级"), {}, QStyle::SP_BrowserReload);
    ui.helpButton = toolButton(bar, "RzToolButton5", QStringLiteral("帮助"), QStringLiteral("联机在线帮助"),
                               QStyle::SP_DialogHelpButton);
}

// Holds the choices that runChoices() reads when a run asks for its settings. The strip is both
// returned, for the caller to lay out, and kept as runOptionsPanel.
QWidget* buildOptionStrip(QWidget* parent, MainWindowUi& ui) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("RzPanel2"));
    // On a narrow window the options move to a second line rather than off the window's edge.
    auto* flow = new FlowLayout(strip, 12, 4);
    flow->setContentsMargins(8, 6, 8, 6);
    // The caption, combo box and mapping button share one widget, so the flow layout moves them to
    // the next line together and never parts the caption from its box.
    auto* categories = new QWidget(strip);
    auto* categoryRow = new QHBoxLayout(categories);
    categoryRow->setContentsMargins(0, 0, 0, 0);
    categoryRow->addWidget(label(QStringLiteral("优先匹配淘宝类目:"), categories));
    // Left empty here and filled through the category commands, which receive it as itemCats.
    // runChoices() takes the entry's data as the preferred category, not its visible text; with no
    // entry selected that gives an empty string.
    ui.topCategories = new QComboBox(categories);
    ui.topCategories->setObjectName(QStringLiteral("_ItemCats"));
    ui.topCategories->setFixedWidth(231);
    ui.topCategories->setMaxVisibleItems(20);
    categoryRow->addWidget(ui.topCategories);
    ui.mappingButton = new QToolButton(categories);
    ui.mappingButton->setObjectName(QStringLiteral("RzToolButton6"));
    ui.mappingButton->setText(QStringLiteral("产品类别与淘宝类目映射定义"));
    ui.mappingButton->setToolTip(QStringLiteral("产品类别与类目映射定义"));
    ui.mappingButton->setAutoRaise(true);
    categoryRow->addWidget(ui.mappingButton);
    flow->addWidget(categories);
    ui.clearLinkBox = new QCheckBox(QStringLiteral("自动去除原宝贝描述超链接"), strip);
    ui.clearLinkBox->setObjectName(QStringLiteral("_chkClearLink"));
    // Link clearing and local pictures start ticked, while the page price box keeps the unticked
    // default. Untouched, the three reach runChoices() as clearLink true, descLocal true and
    // pagePrice false.
    ui.clearLinkBox->setChecked(true);
    ui.descLocalBox = new QCheckBox(QStringLiteral("宝贝描述中图片自动转成本地图片"), strip);
    ui.descLocalBox->setObjectName(QStringLiteral("_chkDescLocal"));
    ui.descLocalBox->setChecked(true);
    ui.pagePriceBox = new QCheckBox(QStringLiteral("采用页面价格"), strip);
    ui.pagePriceBox->setObjectName(QStringLiteral("_PagePrice"));
    ui.pagePriceBox->setToolTip(QStringLiteral(
        "常规获取的是原始价格,对打折价格无法获取,此选项可以将页面的打折价格直接获取生成到数据包中"));
    for (QCheckBox* box : {ui.clearLinkBox, ui.descLocalBox, ui.pagePriceBox}) {
        flow->addWidget(box);
    }
    ui.runOptionsPanel = strip;
    return strip;
}

// Builds a tab widget with a single page: a header row of filters, the item list, and the
// diagnostic box below. The page itself is kept as mainPanel, which connectItemList() hands to the
// list together with the busy panel.
QWidget* buildListPage(QWidget* parent, MainWindowUi& ui) {
    ui.pageTabs = new QTabWidget(parent);
    ui.pageTabs->setObjectName(QStringLiteral("_RzPageControl"));
    auto* main = new QWidget(ui.pageTabs);
    main->setObjectName(QStringLiteral("_PanelMain"));
    ui.mainPanel = main;
    ui.pageTabs->addTab(main, QStringLiteral("选择定义要下载对方店铺宝贝"));

    // The row is created without a parent and is taken over when the page's column adds it further
    // down. Its widgets get the page as parent at once, so they are owned in the meantime.
    auto* header = new QHBoxLayout;
    ui.selectAllBox = new QCheckBox(QStringLiteral("宝贝列表"), main);
    ui.selectAllBox->setObjectName(QStringLiteral("_Select"));
    header->addWidget(ui.selectAllBox);
    ui.groupsButton = new QToolButton(main);
    // applyColours() widens this button's right padding by this name, to make room for the menu
    // arrow.
    ui.groupsButton->setObjectName(QStringLiteral("RzToolButton2"));
    ui.groupsButton->setText(QStringLiteral("分组管理"));
    ui.groupsButton->setPopupMode(QToolButton::InstantPopup);
    header->addWidget(ui.groupsButton);
    header->addSpacing(12);
    header->addWidget(label(QStringLiteral("分组:"), main));
    ui.groupFilter = new GroupFilterWidget(main);
    ui.groupMenu = ui.groupFilter->groupMenu();
    // The button borrows the filter's menu; setMenu() does not take ownership. The button stands
    // first in the row but can get its menu only now, once the filter exists.
    ui.groupsButton->setMenu(ui.groupMenu);
    ui.groupFilter->setMinimumWidth(160);
    header->addWidget(ui.groupFilter);
    header->addWidget(label(QStringLiteral("状态:"), main));
    ui.cmbStatus = new QComboBox(main);
    ui.cmbStatus->setObjectName(QStringLiteral("cmbStatus"));
    // itemFilter() passes the chosen text, not its index, to itemStatusFilterFromText(). Rewording
    // an entry here therefore needs the same change there, while the order matters only for the
    // first entry, which is the starting choice.
    ui.cmbStatus->addItems({QStringLiteral("全部"), QStringLiteral("已下载"), QStringLiteral("未下载"),
                            QStringLiteral("失败"), QStringLiteral("有变动"), QStringLiteral("已下架")});
    ui.cmbStatus->setCurrentIndex(0);
    header->addWidget(ui.cmbStatus);
    header->addWidget(label(QStringLiteral("关键字:"), main));
    ui.keyword = new QLineEdit(main);
    ui.keyword->setObjectName(QStringLiteral("_Keyword"));
    ui.keyword->setMinimumWidth(160);
    ui.keyword->setClearButtonEnabled(true);
    header->addWidget(ui.keyword);
    ui.refreshButton = new QPushButton(QStringLiteral("搜索"), main);
    ui.refreshButton->setObjectName(QStringLiteral("_Refresh"));
    header->addWidget(ui.refreshButton);
    // Takes up the spare width, so the filters stay together at the left on a wide window.
    header->addStretch(1);

    ui.itemTable = new ItemListView(main);
    ui.itemMenu = ui.itemTable->popupMenu();

    ui.debugBox = new DiagnosticBox(main);

    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(10, 10, 10, 10);
    column->addLayout(header);
    // Only the list has a stretch factor, so it takes the extra height when the window grows.
    column->addWidget(ui.itemTable, 1);
    column->addWidget(ui.debugBox);
    return ui.pageTabs;
}

void buildStatusBars(QMainWindow* window, QWidget* central, MainWindowUi& ui) {
    ui.totalsBar = new QStatusBar(central);
    ui.totalsBar->setObjectName(QStringLiteral("_StatusBar"));
    ui.totalsBar->setSizeGripEnabled(false);
    ui.statusTotals = label({}, ui.totalsBar);
    ui.statusTotals->setObjectName(QStringLiteral("_StatusTotals"));
    ui.totalsBar->addWidget(ui.statusTotals, 1);
    ui.statusWatch = label({}, ui.totalsBar);
    ui.statusWatch->setObjectName(QStringLiteral("_StatusWatch"));
    ui.totalsBar->addWidget(ui.statusWatch);
    ui.statusMarks = label({}, ui.totalsBar);
    ui.statusMarks->setObjectName(QStringLiteral("_StatusMarks"));
    ui.totalsBar->addWidget(ui.statusMarks);

    ui.versionBar = new QStatusBar(window);
    ui.versionBar->setObjectName(QStringLiteral("RzStatusBar1"));
    ui.versionBar->setFixedHeight(29);
    ui.versionStatus = label({}, ui.versionBar);
    ui.versionStatus->setObjectName(QStringLiteral("_VersionStatus"));
    ui.versionStatus->setFixedWidth(89);
    ui.versionBar->addWidget(ui.versionStatus);
    ui.flowPane = new ClickablePane(QString::fromUtf8(kFlowLoadingCaption), ui.versionBar);
    ui.flowPane->setObjectName(QStringLiteral("_PanelFlow"));
    ui.flowPane->setToolTip(QString::fromUtf8(kFlowPaneHint));
    ui.flowPane->setTextFormat(Qt::PlainText);
    ui.flowPane->setFixedWidth(206);
    ui.flowPane->setAlignment(Qt::AlignCenter);
    ui.flowPane->setStyleSheet(
        QStringLiteral("#_PanelFlow { background: rgb(255, 251, 240); color: red; border: 1px solid red; }"));
    ui.flowPane->hide();
    ui.versionBar->addWidget(ui.flowPane);
    ui.tipsMarquee = new TipsMarquee(ui.versionBar);
    ui.versionBar->addWidget(ui.tipsMarquee, 1);
    window->setStatusBar(ui.versionBar);
}

void buildMenus(QMainWindow* window, MainWindowUi& ui) {
    QMenuBar* bar = window->menuBar();
    ui.menuFile = bar->addMenu(QStringLiteral("文件(&F)"));
    ui.menuBackup = menuAction(ui.menuFile, "_MenuBackup", QStringLiteral("备份数据..."));
    ui.menuRestore = menuAction(ui.menuFile, "_MenuRestore", QStringLiteral("恢复数据..."));
    ui.menuFile->addSeparator();
    ui.menuExit = menuAction(ui.menuFile, "_MenuExit", QStringLiteral("退出(&X)              "));

    ui.menuTools = bar->addMenu(QStringLiteral("工具(&T)"));
    ui.menuBaseData = ui.menuTools->addMenu(QStringLiteral("淘宝基础数据下载"));
    ui.menuDownloadItemcats = menuAction(ui.menuBaseData, "_MenuDownloadItemcats",
                                         QStringLiteral("下载淘宝商品类目...            "));
    ui.menuBaseData->addSeparator();
    ui.menuCountItemcats =
        menuAction(ui.menuBaseData, "_MenuCountItemcats", QStringLiteral("统计已下载淘宝商品类目记录数"));
    ui.menuResetSaveLocation =
        menuAction(ui.menuTools, "_MenuResetSaveLocation", QStringLiteral("重置默认存放位置"));
    ui.menuTools->addSeparator();
    ui.menuCalculator = menuAction(ui.menuTools, "_MenuCalculator", QStringLiteral("计算器(&C)"));
    ui.menuTools->addSeparator();
    ui.menuCheckDatabase = menuAction(ui.menuTools, "_MenuCheckDatabase", QStringLiteral("检查数据库..."));
    ui.menuServiceSettings = menuAction(ui.menuTools, "_MenuServiceSettings", QStringLiteral("服务设置..."));
    ui.menuDownloadSettings =
        menuAction(ui.menuTools, "_MenuDownloadSettings", QStringLiteral("下载设置..."));
    ui.menuListingRules = menuAction(ui.menuTools, "_MenuListingRules", QStringLiteral("价格与标题规则..."));
    ui.menuPackageView = menuAction(ui.menuTools, "_MenuPackageView", QStringLiteral("查看数据包..."));
    ui.menuTools->addSeparator();
    ui.menuWatchOffers = menuAction(ui.menuTools, "_MenuWatchOffers", QStringLiteral("复查已下载宝贝..."));
    ui.menuCheckChanged = menuAction(ui.menuTools, "_MenuCheckChanged", QStringLiteral("勾选有变动的宝贝"));
    ui.menuWatchSchedule = menuAction(ui.menuTools, "_MenuWatchSchedule", QStringLiteral("复查设置..."));

    ui.menuHelp = bar->addMenu(QStringLiteral("帮助(&H)"));
    ui.menuLocalHelp = menuAction(ui.menuHelp, "_MenuLocalHelp", QStringLiteral("使用帮助(&C)"));
    ui.menuLocalHelp->setShortcut(QKeySequence::HelpContents);
    ui.menuOnlineHelp =
        menuAction(ui.menuHelp, "_MenuOnlineHelp", QStringLiteral("联机帮助(&H)            "));
    ui.menuWebSite = menuAction(ui.menuHelp, "_MenuWebSite", QStringLiteral("官方网站(&K)"));
    ui.menuFeedback = menuAction(ui.menuHelp, "_MenuFeedback", QStringLiteral("意见反馈(&F)"));
    ui.menuHelp->addSeparator();
    ui.menuOnlineUpdate = menuAction(ui.menuHelp, "_MenuOnlineUpdate", QStringLiteral("在线升级(&U)"));
    ui.menuAbout = menuAction(ui.menuHelp, "_MenuAbout", QStringLiteral("关于(&A)..."));

    // Key preview: the window sees Ctrl+Alt+I whichever of its controls has the focus.
    ui.toggleDebug = new QAction(window);
    ui.toggleDebug->setObjectName(QStringLiteral("_ToggleDebug"));
    ui.toggleDebug->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    ui.toggleDebug->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.toggleDebug);
}

} // namespace

// Expects a valid progressPanel, which is used without a null check. The central column holds,
// from top to bottom, the option strip, the list page with all the stretch, and the totals bar.
void buildMainWindowUi(QMainWindow* window, MainWindowUi& ui, BusyPanel* progressPanel) {
    window->setObjectName(QStringLiteral("TfrmFromDownload"));
    buildMenus(window, ui);
    buildToolbar(window, ui);

    auto* central = new QWidget(window);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildOptionStrip(central, ui));
    column->addWidget(buildListPage(central, ui), 1);
    // Must come before the next line, since it creates the totals bar that the column then takes
    // in.
    buildStatusBars(window, central, ui);
    column->addWidget(ui.totalsBar);
    window->setCentralWidget(central);

    ui.progressPanel = progressPanel;
    // The panel becomes the window's child but joins no layout, so it can float over the other
    // controls. Reparented after the central widget, it lies above it in the stacking order. It
    // stays hidden until some work shows it.
    progressPanel->setParent(window);
    progressPanel->hide();
}

// Needs the object names set by the builders. In the item rules the order inside the braces
// matters: border sets all four sides, then border-left widens the left one to 24px. Swapped, the
// icon bar would shrink to 1px and the text would move 23px to the left.
void applyColours(QMainWindow* window, QMenu* trayMenu) {
    // Menus: a light background with an icon bar down the left, and a framed blue selection.
    // The icon bar belongs to the entries: a wide border on the menu itself would be taken as the
    // menu's margin on every side and open each menu with an empty band.
    const QString menus = QStringLiteral(
        "QMenu { background-color: rgb(246, 246, 246); border: 1px solid rgb(160, 160, 160); padding: 1px; }"
        "QMenu::item { padding: 4px 24px 4px 8px; border: 1px solid transparent;"
        "  border-left: 24px solid rgb(233, 238, 238); }"
        "QMenu::item:selected { background-color: rgb(185, 200, 229); border: 1px solid rgb(48, 93, 184);"
        "  border-left: 24px solid rgb(185, 200, 229); }"
        "QMenu::item:disabled { color: rgb(150, 150, 150); }"
        "QMenu::separator { height: 1px; background: rgb(210, 210, 210); margin: 3px 4px 3px 28px; }"
        "QMenuBar::item:selected { background-color: rgb(185, 200, 229); border: 1px solid rgb(48, 93, 184); "
        "}");
    // The group commands' drop-down arrow gets room of its own beside the text.
    const QString groupButton = QStringLiteral("QToolButton#RzToolButton2 { padding-right: 14px; }");
    // The > limits the rules to the bar's direct children; without it they would also reach the
    // icon button inside the package field. The transparent border at rest takes the same 1px as
    // the hover frame, so buttons do not shift under the pointer.
    const QString toolButtons =
        QStringLiteral("#_ObjectToolbar > QToolButton { border: 1px solid transparent; padding: 2px 4px; }"
                       "#_ObjectToolbar > QToolButton:hover, #_ObjectToolbar > QToolButton:pressed {"
                       "  background-color: rgb(185, 200, 229); border: 1px solid rgb(48, 93, 184); }"
                       // The overflow button is narrow: padding would leave its arrow no room.
                       "#_ObjectToolbar > QToolButton#qt_toolbar_ext_button { padding: 0px; }");
    // setStyleSheet() replaces the window's whole sheet, so further window rules must be joined
    // into this string and not set in a second call.
    window->setStyleSheet(menus + toolButtons + groupButton);
    // A style sheet reaches only a widget and its descendants, so the tray menu gets the menu
    // rules directly. Null is accepted and means there is no tray menu to colour.
    if (trayMenu) {
        trayMenu->setStyleSheet(menus);
    }
}

} // namespace quorlin::app
