/*
 * Shows a small fixed-size dialog with three text fields for one category mapping and has the
 * result saved on confirm. The caller first fills it through prepare, which also sets the id of
 * the row, and then shows it. Confirming closes the dialog as accepted only after the save reports
 * Saved; a refusal or a database error shows a message and leaves the dialog open with the typed
 * texts. Cancel and Esc both reject without saving.
 */
#include "catalog/mapping_edit_dialog.h"

#include "base/enter_as_tab_widget.h"
#include "base/prompt_dialog.h"
#include "base/qt_text.h"
#include "catalog/category_mapping.h"
#include "store/database.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorlin {

TfrmFormModi::TfrmFormModi(const Database& db, QWidget* parent)
    : QDialog(parent), m_db(db), _FromValue01(new QLineEdit(this)), _FromValue02(new QLineEdit(this)),
      _ToValue(new QLineEdit(this)), m_confirm(new QPushButton(QStringLiteral("确认"), this)) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(421, 237);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("阿里巴巴产品类别名:"), this), 0, 0);
    fields->addWidget(_FromValue01, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("阿里巴巴适用性别:"), this), 1, 0);
    fields->addWidget(_FromValue02, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("对应淘宝类目名:"), this), 2, 0);
    fields->addWidget(_ToValue, 2, 1);

    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // QDialog makes its push buttons auto-default, so Enter in a field could press one of them.
    // Both are switched off to leave Enter to the EnterAsTab helper installed on the fields below.
    m_confirm->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_confirm);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);

    auto* enterAsTab = new EnterAsTab(this);
    for (QLineEdit* edit : {_FromValue01, _FromValue02, _ToValue}) {
        enterAsTab->install(edit);
    }
    // Each call places its second widget right after the first, so the chain has to be built from
    // the top down: the three fields, then confirm, then cancel.
    setTabOrder(_FromValue01, _FromValue02);
    setTabOrder(_FromValue02, _ToValue);
    setTabOrder(_ToValue, m_confirm);
    setTabOrder(m_confirm, cancel);

    connect(m_confirm, &QPushButton::clicked, this, &TfrmFormModi::confirmClicked);
    // QDialog already answers Esc with reject(), the same as "取消".
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets every value that belongs to one use of the dialog, so the same object can be prepared again
// for another row. It must run before the dialog is shown, or the fields and the id are left from
// the previous use.
void TfrmFormModi::prepare(const QString& caption, qint64 tag, const QString& category, const QString& gender,
                           const QString& target) {
    setWindowTitle(caption);
    m_tag = tag;
    _FromValue01->setText(category);
    _FromValue02->setText(gender);
    _ToValue->setText(target);
}

void TfrmFormModi::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set at each showing, because a dialog used again would otherwise keep it where it
    // was left, such as on a button.
    _FromValue01->setFocus();
}

void TfrmFormModi::confirmClicked() {
    MappingSaveResult result;
    try {
        result = SaveMapping(m_db, m_tag, _FromValue01->text().toStdString(),
                             _FromValue02->text().toStdString(), _ToValue->text().toStdString());
    } catch (const DbError& error) {
        // The database's own error text is shown and the dialog stays open, so the user can try
        // again or cancel.
        prompts().error(this, QStringLiteral("提示"), fromUtf8(error.what()));
        return;
    }
    if (result.status != MappingSaveResult::Status::Saved) {
        prompts().warn(this, QStringLiteral("提示"), fromUtf8(result.message));
        // Both refusals, an empty category and a duplicate pair, involve the category, so the user
        // is put back in that field.
        _FromValue01->setFocus();
        return;
    }
    accept();
}

} // namespace quorlin
