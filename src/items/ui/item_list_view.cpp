#include "items/ui/item_list_view.h"

#include "base/codepage.h"
#include "base/text_detect.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "items/ui/move_to_group_dialog.h"
#include "items/ui/sort_arrow_header.h"
#include "store/ui/command_guard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kLoading = QStringLiteral("读取数据中...");

// Rows read in the first step before the event loop runs again; every further step reads twice
// as many, so that a large list arrives in a few inserts (each insert costs the view a pass over
// its rows), but no step runs much longer than this, so that the cancel button answers.
// How long a load step waits for rows from the reading thread before the window's events get
// their turn again.
constexpr auto kStepWait = std::chrono::milliseconds(30);

} // namespace

ItemListView::ItemListView(QWidget* parent)
    : QTableView(parent), m_model(new ItemListModel(this)), m_loadTimer(new QTimer(this)),
      m_marksTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("_RzListView"));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    setIconSize(QSize(16, 16));
    setHorizontalHeader(new SortArrowHeader(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    // The remarks take the width left over, so that the row colours reach the right edge.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setMinimumSectionSize(1); // the numiid column is practically hidden
    const int widths[ItemListModel::ColumnCount] = {80, 300, 360, 60, 60, 1, 119};
    for (int c = 0; c < ItemListModel::ColumnCount; ++c) {
        setColumnWidth(c, widths[c]);
    }
    // The state column holds a check box, the state picture and the caption; with larger fonts
    // 80 pixels cut the caption to one character, so it grows as far as the caption needs.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int stateRoom = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                          iconSize().width() + fontMetrics().horizontalAdvance(QStringLiteral("下载中")) +
                          8 * margin;
    setColumnWidth(0, std::max(widths[0], stateRoom));
    horizontalHeader()->setSortIndicatorShown(true);
    showSortIndicator();
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &ItemListView::headerClicked);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    m_marksTimer->setSingleShot(true);
    m_marksTimer->setInterval(0);
    connect(m_marksTimer, &QTimer::timeout, this, [this] { emit marksChanged(marksText()); });
    const auto marksMoved = [this] { m_marksTimer->start(); };
    connect(m_model, &QAbstractItemModel::dataChanged, this, marksMoved);
    connect(m_model, &QAbstractItemModel::modelReset, this, marksMoved);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, marksMoved);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, marksMoved);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, marksMoved);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, marksMoved);

    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &ItemListView::loadStep);

    buildPopupMenu();
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on the check box is two clicks on it, not an edit.
        if (index.isValid() && index.column() != 0) {
            setCurrentIndex(index);
            editCurrentRow();
        }
    });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popup->popup(viewport()->mapToGlobal(pos)); });
}

ItemListView::~ItemListView() = default;

void ItemListView::buildPopupMenu() {
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("_PopupMenu"));
    const auto add = [this](const char* name, const char* text, auto slot) {
        QAction* action = m_popup->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, guarded(this, slot));
        return action;
    };
    add("A1", "全选(&A)", [this] { selectAllRows(); });
    m_popup->addSeparator();
    add("N4", "全部勾选(&Q)", [this] { checkAllRows(true); });
    add("N9", "取消所有勾选", [this] { checkAllRows(false); });
    add("N17", "选中-勾选 ", [this] { checkSelectedRows(true); });
    add("N18", "选中-取消勾选", [this] { checkSelectedRows(false); });
    m_popup->addSeparator();
    add("N1", "删除选中项(&D)", [this] { deleteSelectedRows(); });
    m_popup->addSeparator();
    QMenu* copy = m_popup->addMenu(QStringLiteral("复制文本"));
    copy->menuAction()->setObjectName(QStringLiteral("N12"));
    connect(copy->addAction(QStringLiteral("复制宝贝链接地址(URL)")), &QAction::triggered, this,
            [this] { copySelectedText(0); });
    connect(copy->addAction(QStringLiteral("复制宝贝名称")), &QAction::triggered, this,
            [this] { copySelectedText(1); });
    add("N13", "选中项另存为...", [this] { saveSelection(); });
    add("_MoveTo", "移动到组...", [this] { moveSelectedRows(); });
    m_popup->addSeparator();
    add("_AccessURL", "打开所选项网页地址(&T)", [this] { openSelectedPage(); });
    add("_EditOwnValues", "编辑宝贝...", [this] { editCurrentRow(); });
}

