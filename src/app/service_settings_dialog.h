#pragma once

// "服务设置": the data service host, the user code and the app key. The two credentials are
// typed into masked fields and never shown in clear. While the host is plain http (no "https://"
// before it) a note under it says that everything, the credentials too, goes out unencrypted.

#include "catalog/service_settings.h"
#include "catalog/service_settings_rows.h"

#include <QDialog>

class QLabel;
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
    QLabel* plainTextNote() const { return m_plainTextNote; }

    void accept() override;

  private:
    void showPlainTextNote();

    QLineEdit* m_host;
    QLineEdit* m_userCode;
    QLineEdit* m_appKey;
    QLabel* m_plainTextNote;
};

} // namespace quorlin::app
