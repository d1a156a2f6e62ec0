/*
 * Lets the user paste offer addresses, checks them and adds them to the item table under a target
 * group. The text box holds the working list: the line count, the correction and the add command
 * all read it, and the correction writes back to it. The add command corrects, validates, asks and
 * only then inserts, and any step that fails leaves the dialog open with the text in place. The
 * shop search is handed the same text box, busy panel and target group, and can close the dialog
 * as accepted by itself. The widgets must exist before the commands are connected, and the search
 * object before the form is reset.
 */
#include "acquire/add_address_dialog.h"

#include "acquire/address_entry.h"
#include "acquire/shop_search_widget.h"
#include "base/busy_panel_widget.h"
#include "base/prompt_dialog.h"
#include "items/group_store.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");

// Adds no break after the last line, so putting the lines back does not raise the line count.
QString joinLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) {
        list << QString::fromStdString(line);
    }
    return list.join(QLatin1Char('\n'));
}

} // namespace

// Keeps a reference to db, which must outlive the dialog.
TfrmFormAddURL::TfrmFormAddURL(const Database& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setObjectName(QStringLiteral("TfrmFormAddURL"));
    setWindowTitle(QStringLiteral("添加单个宝贝链接(URL)"));
    setFixedSize(848, 475);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // Takes its place at the top even while hidden, since a layout gives hidden widgets no room.
    layout->addWidget(makeSearchStrip());

    auto* prompt = new QLabel(QStringLiteral("请输入要下载的宝贝地址(一行一个宝贝地址):"), this);
    prompt->setContentsMargins(8, 2, 8, 0);
    layout->addWidget(prompt);

    _URL = new QPlainTextEdit(this);
    _URL->setObjectName(QStringLiteral("_URL"));
    _URL->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The only stretching row: as the dialog's size is fixed, showing the strip or the debug box
    // takes its height from here.
    layout->addWidget(_URL, 1);

    _Debug = new QPlainTextEdit(this);
    _Debug->setObjectName(QStringLiteral("_Debug"));
    _Debug->setFixedHeight(111);
    _Debug->setReadOnly(true);
    _Debug->hide();
    layout->addWidget(_Debug);

    layout->addLayout(makeButtonRow());
    makeStatusBar(layout);
    // Has to come before the first resize or show, because placeProcessPanel uses the panel
    // without a null check.
    makeBusyPanel();
    connectCommands();
    // Sets the count label at once; showEvent does the same again for each showing.
    FormShow();
}

// The shop search strip, hidden until the shop search is asked for; its commands are driven by
// the shop search.
QWidget* TfrmFormAddURL::makeSearchStrip() {
    _PanelSearch = new QWidget(this);
    _PanelSearch->setObjectName(QStringLiteral("_PanelSearch"));
    auto* strip = new QHBoxLayout(_PanelSearch);
    strip->setContentsMargins(8, 6, 8, 2);
    strip->addWidget(new QLabel(QStringLiteral("阿里巴巴店铺首页地址:"), _PanelSearch));
    _TaobaoURL = new QLineEdit(_PanelSearch);
    _TaobaoURL->setObjectName(QStringLiteral("_TaobaoURL"));
    strip->addWidget(_TaobaoURL, 1);
    strip->addWidget(new QLabel(QStringLiteral("关键字: "), _PanelSearch));
    _Keyword = new QLineEdit(_PanelSearch);
    _Keyword->setObjectName(QStringLiteral("_Keyword"));
    _Keyword->setFixedWidth(128);
    strip->addWidget(_Keyword);
    _Search = new QPushButton(QStringLiteral("搜索"), _PanelSearch);
    _Search->setObjectName(QStringLiteral("_Search"));
    strip->addWidget(_Search);
    // openForGroups shows it again before the dialog runs.
    _PanelSearch->hide();
    return _PanelSearch;
}

QHBoxLayout* TfrmFormAddURL::makeButtonRow() {
    // The row has no parent until the constructor adds it to the main layout, so the widgets in it
    // name the dialog as their parent themselves.
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(8, 2, 8, 2);
    _check = new QCheckBox(QStringLiteral("使用自动校正宝贝地址功能"), this);
    _check->setObjectName(QStringLiteral("_check"));
    _check->setChecked(true);
    bottom->addWidget(_check);
    bottom->addStretch(1);
    _StartDownload = new QPushButton(QStringLiteral("添加至下载源"), this);
    _StartDownload->setObjectName(QStringLiteral("_StartDownload"));
    bottom->addWidget(_StartDownload);
    RzBitBtn1 = new QPushButton(QStringLiteral("取消"), this);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    bottom->addWidget(RzBitBtn1);
    return bottom;
}

