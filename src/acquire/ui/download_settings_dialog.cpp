/*
 * Shows a small modal form for the number of offers requested at once and ties it to the stored
 * figure. editDownloadSettings reads the figure, runs the dialog and writes the spin box's value
 * back if the user confirms.
 */
#include "acquire/ui/download_settings_dialog.h"

#include "acquire/download_settings.h"
#include "base/ui/qt_program_setup.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorlin {

DownloadSettingsDialog::DownloadSettingsDialog(int parallelOffers, QWidget* parent)
    : QDialog(parent), m_parallelOffers(new QSpinBox(this)) {
    setObjectName(QStringLiteral("DownloadSettingsDialog"));
    setWindowTitle(QStringLiteral("下载设置"));
    setWindowFlags(kDialogWindowFlags);
    m_parallelOffers->setObjectName(QStringLiteral("_ParallelOffers"));
    // The range has to be set before the value: a QSpinBox starts at 0 to 99 and cuts any value to
    // the range it has at that moment.
    m_parallelOffers->setRange(kParallelOffersMin, kParallelOffersMax);
    m_parallelOffers->setValue(clampParallelOffers(parallelOffers));
    m_parallelOffers->setToolTip(
        QStringLiteral("下载或复查时同时向数据服务请求的宝贝个数; 网络慢时调大可更快完成, "
                       "每个宝贝仍只消耗一次流量"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("同时下载宝贝数(&N):"), m_parallelOffers);

    auto* buttons = new QDialogButtonBox(this);
    // As the default button it also answers Enter.
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

int DownloadSettingsDialog::parallelOffers() const {
    return m_parallelOffers->value();
}

void editDownloadSettings(QWidget* parent, const Database& db) {
    DownloadSettingsDialog dialog(readParallelOffers(db), parent);
    // Cancel, Escape or closing the window leaves the stored figure untouched.
    if (dialog.exec() == QDialog::Accepted) {
        storeParallelOffers(db, dialog.parallelOffers());
    }
}

} // namespace quorlin
