#pragma once

// "移动到组...": moves the selected rows of the item list into a group chosen from a drop-down.

#include "store/database.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;

namespace quorlin {

class MoveToGroupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MoveToGroupDialog(const Database& db, QWidget* parent = nullptr);

    // The rows to move; set before showing.
    void setItems(std::vector<std::int64_t> ids);

    // clearForShow: the groups of the partition, first one selected.
    void loadGroups();
    // "确定"
    void confirm();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const Database& m_db;
    QComboBox* m_group; // the target group
    std::vector<std::int64_t> m_ids;
};

} // namespace quorlin