void TfrmFormAddURL::makeStatusBar(QVBoxLayout* layout) {
    _StatusBar = new QStatusBar(this);
    // A size grip would have no use in a dialog of fixed size.
    _StatusBar->setSizeGripEnabled(false);
    _StatusCount = new QLabel(_StatusBar);
    _StatusCount->setMinimumWidth(50);
    _StatusBar->addWidget(_StatusCount);
    layout->addWidget(_StatusBar);
}

// The busy panel floats over the dialog.
void TfrmFormAddURL::makeBusyPanel() {
    // A child of the dialog but in no layout, so placeProcessPanel has to position it.
    _ProcessPanel = new QFrame(this);
    _ProcessPanel->setObjectName(QStringLiteral("_ProcessPanel"));
    _ProcessPanel->setFixedSize(281, 73);
    _ProcessPanel->setAutoFillBackground(true);
    // The selector names this frame alone; otherwise the label and the button inside would get the
    // border too.
    _ProcessPanel->setStyleSheet(
        QStringLiteral("#_ProcessPanel { background: white; border: 1px solid gray; }"));
    auto* busy = new QHBoxLayout(_ProcessPanel);
    busy->addWidget(new BusyAnimation(_ProcessPanel));
    _lblCaption = new QLabel(QStringLiteral("正在搜索中"), _ProcessPanel);
    _lblCaption->setObjectName(QStringLiteral("_lblCaption"));
    // Captions are shown literally, even when they contain something that looks like markup.
    _lblCaption->setTextFormat(Qt::PlainText);
    _lblCaption->setWordWrap(true);
    busy->addWidget(_lblCaption, 1);
    _Cancel2 = new QPushButton(QStringLiteral("取消"), _ProcessPanel);
    _Cancel2->setObjectName(QStringLiteral("_Cancel2"));
    busy->addWidget(_Cancel2);
    _ProcessPanel->hide();
    // This connection only hides the panel. While addresses are being added the event loop does
    // not run, so a click has no effect on the add.
    connect(_Cancel2, &QPushButton::clicked, _ProcessPanel, &QWidget::hide);
}

void TfrmFormAddURL::connectCommands() {
    connect(_URL, &QPlainTextEdit::textChanged, this, &TfrmFormAddURL::_URLChange);
    connect(_StartDownload, &QPushButton::clicked, this, &TfrmFormAddURL::_StartDownloadClick);
    // Esc reaches reject() as well: the dialog closes with cancel and adds nothing.
    connect(RzBitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    auto* debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this);
    connect(debugKey, &QShortcut::activated, this, &TfrmFormAddURL::toggleDebug);

    // The values are matched to the fields by position, so two widgets of the same class in the
    // wrong order could go unnoticed.
    const ShopSearchControls controls{this,        _TaobaoURL, _Keyword, _Search, _ProcessPanel,
                                      _lblCaption, _Cancel2,   _URL,     _Debug};
    // The group is read through a function at the time of use, because openForGroups sets it after
    // this object is made.
    m_shopSearch = new ShopSearchStrip(
        controls, m_db, [this] { return m_targetGroup; }, this);
    connect(m_shopSearch, &ShopSearchStrip::accepted, this, &QDialog::accept);
    // Closing with cancel (the button or Esc) fetches no further page.
    connect(this, &QDialog::rejected, m_shopSearch, &ShopSearchStrip::stop);
}

void TfrmFormAddURL::showEvent(QShowEvent* event) {
    // Text put into the box before the dialog is shown is lost here.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmFormAddURL::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeProcessPanel();
}

void TfrmFormAddURL::placeProcessPanel() {
    // The panel is centred across and ends about 10 pixels above the middle. At 848 by 475 the
    // left edge is 424 - 140.5 = 283.5, rounded to 284, and the top is 237.5 - 73 - 10 = 154.5,
    // rounded to 155.
    const int left = static_cast<int>(std::lround(width() / 2.0 - _ProcessPanel->width() / 2.0));
    const int top = static_cast<int>(std::lround(height() / 2.0 - _ProcessPanel->height() - 10));
    _ProcessPanel->move(left, top);
}

