#pragma once

// 工具 → 下载设置: how many offers a download run or a watch keeps on their way at once.

#include "store/database.h"

#include <QDialog>

class QSpinBox;

namespace quorlin {

class DownloadSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit DownloadSettingsDialog(int parallelOffers, QWidget* parent = nullptr);

    // The figure as the spin box shows it.
    int parallelOffers() const;
    QSpinBox* parallelOffersBox() const { return m_parallelOffers; }

  private:
    QSpinBox* m_parallelOffers;
};

// Opens the dialog on the stored figure and stores what the user confirms. A run reads the figure
// when it starts, so a change made while one runs counts from the next run.
void editDownloadSettings(QWidget* parent, const Database& db);

} // namespace quorlin
