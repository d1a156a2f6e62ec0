/*
 * Runs a modal dialog that collects offer addresses, one per line, and adds them to one group of
 * the item list. Lines are typed, handed in through openForGroups, or found by the shop search
 * strip, which shares the address box, the busy panel and the target group with the manual add.
 * The widgets are created first, then wired, and showing the dialog resets the form before offered
 * lines are filled in. The manual add corrects, checks and confirms the lines before it touches
 * the database. A finished add and the strip's accepted signal both end in accept().
 */
#include "acquire/ui/add_address_dialog.h"

#include "acquire/address_entry.h"
#include "acquire/ui/shop_search_strip.h"
#include "base/text_utils.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"
#include "items/group_store.h"
#include "store/db_messages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");

// Empty entries stay as empty lines, so corrected text keeps the line positions the user typed.
QString joinLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) {
        list << QString::fromStdString(line);
    }
    return list.join(QLatin1Char('\n'));
}

} // namespace

// The order matters: connectCommands hands the widgets to the strip by pointer, so the make
// functions run before it, and clearForShow comes last because it needs m_shopSearch and the count
// label.
AddAddressDialog::AddAddressDialog(const Database& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setObjectName(QStringLiteral("TfrmFormAddURL"));
    setWindowTitle(QStringLiteral("添加单个宝贝链接(URL)"));
    setWindowFlags(kDialogWindowFlags);
    // The dialog is still hidden, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent moves m_processPanel, which is created further down.
    setFixedSize(848, 475);
    setFont(programFont());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    layout->addWidget(makeSearchStrip());

    auto* prompt = new QLabel(QStringLiteral("请输入要下载的宝贝地址(一行一个宝贝地址):"), this);
    prompt->setContentsMargins(8, 2, 8, 0);
    layout->addWidget(prompt);

    m_addresses = new QPlainTextEdit(this);
    m_addresses->setObjectName(QStringLiteral("_URL"));
    m_addresses->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Addresses hold no tabs: Tab moves on to the buttons as in every other field; a tab that is
    // wanted after all (a pasted table being tidied up) is Ctrl+Tab.
    m_addresses->setTabChangesFocus(true);
    m_addresses->installEventFilter(this);
    layout->addWidget(m_addresses, 1);

    m_debug = new QPlainTextEdit(this);
    m_debug->setObjectName(QStringLiteral("_Debug"));
    m_debug->setFixedHeight(111);
    m_debug->setReadOnly(true);
    m_debug->hide();
    layout->addWidget(m_debug);

    layout->addLayout(makeButtonRow());
    makeStatusBar(layout);
    makeBusyPanel();
    connectCommands();
    // Each call puts its second widget right behind its first, so the pairs must run as a chain,
    // from the shop address to the close button.
    setTabOrder(m_shopAddress, m_keyword);
    setTabOrder(m_keyword, m_searchButton);
    setTabOrder(m_searchButton, m_addresses);
    setTabOrder(m_addresses, m_check);
    setTabOrder(m_check, m_addButton);
    setTabOrder(m_addButton, m_closeButton);
    clearForShow();
}