void ItemListView::editCurrentRow() {
    if (isBusy()) {
        return;
    }
    const QModelIndex current = currentIndex();
    const std::vector<int> selected = selectedRowNumbers();
    const int row = current.isValid() && selectionModel()->isRowSelected(current.row(), {}) ? current.row()
                    : selected.empty()                                                      ? -1
                                       : selected.front();
    if (row < 0) {
        prompts().warn(window(), kCaption, QStringLiteral("请选择要编辑的宝贝"));
        return;
    }
    emit ownValuesRequested(row);
}

void ItemListView::headerClicked(int column) {
    m_model->sortColumn(column);
    showSortIndicator();
}

// The header flips its own arrow on a click; the model's direction is the one that counts (it
// alternates whatever the column).
void ItemListView::showSortIndicator() {
    horizontalHeader()->setSortIndicator(
        m_model->sortedColumn(), m_model->sortedAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QString ItemListView::columnWidthsText() const {
    QStringList widths;
    for (int c = 0; c < ItemListModel::ColumnCount; ++c) {
        widths << QString::number(columnWidth(c));
    }
    return widths.join(QLatin1Char(','));
}

bool ItemListView::restoreColumnWidths(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != ItemListModel::ColumnCount) {
        return false;
    }
    std::vector<int> widths;
    for (const QString& part : parts) {
        bool ok = false;
        const int width = part.toInt(&ok);
        if (!ok || width < 1 || width > kMaxColumnWidth) {
            return false;
        }
        widths.push_back(width);
    }
    for (int c = 0; c < ItemListModel::ColumnCount; ++c) {
        setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    }
    return true;
}

QString ItemListView::sortText() const {
    if (m_model->sortedColumn() < 0) {
        return {};
    }
    return QString::number(m_model->sortedColumn()) +
           (m_model->sortedAscending() ? QStringLiteral(",asc") : QStringLiteral(",desc"));
}

bool ItemListView::restoreSort(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    bool ok = false;
    const int column = parts.size() == 2 ? parts[0].toInt(&ok) : -1;
    if (!ok || column < 0 || column >= ItemListModel::ColumnCount ||
        (parts[1] != QLatin1String("asc") && parts[1] != QLatin1String("desc"))) {
        return false;
    }
    m_model->sortBy(column, parts[1] == QLatin1String("asc"));
    showSortIndicator();
    return true;
}

namespace {

bool isTextFile(const QUrl& url) {
    return url.isLocalFile() &&
           QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Whether a drop could offer anything, without reading its files.
bool mayOffer(const QMimeData* mime) {
    if (!mime) {
        return false;
    }
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        return std::any_of(urls.begin(), urls.end(),
                           [](const QUrl& url) { return isTextFile(url) || isWebAddress(url); });
    }
    return mime->hasText();
}

// The file's text, or empty when it is too large, cannot be read or its encoding is not known.
QString readAddressFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > ItemListView::kMaxDroppedFileBytes ||
        !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(ItemListView::kMaxDroppedFileBytes + 1);
    if (bytes.size() > ItemListView::kMaxDroppedFileBytes) {
        return {};
    }
    const TextFileReading reading =
        readTextFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return reading.ok() ? QString::fromStdString(reading.text) : QString();
}

} // namespace

