/*
 * Lets the user check several groups in one drop-down and create, rename or delete groups from a
 * menu. m_checks holds the marks and the model rows mirror them: an accepted click changes
 * m_checks, then changed() refreshes the rows, stores the marks and emits the signal. Clicks
 * arrive through an event filter on the list's viewport. The menu commands ask through prompts(),
 * leave the decision to the group store and then rebuild the list. Without a database, loading and
 * the menu commands do nothing.
 */
#include "items/ui/group_filter_widget.h"

#include "base/text_utils.h"
#include "base/ui/prompt_dialog.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "store/settings.h"
#include "store/ui/command_guard.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");
// The first two entries are the commands; the names follow.
constexpr int kFirstName = 2;

} // namespace

GroupFilterWidget::GroupFilterWidget(QWidget* parent)
    : QComboBox(parent), m_items(new QStandardItemModel(this)), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("_Group"));
    setModel(m_items);
    setMaxVisibleItems(10);
    // Mouse events of the open list go to the view's viewport, so a filter on the combo box itself
    // would not see them.
    view()->viewport()->installEventFilter(this);
    view()->setStyleSheet(QStringLiteral("background: white"));
    // Puts the two command entries in place before any group is loaded.
    setNames({});

    m_menu->setObjectName(QStringLiteral("_PopupMenuGroup"));
    // A database that refuses a group command (locked by another program, damaged) is reported;
    // the filter and its check marks stay as they were.
    connect(m_menu->addAction(QStringLiteral("新建分组")), &QAction::triggered, this,
            guarded(this, [this] { newGroup(); }));
    connect(m_menu->addAction(QStringLiteral("修改组名")), &QAction::triggered, this,
            guarded(this, [this] { renameGroup(); }));
    connect(m_menu->addAction(QStringLiteral("删除分组           ")), &QAction::triggered, this,
            guarded(this, [this] { deleteGroup(); }));
}

QString GroupFilterWidget::checkedText() const {
    return QString::fromStdString(m_checks.text());
}