// The dialog sees the editor's key presses before the editor does. Returning true consumes
// Ctrl+Tab, so the inserted tab is its only effect; everything else goes on to the base class.
bool AddAddressDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_addresses && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            m_addresses->insertPlainText(QStringLiteral("\t"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The shop search strip, hidden until the shop search is asked for; its commands are driven by
// the shop search.
QWidget* AddAddressDialog::makeSearchStrip() {
    m_searchPanel = new QWidget(this);
    m_searchPanel->setObjectName(QStringLiteral("_PanelSearch"));
    auto* strip = new QHBoxLayout(m_searchPanel);
    strip->setContentsMargins(8, 6, 8, 2);
    strip->addWidget(new QLabel(QStringLiteral("阿里巴巴店铺首页地址:"), m_searchPanel));
    m_shopAddress = new QLineEdit(m_searchPanel);
    m_shopAddress->setObjectName(QStringLiteral("_TaobaoURL"));
    strip->addWidget(m_shopAddress, 1);
    strip->addWidget(new QLabel(QStringLiteral("关键字: "), m_searchPanel));
    m_keyword = new QLineEdit(m_searchPanel);
    m_keyword->setObjectName(QStringLiteral("_Keyword"));
    m_keyword->setFixedWidth(128);
    strip->addWidget(m_keyword);
    m_searchButton = new QPushButton(QStringLiteral("搜索"), m_searchPanel);
    m_searchButton->setObjectName(QStringLiteral("_Search"));
    strip->addWidget(m_searchButton);
    m_searchPanel->hide();
    return m_searchPanel;
}

QHBoxLayout* AddAddressDialog::makeButtonRow() {
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(8, 2, 8, 2);
    m_check = new QCheckBox(QStringLiteral("使用自动校正宝贝地址功能"), this);
    m_check->setObjectName(QStringLiteral("_check"));
    m_check->setChecked(true);
    bottom->addWidget(m_check);
    bottom->addStretch(1);
    m_addButton = new QPushButton(QStringLiteral("添加至下载源"), this);
    m_addButton->setObjectName(QStringLiteral("_StartDownload"));
    bottom->addWidget(m_addButton);
    m_closeButton = new QPushButton(QStringLiteral("取消"), this);
    m_closeButton->setObjectName(QStringLiteral("RzBitBtn1"));
    bottom->addWidget(m_closeButton);
    return bottom;
}

void AddAddressDialog::makeStatusBar(QVBoxLayout* layout) {
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_statusCount = new QLabel(m_statusBar);
    m_statusCount->setMinimumWidth(50);
    m_statusBar->addWidget(m_statusCount);
    layout->addWidget(m_statusBar);
}

// The busy panel floats over the dialog.
void AddAddressDialog::makeBusyPanel() {
    m_processPanel = new QFrame(this);
    m_processPanel->setObjectName(QStringLiteral("_ProcessPanel"));
    m_processPanel->setFixedSize(281, 73);
    m_processPanel->setAutoFillBackground(true);
    // The selector must match the object name set above, or background and border are lost.
    // Selecting by name also keeps the border off the label and button inside.
    m_processPanel->setStyleSheet(
        QStringLiteral("#_ProcessPanel { background: white; border: 1px solid gray; }"));
    auto* busy = new QHBoxLayout(m_processPanel);
    busy->addWidget(new BusyAnimation(m_processPanel));
    m_processCaption = new QLabel(QStringLiteral("正在搜索中"), m_processPanel);
    m_processCaption->setObjectName(QStringLiteral("_lblCaption"));
    // A caption holding characters such as "<" is shown literally instead of being read as rich
    // text.
    m_processCaption->setTextFormat(Qt::PlainText);
    m_processCaption->setWordWrap(true);
    busy->addWidget(m_processCaption, 1);
    m_cancelSearch = new QPushButton(QStringLiteral("取消"), m_processPanel);
    m_cancelSearch->setObjectName(QStringLiteral("_Cancel2"));
    busy->addWidget(m_cancelSearch);
    m_processPanel->hide();
    // This connection only hides the panel; the same button is also handed to the shop search
    // strip in connectCommands.
    connect(m_cancelSearch, &QPushButton::clicked, m_processPanel, &QWidget::hide);
}

void AddAddressDialog::connectCommands() {
    connect(m_addresses, &QPlainTextEdit::textChanged, this, &AddAddressDialog::addressesChanged);
    connect(m_addButton, &QPushButton::clicked, this, &AddAddressDialog::addAddresses);
    // Esc reaches reject() as well: the dialog closes with cancel and adds nothing.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this);
    connect(debugKey, &QShortcut::activated, this, &AddAddressDialog::toggleDebug);

    // Filled by position, so the order must follow the declaration of ShopSearchControls; the
    // address and keyword fields are both line edits and easily swapped.
    const ShopSearchControls controls{this,           m_shopAddress,  m_keyword,
                                      m_searchButton, m_processPanel, m_processCaption,
                                      m_cancelSearch, m_addresses,    m_debug};
    // The group is passed as a callable because openForGroups sets it after construction; the
    // strip thus reads the current value when it asks.
    m_shopSearch = new ShopSearchStrip(
        controls, m_db, [this] { return m_targetGroup; }, this);
    connect(m_shopSearch, &ShopSearchStrip::accepted, this, &QDialog::accept);
    // Closing with cancel (the button or Esc) fetches no further page.
    connect(this, &QDialog::rejected, m_shopSearch, &ShopSearchStrip::stop);
}

// The reset empties the address box, so offered lines can only go in after it. They are used once:
// m_offeredLines is cleared, and a later show starts with an empty box.
void AddAddressDialog::showEvent(QShowEvent* event) {
    clearForShow();
    if (!m_offeredLines.isEmpty()) {
        m_addresses->setPlainText(m_offeredLines);
        m_offeredLines.clear();
    }
    QDialog::showEvent(event);
}

void AddAddressDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeProcessPanel();
}

// Centres the panel across and puts it just above the middle. With the dialog at 848 x 475 and the
// panel at 281 x 73, left is 424 - 140.5 = 283.5, rounded to 284, and top is 237.5 - 73 - 10 =
// 154.5, rounded to 155.
void AddAddressDialog::placeProcessPanel() {
    const int left = static_cast<int>(std::lround(width() / 2.0 - m_processPanel->width() / 2.0));
    const int top = static_cast<int>(std::lround(height() / 2.0 - m_processPanel->height() - 10));
    m_processPanel->move(left, top);
}

void AddAddressDialog::clearForShow() {
    m_shopSearch->formShow();
    m_addresses->clear();
    // Called directly, so the count is right without relying on clear() to signal a change.
    addressesChanged();
}

void AddAddressDialog::addressesChanged() {
    const std::size_t count = shownLineCount(m_addresses->toPlainText().toStdString());
    m_statusCount->setText(QStringLiteral("共 ") + QString::number(count) + QStringLiteral(" 项"));
}

void AddAddressDialog::toggleDebug() {
    m_debug->setVisible(!m_debug->isVisible());
}

// Only the first checked name is used. Returns -1 without opening when there is none, which stays
// distinct from the dialog results of exec(), 0 for rejected and 1 for accepted.
int AddAddressDialog::openForGroups(const std::vector<std::string>& checkedNames, const QString& lines) {
    if (checkedNames.empty()) {
        prompts().warn(parentWidget(), kCaption, QString::fromUtf8(NoGroupForSearchMessage));
        return -1;
    }
    const std::string& name = checkedNames.front();
    // A name that is not found gives group 0.
    setTargetGroup(findGroupId(m_db, name).value_or(0));
    setWindowTitle(QStringLiteral("搜索添加宝贝链接(URL)-") + QString::fromStdString(name));
    m_searchPanel->show();
    // Kept aside rather than put into the box now, since showEvent, which exec() triggers, would
    // clear it again.
    m_offeredLines = lines;
    const int result = exec();
    m_offeredLines.clear();
    return result;
}

// Empty input, malformed lines or a declined question each return early, with the dialog open and
// nothing written.
void AddAddressDialog::addAddresses() {
    if (m_addresses->toPlainText().trimmed().isEmpty()) {
        prompts().warn(this, kCaption, QString::fromStdString(emptyAddressMessage()));
        m_addresses->setFocus();
        return;
    }
    std::vector<std::string> lines = splitLines(m_addresses->toPlainText().toStdString());
    if (m_check->isChecked()) {
        bool changed = false;
        for (std::string& line : lines) {
            // A line with a comma is a search result (address, title, booked count, price), not a
            // bare address, so it is left uncorrected.
            if (line.find(',') != std::string::npos) {
                continue;
            }
            std::string corrected = correctAddressLine(line);
            // Compare before the move below, which leaves the corrected string without a
            // dependable value.
            changed = changed || corrected != line;
            line = std::move(corrected);
        }
        // Replacing the text resets the cursor and the undo history, so it is done only when a
        // line really changed.
        if (changed) {
            m_addresses->setPlainText(joinLines(lines));
        }
    }
    // Checked after the correction, so only lines it could not mend are reported; with the box
    // unticked the lines are checked as typed.
    const std::string errors = addressErrors(lines);
    if (!errors.empty()) {
        prompts().warn(this, kCaption, QString::fromStdString(malformedAddressMessage(errors)));
        m_addresses->setFocus();
        return;
    }
    // Blank lines are not counted: "a", "", "b" asks about 2, though all three lines are passed
    // on.
    const auto toAdd = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) { return !trimBlanks(line).empty(); }));
    if (!prompts().question(this, kCaption, QString::fromStdString(addConfirmQuestion(toAdd)))) {
        return;
    }
    placeProcessPanel();
    // The panel is in no layout and overlaps its siblings, so it must be raised to be seen.
    m_processPanel->raise();
    m_processPanel->show();
    AddResult added;
    try {
        // For a total of 450 with i running from 0 to 449, the caption is repainted at i = 0, 200,
        // 400 and 449, showing 1, 201, 401 and 450.
        added = addOfferLines(m_db, m_targetGroup, lines, [this](std::size_t i, std::size_t total) {
            // The add runs in one transaction; the caption is repainted now and then so that long
            // adds show their progress without running the event loop inside the add.
            if (i % 200 == 0 || i + 1 == total) {
                m_processCaption->setText(QString::fromStdString(addProgressCaption(i + 1, total)));
                m_processPanel->repaint();
            }
        });
    } catch (const DbError& e) {
        // The dialog stays open with the lines as typed: nothing was added.
        m_processPanel->hide();
        prompts().error(this, kCaption, QString::fromStdString(databaseErrorMessage(e)));
        return;
    } catch (const std::exception& e) {
        m_processPanel->hide();
        prompts().error(this, kCaption, QString::fromUtf8(e.what()));
        return;
    }
    m_processPanel->hide();
    // A mixed result, such as 3 inserted and 2 duplicates, closes without a message.
    if (added.inserted == 0 && added.duplicates > 0) {
        // Closing without a word would look as if the add had failed.
        prompts().inform(this, kCaption, QString::fromStdString(onlyDuplicatesMessage(added.duplicates)));
    }
    accept();
}

} // namespace quorlin
