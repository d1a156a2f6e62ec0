#pragma once

#include "base/ui/widget_job.h"
#include "updater/update_signature.h"
#include "updater/update_site.h"
#include "updater/update_steps.h"

#include <QDialog>
#include <QString>

#include <filesystem>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

// The one window of the update program. It only shows what the update steps report: checking,
// downloading and installing run on a worker thread, so the window repaints and its button works
// during every transfer.
class UpdateWindow : public QDialog {
    Q_OBJECT

  public:
    // `folder` holds the main program; `key` is the key its packages must be signed with.
    UpdateWindow(std::filesystem::path folder, quorlin::updater::UpdateSite site,
                 const quorlin::updater::PublicKey& key, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    // The update program's exit status, for a script or installer that runs it: 0 once the main
    // program in place is the newest (installed now, or found current), 1 when the run ended
    // without that: the host could not be asked, the new program was refused or not installed, or
    // the window was closed before the run was over.
    int exitStatus() const { return m_programCurrent ? 0 : 1; }

    QLabel* m_title = nullptr;
    QTableWidget* m_fileList = nullptr;
    QLabel* m_message = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QTimer* m_startTimer = nullptr;

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

    // The user-facing questions and the program start, replaceable in tests.
    virtual void inform(const QString& text, bool warning);
    virtual bool askYesNo(const QString& text);
    virtual void startProgram(const QString& programFile);

  private:
    void startUpdate();
    void startCheck();
    void checked(const quorlin::updater::CheckResult& result);
    void showDownloadProgress(std::uint64_t received);
    void installed(quorlin::updater::UpdateOutcome outcome);
    void finishWithoutUpdate(const quorlin::updater::CheckResult& result);
    void finishLeftToPackageManager();
    void setStatus(const QString& text);
    void stopWork();
    QString programFilePath() const;

    std::filesystem::path m_folder;
    quorlin::updater::UpdateSite m_site;
    quorlin::updater::PublicKey m_key;
    // Declared after what the work reads, so that they end before it goes.
    quorlin::WidgetJob<quorlin::updater::CheckResult> m_check{this};
    quorlin::WidgetJob<quorlin::updater::UpdateOutcome> m_install{this};
    bool m_closing = false;
    bool m_programCurrent = false;
    // Asked when the window closes once the work is over. The main program ended itself to let us
    // run, so it is offered again whether or not a new one was installed; empty before that.
    QString m_startQuestion;
};
