#pragma once

// 查看数据包: a package of either kind as the seller tools read it, one row per offer with its main
// picture, and the problems of each row; 删除所选宝贝 takes rows out of the file whole. Reading
// never changes the file.

#include "convert/package_reader.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace quorlin {

class PackageViewDialog : public QDialog {
    Q_OBJECT
  public:
    // Told the offer numbers of the rows taken out of the file (the list marks them not downloaded).
    using RowsRemoved = std::function<void(const std::vector<std::string>& offers)>;

    PackageViewDialog(const std::filesystem::path& package, QWidget* parent = nullptr);

    void setRowsRemoved(RowsRemoved removed) { m_removed = std::move(removed); }

    QTableWidget* table() const { return m_table; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* removeButton() const { return m_remove; }
    const PackageView& view() const { return m_view; }

    // Reads the file again and shows it.
    void reload();
    // 删除所选宝贝: after a question, the selected rows leave the file.
    void removeSelectedRows();

  private:
    std::filesystem::path m_package;
    PackageView m_view;
    RowsRemoved m_removed;
    QTableWidget* m_table;
    QLabel* m_summary;
    QPushButton* m_remove;
};

} // namespace quorlin