// Files dragged from a file manager also come as text (their file addresses), and links dragged
// from a browser as addresses: only text files and web addresses count then.
QString ItemListView::offeredLines(const QMimeData* mime) {
    if (!mime) {
        return {};
    }
    if (!mime->hasUrls()) {
        return mime->hasText() ? mime->text() : QString();
    }
    QString lines;
    for (const QUrl& url : mime->urls()) {
        QString piece;
        if (isTextFile(url)) {
            piece = readAddressFile(url.toLocalFile());
        } else if (isWebAddress(url)) {
            piece = url.toString();
        }
        if (piece.isEmpty()) {
            continue;
        }
        if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n'))) {
            lines += QLatin1Char('\n');
        }
        lines += piece;
    }
    return lines;
}

void ItemListView::pasteAddresses() {
    if (isBusy()) {
        return;
    }
    const QString lines = offeredLines(QGuiApplication::clipboard()->mimeData());
    if (!lines.trimmed().isEmpty()) {
        emit addressesOffered(lines);
    }
}

void ItemListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!isBusy() && mayOffer(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ItemListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!isBusy() && mayOffer(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ItemListView::dropEvent(QDropEvent* event) {
    if (isBusy()) {
        event->ignore();
        return;
    }
    const QString lines = offeredLines(event->mimeData());
    if (lines.trimmed().isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The add dialog is modal: it opens once the drag source has been told the drop is done.
    QMetaObject::invokeMethod(
        this, [this, lines] { emit addressesOffered(lines); }, Qt::QueuedConnection);
}

void ItemListView::setBusyPanel(BusyPanel* panel, QWidget* panelMain) {
    m_busy = panel;
    m_panelMain = panelMain;
}

bool ItemListView::isBusy() const {
    return (m_busy && m_busy->isBusy()) || isLoading();
}

void ItemListView::placeBusyPanel() {
    QWidget* host = m_busy ? m_busy->parentWidget() : nullptr;
    if (!host) {
        return;
    }
    const QRect area(mapTo(host, QPoint(0, 0)), size());
    const int top = static_cast<int>(std::lround(area.height() / 2.0)) + area.top() - 20;
    const int left = static_cast<int>(std::lround(area.left() + area.width() / 2.0 - m_busy->width() / 2.0));
    m_busy->move(left, top);
}

void ItemListView::refreshRows(const ItemFilter& filter) {
    if (isBusy() || !m_db) {
        return;
    }
    if (m_busy) {
        m_busy->cancelFlag()->clear();
        placeBusyPanel();
        m_busy->showBusy(kLoading);
    }
    if (m_panelMain) {
        // Disabling the panel takes the focus from the control in it (the keyword the user just
        // pressed Enter in); it goes back there once the rows are in.
        QWidget* focused = QApplication::focusWidget();
        m_focusBeforeLoad = focused && m_panelMain->isAncestorOf(focused) ? focused : nullptr;
        m_panelMain->setEnabled(false);
    }
    // The query comes first: a database that cannot be read leaves the rows shown, and their
    // marks, in place. The filtered rows are not counted beforehand (with a keyword that cost as
    // much as the load itself): the progress runs against the rows of the partition, the most the
    // filter can give, which the totals line shows afterwards as well.
    std::unique_ptr<ItemListQuery> query;
    try {
        query = std::make_unique<ItemListQuery>(*m_db, filter);
        m_loadTotal = countRows(*m_db);
        m_model->setOwnValues(offerOverrides(*m_db));
    } catch (const std::exception& e) {
        finishLoad();
        showCommandError(window(), e);
        return;
    }
    std::vector<std::vector<ItemRow>> spare = m_model->takeRows();
    // Room in the list's order for the most rows the load can give, so that it never grows by
    // copying; the rows themselves stay in the chunks they are read into.
    m_model->reserve(static_cast<std::size_t>(m_loadTotal));
    m_reader = std::make_unique<ItemRowReader>(std::move(query), m_busy ? m_busy->cancelFlag() : nullptr,
                                               std::move(spare));
    m_loadTimer->start();
}

void ItemListView::refreshRowsNow(const ItemFilter& filter) {
    refreshRows(filter);
    while (isLoading()) {
        loadStep();
    }
}

void ItemListView::loadStep() {
    if (!m_reader) {
        return;
    }
    m_model->appendRows(m_reader->take(kStepWait));
    if (!m_reader->finished()) {
        if (m_busy) {
            m_busy->setCaption(kLoading + QString::number(m_model->rowCount()) + QLatin1Char('/') +
                               QString::number(m_loadTotal));
            m_busy->setProgress(m_model->rowCount(), m_loadTotal);
        }
        return;
    }
    // The rows read before a failure stay listed; the failure is said once the load has ended.
    const std::exception_ptr error = m_reader->error();
    finishLoad();
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            showCommandError(window(), e);
        }
    }
}

void ItemListView::finishLoad() {
    m_loadTimer->stop();
    if (m_reader) {
        m_model->dispose(m_reader->takeUnused());
    }
    m_reader.reset();
    if (m_busy) {
        m_busy->hide();
    }
    if (m_panelMain) {
        m_panelMain->setEnabled(true);
        if (m_focusBeforeLoad && m_focusBeforeLoad->isEnabled() && m_focusBeforeLoad->isVisible()) {
            m_focusBeforeLoad->setFocus(Qt::OtherFocusReason);
        }
        m_focusBeforeLoad = nullptr;
    }
    if (m_model->sortedColumn() >= 0) {
        // A reload keeps the sort the arrow shows.
        m_model->sortBy(m_model->sortedColumn(), m_model->sortedAscending());
    }
    emit totalsChanged(totalsText(m_loadTotal));
    emit loadFinished();
}

// Rows whose mark is as stored need no statement: with many rows listed, rewriting every mark
// cost seconds on every reload and on closing.
void ItemListView::saveCheckMarks() {
    if (!m_db) {
        return;
    }
    std::vector<std::int64_t> checked;
    std::vector<std::int64_t> unchecked;
    m_model->changedMarks(checked, unchecked);
    if (checked.empty() && unchecked.empty()) {
        return;
    }
    quorlin::saveCheckMarks(*m_db, checked, unchecked);
    m_model->marksStored();
}

void ItemListView::reload() {
    if (isBusy()) {
        return;
    }
    // The marks are stored before the list is read again; when they cannot be, the list stays as
    // it is, with the user's marks, rather than being reloaded with the stored ones.
    if (!guardCommand(window(), [this] { saveCheckMarks(); })) {
        return;
    }
    refreshRows(m_filterSource ? m_filterSource() : ItemFilter{});
}

QString ItemListView::totalsText() const {
    return totalsText(m_db ? countRows(*m_db) : 0);
}

QString ItemListView::totalsText(std::int64_t total) const {
    return QStringLiteral(" 共 ") + QString::number(total) + QStringLiteral(" 项  ,  当前显示") +
           QString::number(m_model->rowCount()) + QStringLiteral(" 项");
}

QString ItemListView::marksText() const {
    const qsizetype selected = selectionModel() ? selectionModel()->selectedRows().size() : 0;
    return QStringLiteral("已勾选 ") + QString::number(m_model->checkedCount()) +
           QStringLiteral(" 项  ,  已选中 ") + QString::number(selected) + QStringLiteral(" 项");
}

std::vector<int> ItemListView::selectedRowNumbers() const {
    std::vector<int> rows;
    if (!selectionModel()) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::int64_t> ItemListView::selectedIds() const {
    std::vector<std::int64_t> ids;
    for (int row : selectedRowNumbers()) {
        ids.push_back(m_model->item(row).uniqid);
    }
    return ids;
}

void ItemListView::selectAllRows() {
    selectAll();
}

void ItemListView::checkAllRows(bool checked) {
    m_model->setAllChecked(checked);
}

void ItemListView::checkAllFromBox(bool checked) {
    if (!isBusy()) {
        m_model->setAllChecked(checked);
    }
}

void ItemListView::checkSelectedRows(bool checked) {
    for (int row : selectedRowNumbers()) {
        m_model->setRowChecked(row, checked);
    }
}

void ItemListView::toggleSelectedRows() {
    const std::vector<int> rows = selectedRowNumbers();
    if (rows.empty()) {
        return;
    }
    const QModelIndex current = currentIndex();
    const bool currentSelected = current.isValid() && selectionModel()->isRowSelected(current.row(), {});
    const int lead = currentSelected ? current.row() : rows.front();
    checkSelectedRows(!m_model->item(lead).checked);
}

void ItemListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        pasteAddresses();
        return;
    }
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (event->key() == Qt::Key_Delete) {
            guardCommand(window(), [this] { deleteSelectedRows(); });
            return;
        }
        if (event->key() == Qt::Key_Space) {
            toggleSelectedRows();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            editCurrentRow();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

QModelIndex ItemListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && m_model->rowCount() > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return m_model->index(cursorAction == MoveHome ? 0 : m_model->rowCount() - 1, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

void ItemListView::deleteSelectedRows() {
    const std::vector<int> rows = selectedRowNumbers();
    if (rows.empty()) {
        prompts().warn(window(), kCaption, QStringLiteral("请选择要删除的项"));
        setFocus();
        return;
    }
    const QString question =
        rows.size() == 1
            ? QStringLiteral("是否要删除: ") + QString::fromStdString(m_model->item(rows.front()).detailUrl)
            : QStringLiteral("是否要删除选中的 ") + QString::number(rows.size()) + QStringLiteral(" 个项?");
    if (!prompts().question(window(), kCaption, question) || !m_db) {
        return;
    }
    deleteItems(*m_db, selectedIds());
    reload();
}

void ItemListView::copySelectedText(int subItem) {
    QString result;
    for (int row : selectedRowNumbers()) {
        const QString value = QString::fromStdString(m_model->item(row).subItem(subItem));
        if (result.isEmpty()) {
            result = value;
        } else {
            result += QStringLiteral("\r\n") + value;
        }
    }
    if (!result.isEmpty()) {
        QGuiApplication::clipboard()->setText(result);
    }
}

void ItemListView::saveSelection() {
    FileDialogRequest request;
    request.title = QStringLiteral("另存为");
    request.defaultSuffix = QStringLiteral("csv");
    request.filter = QStringLiteral("csv 文件(*.csv)");
    request.initialPath =
        QStringLiteral("urlExport") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const std::optional<QString> file = prompts().saveFileName(window(), request);
    if (!file) {
        return;
    }
    std::string text;
    for (int row : selectedRowNumbers()) {
        const ItemRow& item = m_model->item(row);
        text += itemStateCaption(item.state);
        for (int i = 0; i <= 5; ++i) {
            text += ',' + item.subItem(i);
        }
        text += "\r\n";
    }
    // The export is read by spreadsheet programs in the Chinese ANSI code page.
    const std::string bytes = utf8ToGb18030(text);
    QFile out(*file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        prompts().error(window(), kCaption, out.errorString());
        return;
    }
    out.close();
    prompts().inform(window(), kCaption, QStringLiteral("完成另存，请确认."));
}

void ItemListView::moveSelectedRows() {
    std::vector<std::int64_t> ids = selectedIds();
    if (ids.empty()) {
        prompts().warn(window(), kCaption, QStringLiteral("请选择要移动到组的项"));
        return;
    }
    if (!m_db) {
        return;
    }
    if (!m_moveDialog) {
        m_moveDialog = new MoveToGroupDialog(*m_db, window());
    }
    m_moveDialog->setItems(std::move(ids));
    if (m_moveDialog->exec() == QDialog::Accepted) {
        reload();
    }
}

void ItemListView::openSelectedPage() {
    const std::vector<int> rows = selectedRowNumbers();
    if (rows.empty()) {
        return;
    }
    // Only web pages: an address from the table never starts a program or opens a local file.
    const QUrl url(QString::fromStdString(m_model->item(rows.front()).detailUrl));
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        m_openUrl(url);
    }
}

} // namespace quorlin
