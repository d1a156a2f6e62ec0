#pragma once

// The group filter: a drop-down with a check box per group, the commands "全选" and
// "取消全选", and as its text the checked names joined by "," in the order they were checked.
// Every change of a check mark is stored in key 4. It also carries the group commands of the
// "分组管理" button (new, rename, delete), which act on the checked groups.

#include "items/group_checks.h"
#include "store/database.h"

#include <QComboBox>

class QMenu;
class QStandardItemModel;

namespace quorlin {

class GroupFilterWidget : public QComboBox {
    Q_OBJECT
  public:
    explicit GroupFilterWidget(QWidget* parent = nullptr);

    void setDatabase(const Database* db) { m_db = db; }

    // The checked names text, as shown and stored.
    QString checkedText() const;
    std::vector<std::string> checkedNames() const { return m_checks.checkedNames(); }
    const GroupChecks& checks() const { return m_checks; }

    // Reloads the names from Tb_Groups and checks the ones stored in key 4.
    void loadGroups();
    // Toggles one name's check mark, as a click in the list does; refuses with a message when
    // the text would grow past 255 characters.
    void toggleName(int nameIndex);
    void checkAll();   // "全选"
    void uncheckAll(); // "取消全选"

    // The menu of the "分组管理" button.
    QMenu* groupMenu() const { return m_menu; }
    void newGroup();    // "新建分组"
    void renameGroup(); // "修改组名"
    void deleteGroup(); // "删除分组"

    void showPopup() override;
    void hidePopup() override;

  signals:
    // A check mark changed; key 4 has already been written.
    void checkedChanged(const QString& text);
    // The groups' rows were deleted: the item list has to be reloaded.
    void rowsDeleted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setNames(const std::vector<std::string>& names);
    void syncItems();
    void changed();

    const Database* m_db = nullptr;
    GroupChecks m_checks;
    QStandardItemModel* m_items;
    QMenu* m_menu;
    bool m_keepOpen = false;
    int m_pressedRow = -1; // the entry under the last press in the pop-up, -1 for none
};

} // namespace quorlin
