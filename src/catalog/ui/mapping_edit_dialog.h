#pragma once

// MappingEditDialog: the dialog that adds a mapping or modifies one. One instance serves every add and
// modify; its tag is the Uniqid of the row being modified, 0 when adding. The Taobao category is
// picked from the downloaded tree (the field completes any part of a leaf's name and shows the
// leaf's path); a name no leaf holds is refused, as its offers would go out without a category.

#include <QDialog>

class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;

namespace quorlin {

class Database;

class MappingEditDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MappingEditDialog(const Database& db, QWidget* parent = nullptr);

    // Prepares the dialog: caption, the three texts and the tag; reads the category tree again
    // (it may have been downloaded since the last showing).
    void prepare(const QString& caption, qint64 tag, const QString& category = {}, const QString& gender = {},
                 const QString& target = {});
    qint64 tag() const { return m_tag; }

    QLineEdit* fromValue01() const { return m_fromValue01; }
    QComboBox* fromValue02() const { return m_fromValue02; }
    QLineEdit* toValue() const { return m_toValue; }
    QLabel* targetPath() const { return m_targetPath; }
    QCompleter* targetCompleter() const { return m_completer; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

  public slots:
    // "确认": checks and stores the row; closes with OK only when it was stored.
    void confirmClicked();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void loadTree();
    void showTargetPath();

    const Database& m_db;
    qint64 m_tag = 0;
    QLineEdit* m_fromValue01;
    QComboBox* m_fromValue02;
    QLineEdit* m_toValue;
    QLabel* m_targetPath;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
    QStandardItemModel* m_leaves;
    QCompleter* m_completer;
};

} // namespace quorlin
