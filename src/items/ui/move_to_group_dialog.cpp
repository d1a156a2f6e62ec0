/*
 * Asks for a target group, confirms the choice and moves the rows whose ids were set beforehand.
 * Showing the dialog fills the drop-down afresh, and confirm() then combines the chosen group with
 * the ids from setItems(). The dialog closes as accepted only after the move and its closing
 * message.
 */
#include "items/ui/move_to_group_dialog.h"

#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"
#include "items/group_store.h"
#include "items/item_store.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace quorlin {

// Keeps a reference to db, which must therefore outlive the dialog.
MoveToGroupDialog::MoveToGroupDialog(const Database& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setWindowTitle(QStringLiteral("移动到组..."));
    setWindowFlags(kDialogWindowFlags);
    setFixedSize(330, 157);
    setFont(programFont());

    auto* label = new QLabel(QStringLiteral("请选择组:"), this);
    label->setGeometry(20, 24, 200, 16);
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("_Group"));
    m_group->setGeometry(20, 46, 289, 22);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(140, 110, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setGeometry(229, 110, 80, 26);
    connect(ok, &QPushButton::clicked, this, &MoveToGroupDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MoveToGroupDialog::setItems(std::vector<std::int64_t> ids) {
    m_ids = std::move(ids);
}

void MoveToGroupDialog::showEvent(QShowEvent* event) {
    loadGroups();
    QDialog::showEvent(event);
}

void MoveToGroupDialog::loadGroups() {
    m_group->clear();
    for (const Group& group : partitionGroups(m_db)) {
        // The group's id travels as item data, so confirm() moves by id and needs the name only
        // for its question.
        m_group->addItem(QString::fromStdString(group.name), QVariant::fromValue<qlonglong>(group.uniqid));
    }
    // Without groups the index is -1, which confirm() answers with a warning instead of a move.
    m_group->setCurrentIndex(m_group->count() > 0 ? 0 : -1);
}

void MoveToGroupDialog::confirm() {
    const QString caption = QStringLiteral("提示");
    if (m_group->currentIndex() < 0) {
        prompts().warn(this, caption, QString::fromUtf8(GroupText::DeleteNoGroup));
        return;
    }
    const std::string name = m_group->currentText().toStdString();
    // Declining leaves the dialog open with its choice intact and nothing moved.
    if (!prompts().question(this, caption, QString::fromStdString(moveQuestion(m_ids.size(), name)))) {
        return;
    }
    moveItemsToGroup(m_db, m_group->currentData().toLongLong(), m_ids);
    prompts().inform(this, caption, QString::fromStdString(moveDoneMessage(m_ids.size())));
    accept();
}

} // namespace quorlin
