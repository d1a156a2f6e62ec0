/*
 * Edits the data service's host, user code and app key in a form. The constructor fills the fields
 * from the given settings, and each change of the host text decides anew whether the plain-text
 * note shows. Confirming runs the overridden accept, which keeps the dialog open while the host is
 * refused. Nothing is stored here; settings() hands the field contents to the code that opened the
 * dialog.
 */
#include "app/service_settings_dialog.h"

#include "base/host_address.h"
#include "base/ui/enter_as_tab_filter.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorlin::app {

ServiceSettingsDialog::ServiceSettingsDialog(const ServiceSettings& current, QWidget* parent)
    : QDialog(parent), m_host(new QLineEdit(QString::fromStdString(current.host), this)),
      m_userCode(new QLineEdit(QString::fromStdString(current.userCode), this)),
      m_appKey(new QLineEdit(QString::fromStdString(current.appKey), this)),
      m_plainTextNote(new QLabel(QStringLiteral("数据以明文发送"), this)) {
    setWindowTitle(QStringLiteral("服务设置"));
    setWindowFlags(kDialogWindowFlags);
    m_host->setObjectName(QStringLiteral("_ServiceHost"));
    m_userCode->setObjectName(QStringLiteral("_UserCode"));
    m_appKey->setObjectName(QStringLiteral("_AppKey"));
    m_host->setPlaceholderText(QString::fromUtf8(kDefaultServiceHost));
    m_host->setMinimumWidth(260);
    // The user code only names the account: shown, so that a typing error can be seen. The app
    // key is the secret and stays hidden.
    m_appKey->setEchoMode(QLineEdit::Password);
    // One filter object, with the dialog as parent, serves the three fields and lives until the
    // dialog is destroyed.
    auto* enterAsTab = new EnterAsTab(this);
    for (QLineEdit* edit : {m_host, m_userCode, m_appKey}) {
        enterAsTab->install(edit);
    }

    m_plainTextNote->setObjectName(QStringLiteral("_PlainTextNote"));
    m_plainTextNote->setTextFormat(Qt::PlainText);
    m_plainTextNote->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_plainTextNote->setToolTip(QStringLiteral("用户代码和应用密钥在网络上可被他人读取; 若服务支持 https, "
                                               "请在主机前加 https://"));
    // textChanged fires for setText as well as for typing, so the note follows changes made by
    // code too. The host's first text was set before this connection, hence the direct call after
    // it.
    connect(m_host, &QLineEdit::textChanged, this, &ServiceSettingsDialog::showPlainTextNote);
    showPlainTextNote();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("数据服务主机:"), m_host);
    form->addRow(QString(), m_plainTextNote);
    form->addRow(QStringLiteral("用户代码:"), m_userCode);
    form->addRow(QStringLiteral("应用密钥:"), m_appKey);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // accept is virtual, so the confirm button reaches the host check in
    // ServiceSettingsDialog::accept although QDialog's member is named here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ServiceSettingsDialog::showPlainTextNote() {
    // An empty field stands for the default host, which is plain http as well.
    m_plainTextNote->setVisible(isPlainHttpHost(m_host->text().trimmed().toStdString()));
}

ServiceSettings ServiceSettingsDialog::settings() const {
    // Blanks at both ends are dropped on reading while the fields stay as typed. accept checks the
    // host through this same method, so the checked host is the one returned.
    return {m_host->text().trimmed().toStdString(), m_userCode->text().trimmed().toStdString(),
            m_appKey->text().trimmed().toStdString()};
}

void ServiceSettingsDialog::accept() {
    // Only the host can hold the dialog open; an empty user code or app key is accepted.
    if (!isValidServiceHost(settings().host)) {
        prompts().warn(this, QStringLiteral("提示"),
                       QStringLiteral("请输入数据服务的主机名(可带端口, 可在前面加 https://), 例如 ") +
                           QString::fromUtf8(kDefaultServiceHost));
        m_host->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace quorlin::app