void TfrmFormAddURL::FormShow() {
    m_shopSearch->formShow();
    _URL->clear();
    // Called directly, so the label is right even if clearing an already empty box emits no
    // change.
    _URLChange();
}

void TfrmFormAddURL::_URLChange() {
    // Blank and malformed lines count too, so this can be more than the number of rows an add
    // creates.
    const std::size_t count = splitLines(_URL->toPlainText().toStdString()).size();
    _StatusCount->setText(QStringLiteral("共 ") + QString::number(count) + QStringLiteral(" 项"));
}

void TfrmFormAddURL::toggleDebug() {
    _Debug->setVisible(!_Debug->isVisible());
}

int TfrmFormAddURL::openForGroups(const std::vector<std::string>& checkedNames) {
    if (checkedNames.empty()) {
        // The dialog is not on screen yet, so the warning belongs to the parent window.
        prompts().warn(parentWidget(), kCaption, QString::fromUtf8(NoGroupForSearchMessage));
        // Differs from both of QDialog's own results, 0 for rejected and 1 for accepted.
        return -1;
    }
    const std::string& name = checkedNames.front();
    // Only the first name counts. A name without a group row gives 0, and the dialog opens all the
    // same.
    setTargetGroup(findGroupId(m_db, name).value_or(0));
    setWindowTitle(QStringLiteral("搜索添加宝贝链接(URL)-") + QString::fromStdString(name));
    _PanelSearch->show();
    return exec();
}

void TfrmFormAddURL::_StartDownloadClick() {
    // Trimmed first, so a box holding only spaces and line breaks is treated as empty.
    if (_URL->toPlainText().trimmed().isEmpty()) {
        prompts().warn(this, kCaption, QString::fromStdString(emptyAddressMessage()));
        _URL->setFocus();
        return;
    }
    std::vector<std::string> lines = splitLines(_URL->toPlainText().toStdString());
    if (_check->isChecked()) {
        bool changed = false;
        for (std::string& line : lines) {
            // Lines with a comma carry a title and figures after the address and are left exactly
            // as typed.
            if (line.find(',') != std::string::npos) {
                continue;
            }
            std::string corrected = correctAddressLine(line);
            // Compared before the move below empties `corrected`. A line that was merely trimmed
            // counts as changed.
            changed = changed || corrected != line;
            line = std::move(corrected);
        }
        // Setting the text resets the cursor and the undo history, so it is done only when needed.
        // Each line stays one line, so the numbers in the error message match the box.
        if (changed) {
            _URL->setPlainText(joinLines(lines));
        }
    }
    // The whole list is checked before anything is stored; a single bad line stops the add.
    const std::string errors = addressErrors(lines);
    if (!errors.empty()) {
        prompts().warn(this, kCaption, QString::fromStdString(malformedAddressMessage(errors)));
        _URL->setFocus();
        return;
    }
    if (!prompts().question(this, kCaption, QString::fromUtf8(AddConfirmQuestion))) {
        return;
    }
    placeProcessPanel();
    // Nothing in the layout keeps the panel on top, so it is raised above its siblings.
    _ProcessPanel->raise();
    _ProcessPanel->show();
    try {
        addOfferLines(m_db, m_targetGroup, lines, [this](std::size_t i, std::size_t total) {
            // The add runs in one transaction; the caption is repainted now and then so that long
            // adds show their progress without running the event loop inside the add.
            if (i % 200 == 0 || i + 1 == total) {
                // With 450 lines this runs for i = 0, 200, 400 and 449, showing 1, 201, 401 and
                // 450 of 450. The repaint() below draws at once, whereas update() would wait for
                // the event loop.
                _lblCaption->setText(QString::fromStdString(addProgressCaption(i + 1, total)));
                _ProcessPanel->repaint();
            }
        });
    } catch (const std::exception& e) {
        // Hidden before the message appears; the dialog stays open so that the add can be tried
        // again.
        _ProcessPanel->hide();
        prompts().error(this, kCaption, QString::fromUtf8(e.what()));
        return;
    }
    _ProcessPanel->hide();
    accept();
}

} // namespace quorlin
