#include "catalog/ui/mapping_list_window.h"

#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"
#include "base/ui/qt_text.h"
#include "catalog/category_mapping.h"
#include "catalog/category_tree.h"
#include "catalog/mapping_import.h"
#include "catalog/ui/mapping_edit_dialog.h"
#include "store/database.h"
#include "store/db_messages.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace quorlin {

namespace {

// Roles from UserRole upward are free for the program's own data. The id sits on column 0, so
// readers must ask for the same column and role.
constexpr int kUniqidRole = Qt::UserRole + 1;
// Busy texts of a long import arrive faster than anyone can read them; a few per second suffice.
constexpr qint64 kProgressIntervalMs = 50;

const QString kCaption = QStringLiteral("提示");

} // namespace

MappingListWindow::MappingListWindow(const Database& db, MappingEditDialog* editDialog, QWidget* parent)
    : QDialog(parent), m_db(db), m_edit(editDialog != nullptr ? editDialog : new MappingEditDialog(db, this)),
      m_toolbar(new QToolBar(this)), m_list(new QTreeWidget(this)), m_status(new QStatusBar(this)),
      m_statusPane(new QLabel(this)), m_popup(new QMenu(this)),
      m_busy(new BusyPanel(std::make_shared<CancelFlag>(), this)) {
    setWindowTitle(QStringLiteral("产品类别与类目映射定义"));
    setWindowFlags(kDialogWindowFlags);
    resize(586, 364);

    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolbar->addAction(QStringLiteral("添加新项"), this, &MappingListWindow::addClicked);
    m_toolbar->addAction(QStringLiteral("修改项"), this, &MappingListWindow::modifyClicked);
    m_toolbar->addAction(QStringLiteral("删除项"), this, &MappingListWindow::deleteClicked);
    m_toolbar->addSeparator();
    m_toolbar->addAction(QStringLiteral("导入"), this, &MappingListWindow::importClicked);
    m_toolbar->addSeparator();
    m_toolbar->addAction(QStringLiteral("关闭"), this, &MappingListWindow::reject);

    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("阿里巴巴产品类别名"), QStringLiteral("阿里巴巴适用性别"),
                             QStringLiteral("对应淘宝类目名称")});
    for (int column = 0; column < 3; ++column) {
        m_list->setColumnWidth(column, 120);
    }
    m_list->setRootIsDecorated(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected at once: delete takes them all, modify only the topmost.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);

    m_popup->addAction(QStringLiteral("全选"), m_list, &QTreeWidget::selectAll);
    m_popup->addSeparator();
    m_popup->addAction(QStringLiteral("添加新分组"), this, &MappingListWindow::addClicked);
    m_popup->addAction(QStringLiteral("修改分组"), this, &MappingListWindow::modifyClicked);
    m_popup->addSeparator();
    m_popup->addAction(QStringLiteral("删除分组"), this, &MappingListWindow::deleteClicked);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popup->popup(m_list->viewport()->mapToGlobal(pos)); });

    m_status->setSizeGripEnabled(false);
    m_status->addWidget(m_statusPane, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);

    // The import cannot be stopped half-way (its rows are committed as they go), so its panel
    // has no cancel button.
    m_busy->cancelButton()->hide();
    // The panel is in no layout, so placeBusyPanel positions it by hand on each resize and before
    // an import.
    m_busy->hide();
}

MappingListWindow::~MappingListWindow() {
    // The import works on the window's database; it finishes before the window goes.
    m_worker.wait();
}

void MappingListWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window is reused, so the rows are read on each showing and not once in the constructor.
    refreshRows();
}

void MappingListWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeBusyPanel();
}

void MappingListWindow::placeBusyPanel() {
    // Centres the panel: a 200 wide panel in a 586 wide window starts at 193. A panel larger than
    // the window would give a negative offset, so 0 keeps its top left corner in view.
    m_busy->move(std::max(0, (width() - m_busy->width()) / 2),
                 std::max(0, (height() - m_busy->height()) / 2));
}

// Esc, the title bar's close button and the toolbar's close action all end up here, so this one
// check covers them.
void MappingListWindow::reject() {
    // The window stays while an import writes to the table behind its busy panel.
    if (m_importRunning) {
        return;
    }
    QDialog::reject();
}

void MappingListWindow::refreshRows() {
    std::vector<MappingRow> rows;
    try {
        rows = listMappings(m_db);
    } catch (const DbError& error) {
        prompts().error(this, kCaption, fromUtf8(databaseErrorMessage(error)));
    }
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    std::size_t missing = 0;
    for (const MappingRow& row : rows) {
        auto* item = new QTreeWidgetItem({fromUtf8(trimmedMappingText(row.FromValue01)),
                                          fromUtf8(trimmedMappingText(row.FromValue02)),
                                          fromUtf8(trimmedMappingText(row.ToValue))});
        item->setData(0, kUniqidRole, QVariant::fromValue<qint64>(row.Uniqid));
        if (targetMissing(row.ToValue)) {
            // Its offers would go out without a category: the row says so until it is mended.
            ++missing;
            const QString why = fromUtf8(missingCategoryMessage(row.ToValue));
            for (int column = 0; column < 3; ++column) {
                item->setForeground(column, QBrush(QColor(192, 0, 0)));
                item->setToolTip(column, why);
            }
            item->setIcon(2, style()->standardIcon(QStyle::SP_MessageBoxWarning));
        }
        items.append(item);
    }
    m_list->addTopLevelItems(items);
    m_list->setUpdatesEnabled(true);
    m_statusPane->setText(fromUtf8(mappingStatusText(rows.size(), missing)));
}

bool MappingListWindow::targetMissing(const std::string& target) const {
    try {
        return checkMappingTarget(m_db, target) == MappingTarget::NotInTree;
    } catch (const DbError&) {
        return false; // the list itself has just been read; a failed check marks nothing
    }
}

