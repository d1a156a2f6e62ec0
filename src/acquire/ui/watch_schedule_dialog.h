#pragma once

// 工具 → 复查设置: when the window watches the copied offers on its own (off, every N hours, daily
// at a time), which groups, and the quota units it may spend in a day.

#include "acquire/watch_schedule.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

namespace quorlin {

class WatchScheduleDialog : public QDialog {
    Q_OBJECT
  public:
    // groupNames: the groups there are; the schedule's own that no longer exist are not offered.
    WatchScheduleDialog(const WatchSchedule& schedule, const std::vector<std::string>& groupNames,
                        QWidget* parent = nullptr);

    // The schedule as the controls show it.
    WatchSchedule schedule() const;

  private:
    void showModeControls();

    QRadioButton* m_off;
    QRadioButton* m_everyHours;
    QRadioButton* m_daily;
    QSpinBox* m_hours;
    QTimeEdit* m_dailyAt;
    QListWidget* m_groups;
    QSpinBox* m_cap;
};

} // namespace quorlin
