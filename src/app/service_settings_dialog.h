#pragma once

// "服务设置": the data service host, the user code and the app key. The two credentials are
// typed into masked fields and never shown in clear.

#include "catalog/service_settings.h"
#include "catalog/service_settings_rows.h"

#include <QDialog>

class QLineEdit;

namespace quorlin::app {

class ServiceSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ServiceSettingsDialog(const ServiceSettings& current, QWidget* parent = nullptr);

    ServiceSettings settings() const;
    QLineEdit* hostEdit() const { return m_host; }
    QLineEdit* userCodeEdit() const { return m_userCode; }
    QLineEdit* appKeyEdit() const { return m_appKey; }

    void accept() override;

  private:
    QLineEdit* m_host;
    QLineEdit* m_userCode;
    QLineEdit* m_appKey;
};

} // namespace quorlin::app
