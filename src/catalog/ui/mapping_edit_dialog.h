#pragma once

// MappingEditDialog: the dialog that adds a mapping or modifies one. One instance serves every add and
// modify; its tag is the Uniqid of the row being modified, 0 when adding.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorlin {

class Database;

class MappingEditDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MappingEditDialog(const Database& db, QWidget* parent = nullptr);

    // Prepares the dialog: caption, the three texts and the tag.
    void prepare(const QString& caption, qint64 tag, const QString& category = {}, const QString& gender = {},
                 const QString& target = {});
    qint64 tag() const { return m_tag; }

    QLineEdit* fromValue01() const { return m_fromValue01; }
    QLineEdit* fromValue02() const { return m_fromValue02; }
    QLineEdit* toValue() const { return m_toValue; }

  public slots:
    // "确认": checks and stores the row; closes with OK only when it was stored.
    void confirmClicked();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const Database& m_db;
    qint64 m_tag = 0;
    QLineEdit* m_fromValue01;
    QLineEdit* m_fromValue02;
    QLineEdit* m_toValue;
    QPushButton* m_confirm;
};

} // namespace quorlin
