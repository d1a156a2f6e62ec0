#include "catalog/ui/mapping_edit_dialog.h"

#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "catalog/category_mapping.h"
#include "catalog/category_tree.h"
#include "store/database.h"
#include "store/db_messages.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace quorlin {

namespace {

// The completion matches and inserts the leaf's own name; the list shows its path.
constexpr int kLeafNameRole = Qt::UserRole + 1;

const QString kCaption = QStringLiteral("提示");

} // namespace

MappingEditDialog::MappingEditDialog(const Database& db, QWidget* parent)
    : QDialog(parent), m_db(db), m_fromValue01(new QLineEdit(this)), m_fromValue02(new QComboBox(this)),
      m_toValue(new QLineEdit(this)), m_targetPath(new QLabel(this)),
      m_confirm(new QPushButton(QStringLiteral("确认"), this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)), m_leaves(new QStandardItemModel(this)),
      m_completer(new QCompleter(m_leaves, this)) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(421, 237);

    m_fromValue02->setObjectName(QStringLiteral("FromValue02"));
    m_toValue->setObjectName(QStringLiteral("ToValue"));
    m_toValue->setPlaceholderText(QStringLiteral("输入类目名的一部分, 从列表中选择"));
    m_targetPath->setObjectName(QStringLiteral("TargetPath"));
    m_targetPath->setTextFormat(Qt::PlainText); // names come from the downloaded tree
    m_targetPath->setWordWrap(true);

    m_completer->setCompletionRole(kLeafNameRole);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(12);
    m_toValue->setCompleter(m_completer);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("阿里巴巴产品类别名:"), this), 0, 0);
    fields->addWidget(m_fromValue01, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("阿里巴巴适用性别:"), this), 1, 0);
    fields->addWidget(m_fromValue02, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("对应淘宝类目名:"), this), 2, 0);
    fields->addWidget(m_toValue, 2, 1);
    fields->addWidget(m_targetPath, 3, 1);

    // Enter in a field confirms, as in any dialog; Tab goes 确认 before 取消.
    m_confirm->setDefault(true);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(m_fromValue01, m_fromValue02);
    setTabOrder(m_fromValue02, m_toValue);
    setTabOrder(m_toValue, m_confirm);
    setTabOrder(m_confirm, m_cancel);

    connect(m_toValue, &QLineEdit::textChanged, this, &MappingEditDialog::showTargetPath);
    connect(m_confirm, &QPushButton::clicked, this, &MappingEditDialog::confirmClicked);
    // QDialog already answers Esc with reject(), the same as "取消".
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MappingEditDialog::prepare(const QString& caption, qint64 tag, const QString& category,
                                const QString& gender, const QString& target) {
    setWindowTitle(caption);
    m_tag = tag;
    loadTree();
    m_fromValue01->setText(category);
    // A gender an import brought in that the list lacks stays what the row holds.
    const QString trimmedGender = gender.trimmed();
    m_fromValue02->clear();
    m_fromValue02->addItems({QString(), QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("中性")});
    if (m_fromValue02->findText(trimmedGender) < 0) {
        m_fromValue02->addItem(trimmedGender);
    }
    m_fromValue02->setCurrentText(trimmedGender);
    m_toValue->setText(target);
    showTargetPath();
}

void MappingEditDialog::loadTree() {
    std::vector<CategoryLeaf> leaves;
    try {
        leaves = categoryLeaves(m_db);
    } catch (const DbError&) {
        // Without the tree the field is a plain one; the save reports the database's state.
    }
    m_leaves->clear();
    for (const CategoryLeaf& leaf : leaves) {
        auto* item = new QStandardItem(fromUtf8(leaf.path));
        item->setData(fromUtf8(leaf.name), kLeafNameRole);
        item->setEditable(false);
        m_leaves->appendRow(item);
    }
}

// The path of the leaf named as typed, so a name that several branches hold shows where each is.
void MappingEditDialog::showTargetPath() {
    const QString name = m_toValue->text().trimmed();
    QStringList paths;
    for (int row = 0; row < m_leaves->rowCount() && !name.isEmpty() && paths.size() < 3; ++row) {
        const QStandardItem* item = m_leaves->item(row);
        if (item->data(kLeafNameRole).toString() == name) {
            paths << item->text();
        }
    }
    m_targetPath->setText(paths.join(QLatin1Char('\n')));
}

void MappingEditDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A reused dialog could otherwise open with the focus where it was left, for example on a
    // button.
    m_fromValue01->setFocus();
}

void MappingEditDialog::confirmClicked() {
    const std::string category = m_fromValue01->text().toStdString();
    const std::string gender = m_fromValue02->currentText().toStdString();
    const std::string target = m_toValue->text().toStdString();
    MappingSaveResult result;
    try {
        result = checkMapping(m_db, m_tag, category, gender);
        if (result.status == MappingSaveResult::Status::Saved) {
            switch (checkMappingTarget(m_db, target)) {
            case MappingTarget::Found:
                break;
            case MappingTarget::NotInTree:
                prompts().warn(this, kCaption, fromUtf8(missingCategoryMessage(target)));
                m_toValue->setFocus();
                m_toValue->selectAll();
                return;
            case MappingTarget::TreeEmpty:
                if (!prompts().question(this, kCaption, fromUtf8(uncheckedCategoryQuestion(target)))) {
                    m_toValue->setFocus();
                    return;
                }
                break;
            }
            result = saveMapping(m_db, m_tag, category, gender, target);
        }
    } catch (const DbError& error) {
        prompts().error(this, kCaption, fromUtf8(databaseErrorMessage(error)));
        return;
    }
    if (result.status != MappingSaveResult::Status::Saved) {
        prompts().warn(this, kCaption, fromUtf8(result.message));
        m_fromValue01->setFocus();
        return;
    }
    accept();
}

} // namespace quorlin
