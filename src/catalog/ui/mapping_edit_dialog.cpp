/*
 * Lets the user edit the three texts of a mapping and saves them under the tag set by prepare. A
 * round runs prepare, exec, then confirmClicked, which closes the dialog only after a successful
 * save. The instance is reused, so prepare must come before each exec; otherwise the tag and texts
 * of the last round would still be there.
 */
#include "catalog/ui/mapping_edit_dialog.h"

#include "base/ui/enter_as_tab_filter.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "catalog/category_mapping.h"
#include "store/database.h"
#include "store/db_messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorlin {

MappingEditDialog::MappingEditDialog(const Database& db, QWidget* parent)
    : QDialog(parent), m_db(db), m_fromValue01(new QLineEdit(this)), m_fromValue02(new QLineEdit(this)),
      m_toValue(new QLineEdit(this)), m_confirm(new QPushButton(QStringLiteral("确认"), this)) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(421, 237);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("阿里巴巴产品类别名:"), this), 0, 0);
    fields->addWidget(m_fromValue01, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("阿里巴巴适用性别:"), this), 1, 0);
    fields->addWidget(m_fromValue02, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("对应淘宝类目名:"), this), 2, 0);
    fields->addWidget(m_toValue, 2, 1);

    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // Enter on a focused button presses it (the edits pass Enter on as Tab, so it never confirms
    // from inside an edit).
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_confirm);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    // The stretches above and below share the spare height, which centres the fields and keeps the
    // buttons at the bottom.
    layout->addStretch();
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);

    auto* enterAsTab = new EnterAsTab(this);
    for (QLineEdit* edit : {m_fromValue01, m_fromValue02, m_toValue}) {
        enterAsTab->install(edit);
    }
    // This is also the path of Enter, which the edits treat as Tab: from the last edit it lands on
    // the confirm button, where a second Enter saves.
    setTabOrder(m_fromValue01, m_fromValue02);
    setTabOrder(m_fromValue02, m_toValue);
    setTabOrder(m_toValue, m_confirm);
    setTabOrder(m_confirm, cancel);

    connect(m_confirm, &QPushButton::clicked, this, &MappingEditDialog::confirmClicked);
    // QDialog already answers Esc with reject(), the same as "取消".
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MappingEditDialog::prepare(const QString& caption, qint64 tag, const QString& category,
                                const QString& gender, const QString& target) {
    setWindowTitle(caption);
    m_tag = tag;
    // The texts are set even when the defaults are empty, so adding after a modify starts with
    // blank fields.
    m_fromValue01->setText(category);
    m_fromValue02->setText(gender);
    m_toValue->setText(target);
}

void MappingEditDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A reused dialog could otherwise open with the focus where it was left, for example on a
    // button.
    m_fromValue01->setFocus();
}

void MappingEditDialog::confirmClicked() {
    MappingSaveResult result;
    try {
        // toStdString gives UTF-8. The tag tells saveMapping which row is meant, 0 standing for a
        // new one.
        result = saveMapping(m_db, m_tag, m_fromValue01->text().toStdString(),
                             m_fromValue02->text().toStdString(), m_toValue->text().toStdString());
    } catch (const DbError& error) {
        prompts().error(this, QStringLiteral("提示"), fromUtf8(databaseErrorMessage(error)));
        return;
    }
    if (result.status != MappingSaveResult::Status::Saved) {
        prompts().warn(this, QStringLiteral("提示"), fromUtf8(result.message));
        m_fromValue01->setFocus();
        return;
    }
    // Reached only after a save, because the list window reloads its rows when the dialog returns
    // Accepted. Both failures above return early and keep the typed texts for another try.
    accept();
}

} // namespace quorlin
