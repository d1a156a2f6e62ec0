#include "convert/ui/package_view_dialog.h"

#include "base/text_files.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace quorlin {

namespace {

constexpr int kThumbnail = 48;
const QString kCaption = QStringLiteral("提示");

QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(fromUtf8(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// The picture files carry the kind's own extension: their format is told by their content.
QPixmap thumbnailOf(const std::filesystem::path& file) {
    QImageReader reader(fromUtf8(utf8FromPath(file)));
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return QPixmap::fromImage(
        image.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

PackageViewDialog::PackageViewDialog(const std::filesystem::path& package, QWidget* parent)
    : QDialog(parent), m_package(package), m_table(new QTableWidget(this)), m_summary(new QLabel(this)),
      m_remove(new QPushButton(QStringLiteral("删除所选宝贝"), this)) {
    setObjectName(QStringLiteral("PackageViewDialog"));
    setWindowTitle(QStringLiteral("查看数据包 - ") + fromUtf8(utf8FromPath(package.filename())));
    auto* column = new QVBoxLayout(this);
    auto* path = new QLabel(fromUtf8(utf8FromPath(package)), this);
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path);

    m_table->setObjectName(QStringLiteral("_PackageRows"));
    m_table->setColumnCount(8);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("主图"), QStringLiteral("行"), QStringLiteral("标题"), QStringLiteral("类目"),
         QStringLiteral("价格"), QStringLiteral("库存"), QStringLiteral("SKU数"), QStringLiteral("问题")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setIconSize(QSize(kThumbnail, kThumbnail));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kThumbnail + 4);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    column->addWidget(m_table, 1);

    m_summary->setObjectName(QStringLiteral("_PackageSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);

    auto* buttons = new QHBoxLayout();
    m_remove->setObjectName(QStringLiteral("_RemovePackageRows"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_remove, &QPushButton::clicked, this, &PackageViewDialog::removeSelectedRows);

    reload();
    resize(960, 560);
}

void PackageViewDialog::reload() {
    m_view = readPackageView(m_package);
    m_table->setRowCount(0);
    m_table->setRowCount(static_cast<int>(m_view.rows.size()));
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const PackageRowView& row = m_view.rows[static_cast<std::size_t>(r)];
        QTableWidgetItem* picture = cell(row.mainPicture.empty()  ? "无图"
                                         : row.mainPictureMissing ? "缺图"
                                                                  : "");
        if (!row.mainPicture.empty() && !row.mainPictureMissing) {
            picture->setIcon(QIcon(thumbnailOf(row.mainPicture)));
        }
        m_table->setItem(r, 0, picture);
        m_table->setItem(r, 1, cell(std::to_string(row.line)));
        m_table->setItem(r, 2, cell(row.title));
        m_table->setItem(r, 3, cell(row.category));
        m_table->setItem(r, 4, cell(row.price));
        m_table->setItem(r, 5, cell(row.stock));
        m_table->setItem(r, 6, cell(std::to_string(row.skuCount)));
        std::string problems;
        for (const std::string& problem : row.problems) {
            problems += (problems.empty() ? "" : "; ") + problem;
        }
        QTableWidgetItem* problemCell = cell(problems);
        if (!problems.empty()) {
            problemCell->setForeground(Qt::red);
            problemCell->setToolTip(fromUtf8(problems));
        }
        m_table->setItem(r, 7, problemCell);
    }
    m_table->setColumnWidth(0, kThumbnail + 16);
    m_table->setColumnWidth(1, 48);
    m_table->setColumnWidth(2, 300);
    m_summary->setText(fromUtf8(packageSummary(m_view)));
    // Only a file read to its end can be written again whole.
    m_remove->setEnabled(m_view.kind.has_value() && m_view.stopReason.empty() && !m_view.rows.empty());
}

void PackageViewDialog::removeSelectedRows() {
    std::set<std::size_t> picked;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        picked.insert(static_cast<std::size_t>(index.row()));
    }
    if (picked.empty()) {
        prompts().warn(this, kCaption, QStringLiteral("请选择要删除的宝贝"));
        return;
    }
    const QString question =
        QStringLiteral("确定要从数据包中删除所选的 %1 个宝贝吗?\n(图片保留在图片文件夹中)")
            .arg(picked.size());
    if (!prompts().question(this, kCaption, question, PromptIcon::Question, PromptDefault::No)) {
        return;
    }
    const Result<std::vector<std::string>> removed =
        removePackageRows(m_package, m_view, std::vector<std::size_t>(picked.begin(), picked.end()));
    if (!removed.ok()) {
        prompts().error(this, kCaption, fromUtf8(removed.error()));
        reload();
        return;
    }
    if (m_removed) {
        m_removed(removed.value());
    }
    reload();
}

} // namespace quorlin