void MappingListWindow::addClicked() {
    if (m_importRunning) {
        return;
    }
    // The tag 0 marks a new row, and the omitted texts default to empty.
    m_edit->prepare(QStringLiteral("添加项"), 0);
    if (m_edit->exec() == QDialog::Accepted) {
        refreshRows();
    }
}

void MappingListWindow::modifyClicked() {
    if (m_importRunning) {
        return;
    }
    QTreeWidgetItem* first = nullptr;
    // The loop stops at the first selected row from the top, whatever order the rows were clicked
    // in.
    for (int i = 0; i < m_list->topLevelItemCount() && first == nullptr; ++i) {
        if (m_list->topLevelItem(i)->isSelected()) {
            first = m_list->topLevelItem(i);
        }
    }
    if (first == nullptr) {
        prompts().warn(this, kCaption, QStringLiteral("请选择要修改的项."));
        return;
    }
    // The dialog starts from the trimmed texts shown in the list, not from the stored ones.
    m_edit->prepare(QStringLiteral("修改项"), first->data(0, kUniqidRole).toLongLong(), first->text(0),
                    first->text(1), first->text(2));
    if (m_edit->exec() == QDialog::Accepted) {
        refreshRows();
    }
}

void MappingListWindow::deleteClicked() {
    if (m_importRunning) {
        return;
    }
    std::vector<std::int64_t> ids;
    QString firstCategory;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->isSelected()) {
            // The question names the category of the topmost selected row: with the second and
            // fifth rows selected, ids holds two entries and the name comes from the second.
            if (ids.empty()) {
                firstCategory = item->text(0);
            }
            ids.push_back(item->data(0, kUniqidRole).toLongLong());
        }
    }
    if (ids.empty()) {
        prompts().warn(this, kCaption, QStringLiteral("请选择要删除的项"));
        m_list->setFocus();
        return;
    }
    if (!prompts().question(this, kCaption,
                            fromUtf8(deleteMappingsQuestion(ids.size(), firstCategory.toStdString())))) {
        return;
    }
    try {
        deleteMappings(m_db, ids);
    } catch (const DbError& error) {
        prompts().error(this, kCaption, fromUtf8(databaseErrorMessage(error)));
    }
    // Runs after a failed delete too, so the list shows what the table really holds.
    refreshRows();
}

void MappingListWindow::importClicked() {
    if (m_importRunning) {
        return;
    }
    FileDialogRequest request;
    request.title = QStringLiteral("导入格式(带标题):阿里巴巴产品类别名,阿里巴巴适用性别,对应淘宝类目名称");
    request.defaultSuffix = QStringLiteral("csv");
    request.filter = QStringLiteral("*.csv(csv格式) (*.csv *.txt)");
    const std::optional<QString> file = prompts().openFileName(this, request);
    // No value and an empty name are both treated as a cancelled choice.
    if (!file || file->isEmpty()) {
        return;
    }
    if (!prompts().question(this, kCaption, QStringLiteral("请确认是否要从文件导入数据?"))) {
        return;
    }
    importFile(*file);
}

void MappingListWindow::importFile(const QString& file) {
    // Set before the worker starts. Disabling the toolbar is not enough, because the context menu
    // still reaches the add, modify and delete handlers; they check this flag themselves.
    m_importRunning = true;
    m_toolbar->setEnabled(false);
    placeBusyPanel();
    m_busy->showBusy(fromUtf8(kImportLoadingText));

    // Going through UTF-16 keeps Chinese file names intact on Windows, where a narrow string would
    // be read in the system's code page.
    const std::filesystem::path path = std::filesystem::path(file.toStdU16String());
    const Database* db = &m_db;
    m_worker.start(
        [this, db, path, open = m_openWorkerDatabase] {
            MappingImportResult result;
            try {
                Database own;
                if (open) {
                    own = open();
                }
                // The import uses the worker's own connection when the opener returned an open
                // one, otherwise the window's.
                result = importMappings(own.isOpen() ? own : *db, path, [this](const std::string& text) {
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    // Texts that come too soon are dropped, not delayed: of texts at 1000, 1030
                    // and 1050 ms, the first and third pass if none was shown shortly before. The
                    // last text of an import may therefore never appear.
                    if (now - m_lastProgressMs.load() < kProgressIntervalMs) {
                        return;
                    }
                    m_lastProgressMs.store(now);
                    // This callback runs on the worker, and widgets may be touched only on the UI
                    // thread, so the caption change is queued there. The caption is converted into
                    // a copy now, since the text reference may be gone when the queued call runs.
                    QMetaObject::invokeMethod(
                        this, [this, caption = fromUtf8(text)] { m_busy->setCaption(caption); },
                        Qt::QueuedConnection);
                });
            } catch (const DbError& error) {
                // Errors travel back as a result with ok false, so the handler below still runs,
                // hides the panel and unlocks the window.
                result.ok = false;
                result.message = databaseErrorMessage(error);
            } catch (const std::exception& error) {
                result.ok = false;
                result.message = error.what();
            } catch (...) {
                result.ok = false;
                result.message = "未知错误";
            }
            return result;
        },
        [this](const MappingImportResult& result) {
            m_busy->hide();
            // Unlocked before the message and the refresh; if it stayed set, the window could
            // neither be edited nor closed.
            m_importRunning = false;
            m_toolbar->setEnabled(true);
            if (result.ok) {
                prompts().inform(this, kCaption, fromUtf8(result.message));
            } else {
                prompts().warn(this, kCaption, fromUtf8(result.message));
            }
            // Also needed after a failure, because rows committed before the error remain in the
            // table.
            refreshRows();
            emit importFinished();
        });
}

} // namespace quorlin