// Rebuilds the model so that name i sits in row i + kFirstName; syncItems and the click handling
// rely on that offset. Emits no checkedChanged and stores nothing, so callers decide whether the
// change is announced.
void GroupFilterWidget::setNames(const std::vector<std::string>& names) {
    m_checks.setNames(names);
    m_items->clear();
    m_items->appendRow(new QStandardItem(QStringLiteral("全选")));
    m_items->appendRow(new QStandardItem(QStringLiteral("取消全选")));
    for (const std::string& name : names) {
        auto* item = new QStandardItem(QString::fromStdString(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_items->appendRow(item);
    }
    // No entry is ever the chosen one here; the closed box shows the checked names, drawn by
    // paintEvent.
    setCurrentIndex(-1);
    update();
}

void GroupFilterWidget::syncItems() {
    for (std::size_t i = 0; i < m_checks.names().size(); ++i) {
        if (QStandardItem* item = m_items->item(static_cast<int>(i) + kFirstName)) {
            item->setData(m_checks.isChecked(i) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        }
    }
    update();
}

// The marks are stored before the signal goes out, so a receiver that reads the parameter finds
// the new value.
void GroupFilterWidget::changed() {
    syncItems();
    if (m_db) {
        writeParameter(*m_db, ParamKey::CheckedGroups, m_checks.text());
    }
    emit checkedChanged(checkedText());
}

// The stored marks are read after setNames because they are matched against the names just loaded.
// Unless restore returns true, the entries stay unchecked and no signal is sent.
void GroupFilterWidget::loadGroups() {
    if (!m_db) {
        return;
    }
    std::vector<std::string> names;
    for (const Group& group : allGroups(*m_db)) {
        names.push_back(trimBlanks(group.name));
    }
    setNames(names);
    if (m_checks.restore(readParameter(*m_db, ParamKey::CheckedGroups))) {
        changed();
    }
}

void GroupFilterWidget::toggleName(int nameIndex) {
    // A negative index becomes a huge unsigned number, so the single range test below rejects it
    // too.
    const auto index = static_cast<std::size_t>(nameIndex);
    if (index >= m_checks.names().size()) {
        return;
    }
    // A refused change leaves the parameter untouched and sends no signal; the rows are set back
    // from m_checks before the warning appears.
    if (!m_checks.setChecked(index, !m_checks.isChecked(index))) {
        syncItems();
        prompts().warn(this, kCaption, QString::fromUtf8(GroupText::TooLong));
        return;
    }
    changed();
}

void GroupFilterWidget::checkAll() {
    const bool all = m_checks.checkAll();
    // Runs even when not all names could be checked, so the marks that were set are stored and
    // shown before the warning.
    changed();
    if (!all) {
        prompts().warn(this, kCaption, QString::fromUtf8(GroupText::TooLong));
    }
}

void GroupFilterWidget::uncheckAll() {
    m_checks.uncheckAll();
    changed();
}

void GroupFilterWidget::showPopup() {
    m_keepOpen = false;
    // No entry has row -1, so a release without a press inside the list runs no command.
    m_pressedRow = -1;
    QComboBox::showPopup();
}

void GroupFilterWidget::hidePopup() {
    // A click on a check box keeps the list open, as a checked drop-down does.
    if (m_keepOpen) {
        // The flag stops one hide only; the next one closes the list.
        m_keepOpen = false;
        return;
    }
    QComboBox::hidePopup();
}

bool GroupFilterWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view()->viewport()) {
        return QComboBox::eventFilter(watched, event);
    }
    // The second press of two quick clicks arrives as a double click. Without it here, that
    // click's release would find no pressed row and be ignored.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressedRow = view()->indexAt(mouse->position().toPoint()).row();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // The pop-up may open over the combo box, so the release of the click that opened it can
        // land on an entry. Only a click that starts and ends on the same entry counts.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view()->indexAt(mouse->position().toPoint());
        const int pressed = m_pressedRow;
        // Cleared before the command runs, so one press can serve only one release.
        m_pressedRow = -1;
        if (index.isValid() && index.row() == pressed && mouse->button() == Qt::LeftButton) {
            guardCommand(this, [&] {
                if (index.row() == 0) {
                    checkAll();
                } else if (index.row() == 1) {
                    uncheckAll();
                } else {
                    // With kFirstName at 2, a click on row 3 toggles name 1, the second group.
                    toggleName(index.row() - kFirstName);
                }
            });
        }
        if (index.isValid()) {
            // A release on an entry keeps the list open, as a checked drop-down does; the guard
            // only covers the hide that the release itself may cause.
            m_keepOpen = true;
            // The zero timer fires once control is back in the event loop. If the release caused
            // no hide, this drops the flag, so that a later click outside the list can still close
            // it.
            QTimer::singleShot(0, this, [this] { m_keepOpen = false; });
        }
        // Withholds the release from the view, which could otherwise flip the check box or pick
        // the entry itself, past m_checks.
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void GroupFilterWidget::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Replaces the current entry's text, which is empty with index -1, by the joined names of the
    // checked groups.
    option.currentText = checkedText();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void GroupFilterWidget::newGroup() {
    if (!m_db) {
        return;
    }
    const std::optional<QString> name = prompts().askText(window(), QString::fromUtf8(GroupText::NewCaption),
                                                          QString::fromUtf8(GroupText::NamePrompt));
    if (!name) {
        return;
    }
    // The name goes in as typed; createGroup judges it, and its message is shown whether or not a
    // group was made.
    const GroupOutcome outcome = createGroup(*m_db, name->toStdString());
    prompts().message(window(), kCaption, QString::fromStdString(outcome.message),
                      outcome.kind == MessageKind::Warning ? PromptIcon::Warning : PromptIcon::Information);
    if (outcome.changed) {
        // Adding an item rebuilds the list unchecked, without a change event: key 4 keeps its
        // value until the next check mark changes.
        std::vector<std::string> names = m_checks.names();
        names.push_back(name->toStdString());
        setNames(names);
    }
}

void GroupFilterWidget::renameGroup() {
    if (!m_db) {
        return;
    }
    const std::vector<std::string> checked = m_checks.checkedNames();
    if (checked.empty()) {
        prompts().warn(window(), kCaption, QString::fromUtf8(GroupText::RenameNoGroup));
        return;
    }
    // Refers into the local copy of the names, so it stays valid while dialogs run and the list is
    // rebuilt.
    const std::string& oldName = checked.front();
    const std::optional<QString> newName =
        prompts().askText(window(), QString::fromStdString(renameCaption(oldName)),
                          QString::fromUtf8(GroupText::NamePrompt), QString::fromStdString(oldName));
    if (!newName) {
        return;
    }
    // The qualifier is needed: the member function of the same name hides the free one.
    const GroupOutcome outcome = quorlin::renameGroup(*m_db, oldName, newName->toStdString());
    if (outcome.message.empty()) {
        return;
    }
    prompts().message(window(), kCaption, QString::fromStdString(outcome.message),
                      outcome.kind == MessageKind::Warning ? PromptIcon::Warning : PromptIcon::Information);
    if (outcome.changed) {
        // The renamed group (the first checked) stays checked where it was: the stored marks
        // follow the new name before the list is reloaded from them.
        std::string marks = trimBlanks(newName->toStdString());
        // With A, B and C checked and A renamed to D, the stored text becomes "D,B,C". The loop
        // starts at 1 because the new name stands in for entry 0.
        for (std::size_t i = 1; i < checked.size(); ++i) {
            marks += "," + checked[i];
        }
        writeParameter(*m_db, ParamKey::CheckedGroups, marks);
        loadGroups();
    }
}

void GroupFilterWidget::deleteGroup() {
    if (!m_db) {
        return;
    }
    const std::vector<std::string> checked = m_checks.checkedNames();
    if (checked.empty()) {
        prompts().warn(window(), kCaption, QString::fromUtf8(GroupText::DeleteNoGroup));
        return;
    }
    // Keyword and status keep their defaults, so the count covers every row of the checked groups,
    // including rows the list's current filters hide.
    ItemFilter inGroups;
    inGroups.groups = checked;
    const std::int64_t rowCount = ItemListQuery(*m_db, inGroups).count();
    // Deleting is not undone: Enter answers No.
    if (!prompts().question(window(), kCaption,
                            QString::fromStdString(deleteGroupsQuestion(m_checks.text(), rowCount)),
                            PromptIcon::Warning, PromptDefault::No)) {
        return;
    }
    const GroupOutcome outcome = deleteGroups(*m_db, checked);
    prompts().inform(window(), kCaption, QString::fromStdString(outcome.message));
    // The filter is reloaded before rowsDeleted goes out, so receivers no longer see the deleted
    // groups in it.
    loadGroups();
    emit rowsDeleted();
}

} // namespace quorlin
