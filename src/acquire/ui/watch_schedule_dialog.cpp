/*
 * Shows a watch schedule in a dialog's controls and builds a new one from them. The constructor
 * fills the controls, showModeControls greys out those the chosen mode does not use, and
 * schedule() reads them all back. The schedule passed in is not changed and nothing is stored
 * here, so the caller has to take schedule() once the dialog is accepted.
 */
#include "acquire/ui/watch_schedule_dialog.h"

#include "base/ui/qt_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace quorlin {

WatchScheduleDialog::WatchScheduleDialog(const WatchSchedule& schedule,
                                         const std::vector<std::string>& groupNames, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("WatchScheduleDialog"));
    setWindowTitle(QStringLiteral("复查设置"));
    auto* layout = new QVBoxLayout(this);

    // The three radio buttons share the dialog as parent, which makes Qt treat them as one
    // exclusive group although they sit in different layout rows.
    m_off = new QRadioButton(QStringLiteral("不自动复查(&O)"), this);
    m_off->setObjectName(QStringLiteral("_WatchOff"));
    m_everyHours = new QRadioButton(QStringLiteral("每隔(&H)"), this);
    m_everyHours->setObjectName(QStringLiteral("_WatchEveryHours"));
    m_hours = new QSpinBox(this);
    m_hours->setObjectName(QStringLiteral("_WatchHours"));
    // The range comes before the value, because a spin box clamps what it is given to its current
    // range. A stored number outside the limits is shown as the nearest limit.
    m_hours->setRange(kWatchEveryHoursMin, kWatchEveryHoursMax);
    m_hours->setSuffix(QStringLiteral(" 小时"));
    m_hours->setValue(schedule.everyHours);
    m_daily = new QRadioButton(QStringLiteral("每天(&D)"), this);
    m_daily->setObjectName(QStringLiteral("_WatchDaily"));
    m_dailyAt = new QTimeEdit(this);
    m_dailyAt->setObjectName(QStringLiteral("_WatchDailyAt"));
    m_dailyAt->setDisplayFormat(QStringLiteral("HH:mm"));
    // dailyAt counts minutes from midnight: 510 gives 510 / 60 = 8 and 510 % 60 = 30, shown as
    // 08:30.
    const auto at = static_cast<int>(schedule.dailyAt.count());
    m_dailyAt->setTime(QTime(at / 60, at % 60));
    (schedule.mode == WatchScheduleMode::EveryHours ? m_everyHours
     : schedule.mode == WatchScheduleMode::Daily    ? m_daily
                                                    : m_off)
        ->setChecked(true);

    layout->addWidget(m_off);
    auto* hoursRow = new QHBoxLayout;
    hoursRow->addWidget(m_everyHours);
    hoursRow->addWidget(m_hours);
    hoursRow->addStretch();
    layout->addLayout(hoursRow);
    auto* dailyRow = new QHBoxLayout;
    dailyRow->addWidget(m_daily);
    dailyRow->addWidget(m_dailyAt);
    dailyRow->addStretch();
    layout->addLayout(dailyRow);

    auto* groupsLabel = new QLabel(QStringLiteral("复查的分组(&G) (都不选: 全部分组):"), this);
    layout->addWidget(groupsLabel);
    m_groups = new QListWidget(this);
    m_groups->setObjectName(QStringLiteral("_WatchGroups"));
    // The buddy lets the label's Alt+G shortcut move the focus to the list.
    groupsLabel->setBuddy(m_groups);
    for (const std::string& name : groupNames) {
        auto* item = new QListWidgetItem(fromUtf8(name), m_groups);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Groups are matched by their exact name. With A and B in the schedule and groups B and C
        // present, B is shown ticked and C unticked, and schedule() returns B alone.
        const bool chosen =
            std::find(schedule.groups.begin(), schedule.groups.end(), name) != schedule.groups.end();
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    }
    // The stretch factor gives the list the spare height when the dialog grows.
    layout->addWidget(m_groups, 1);

    auto* form = new QFormLayout;
    m_cap = new QSpinBox(this);
    m_cap->setObjectName(QStringLiteral("_WatchDailyCap"));
    // The lowest cap is 1; turning the watch off is done by the mode, not by a cap of 0.
    m_cap->setRange(1, kWatchDailyCapMax);
    m_cap->setSuffix(QStringLiteral(" 次"));
    m_cap->setValue(schedule.dailyCap);
    form->addRow(QStringLiteral("每天最多消耗流量(&C):"), m_cap);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    // As the default button it answers the Enter key; the roles decide which of the box's two
    // signals a button raises.
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Changing the mode toggles two buttons, so the slot runs twice. It reads the present state
    // each time, and the second run leaves the right result.
    for (QRadioButton* button : {m_off, m_everyHours, m_daily}) {
        connect(button, &QRadioButton::toggled, this, &WatchScheduleDialog::showModeControls);
    }
    // The first button was checked before the connections were made, so the initial state has to
    // be applied by hand.
    showModeControls();
}

void WatchScheduleDialog::showModeControls() {
    // A disabled control keeps its value, so switching to off and back loses neither the hours nor
    // the ticked groups.
    m_hours->setEnabled(m_everyHours->isChecked());
    m_dailyAt->setEnabled(m_daily->isChecked());
    m_groups->setEnabled(!m_off->isChecked());
    m_cap->setEnabled(!m_off->isChecked());
}

WatchSchedule WatchScheduleDialog::schedule() const {
    WatchSchedule schedule;
    // Off is also the result if no button is checked.
    schedule.mode = m_everyHours->isChecked() ? WatchScheduleMode::EveryHours
                    : m_daily->isChecked()    ? WatchScheduleMode::Daily
                                              : WatchScheduleMode::Off;
    // Hours, time, groups and cap are read whatever the mode, so a schedule that is off still
    // carries them.
    schedule.everyHours = m_hours->value();
    const QTime at = m_dailyAt->time();
    // The reverse of the constructor's split: 08:30 becomes 8 * 60 + 30 = 510 minutes.
    schedule.dailyAt = std::chrono::minutes(at.hour() * 60 + at.minute());
    // With nothing ticked the list stays empty, which the label above it defines as all groups.
    for (int row = 0; row < m_groups->count(); ++row) {
        if (m_groups->item(row)->checkState() == Qt::Checked) {
            schedule.groups.push_back(m_groups->item(row)->text().toStdString());
        }
    }
    schedule.dailyCap = m_cap->value();
    return schedule;
}

} // namespace quorlin
