#include "updater/ui/update_window.h"

#include "base/environment.h"
#include "base/ui/qt_text.h"
#include "base/ui/screen_fit.h"
#include "updater/system_package.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using namespace quorlin::updater;
using quorlin::fromUtf8;
using quorlin::kProgramDisplayName;

namespace {

// "完成" only where something was installed; any other ending closes the window.
const QString kDoneCaption = QStringLiteral("完成");
const QString kCloseCaption = QStringLiteral("关闭");
// After an install: the update is complete.
const QString kRunNowQuestion =
    QStringLiteral("在线升级完成，是否现在运行\"") + fromUtf8(kProgramDisplayName) + QStringLiteral("\"?");
// After a check that found the program current: nothing was done, the program is as it was.
const QString kUpToDateQuestion = QStringLiteral("程序已是最新版本，是否现在运行\"") +
                                  fromUtf8(kProgramDisplayName) + QStringLiteral("\"?");
// When the host could not be asked or the new program was refused, a completed update would
// contradict what the window just said; the old program is still there to start.
const QString kNothingInstalledQuestion = QStringLiteral("未安装任何文件,是否重新启动主程序?");

} // namespace

UpdateWindow::UpdateWindow(std::filesystem::path folder, UpdateSite site, const PublicKey& key,
                           QWidget* parent)
    : QDialog(parent), m_folder(std::move(folder)), m_site(std::move(site)), m_key(key) {
    setWindowTitle(fromUtf8(kProgramDisplayName) + QStringLiteral("-在线升级"));
    setFixedSize(481, 386);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(white);
    auto* heading = new QLabel(fromUtf8(kProgramDisplayName) + QStringLiteral("在线升级"), header);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    m_title = new QLabel(QStringLiteral("正在等待执行更新"), header);
    auto* picture = new QLabel(header);
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(40, 40));
    auto* headerText = new QVBoxLayout;
    headerText->addWidget(heading);
    headerText->addWidget(m_title);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->addLayout(headerText, 1);
    headerLayout->addWidget(picture);

    m_fileList = new QTableWidget(1, 2, this);
    m_fileList->setHorizontalHeaderLabels({QStringLiteral("下载内容"), QStringLiteral("状态")});
    m_fileList->setColumnWidth(0, 259);
    m_fileList->setColumnWidth(1, 194);
    m_fileList->verticalHeader()->hide();
    // A long status (why the program could not be replaced) wraps within its column instead of
    // being cut off; the row grows to hold it, and its tooltip shows it too.
    m_fileList->setWordWrap(true);
    m_fileList->horizontalHeader()->setStretchLastSection(true);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->setItem(0, 0, new QTableWidgetItem);
    m_fileList->setItem(0, 1, new QTableWidgetItem);

    auto* group = new QGroupBox(QStringLiteral("状态"), this);
    m_message = new QLabel(QStringLiteral("正在更新"), group);
    m_progress = new QProgressBar(group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_message);
    groupLayout->addWidget(m_progress);

    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);

    for (QLabel* label : {heading, m_title, m_message}) {
        label->setTextFormat(Qt::PlainText); // texts may come from the update host
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(header);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(m_fileList, 1);
    body->addWidget(group);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    quorlin::fitIntoScreen(*this);

    m_startTimer = new QTimer(this);
    m_startTimer->setInterval(100);
    connect(m_startTimer, &QTimer::timeout, this, &UpdateWindow::startUpdate);
    m_startTimer->start();
}

UpdateWindow::~UpdateWindow() {
    stopWork();
}

void UpdateWindow::startUpdate() {
    m_startTimer->stop(); // the work starts once
    m_title->setText(QStringLiteral("正在获取服务器更新资料..."));
    m_message->setText(QStringLiteral("正在获取服务器更新资料"));
    m_progress->setValue(1);
    m_fileList->repaint();
    m_progress->setValue(100);
    QTimer::singleShot(500, this, &UpdateWindow::startCheck);
}

void UpdateWindow::startCheck() {
    if (m_closing) {
        return;
    }
    m_check.start(
        [this](const quorlin::CancelFlag& cancel) {
            return checkForUpdate(m_site, m_folder / m_site.programFileName, cancel.atomic());
        },
        [this](const CheckResult& result) { checked(result); });
}

void UpdateWindow::checked(const CheckResult& result) {
    if (result.outcome != CheckResult::Outcome::UpdateAvailable) {
        finishWithoutUpdate(result);
        return;
    }
    m_fileList->item(0, 0)->setText(fromUtf8(downloadDescription(result)));
    if (installedBySystemPackage(m_folder)) {
        finishLeftToPackageManager();
        return;
    }
    m_title->setText(QStringLiteral("正在下载更新文件..."));
    m_message->setText(QStringLiteral("正在下载更新文件..."));
    setStatus(QStringLiteral("下载中(HTTP)..."));
    m_progress->setRange(0, static_cast<int>(std::min<std::uint64_t>(result.packageSize, INT_MAX)));
    m_progress->setValue(0);

    // The steps between the transfer and its end are shown as they happen; the job joins its thread
    // before the window goes, so these posts never reach a deleted window.
    m_install.start(
        [this, announced = result.serverVersion](const quorlin::CancelFlag& cancel) {
            std::uint64_t shown = UINT64_MAX;
            const auto onProgress = [this, &shown](std::uint64_t received) {
                if (received != shown) {
                    shown = received;
                    QMetaObject::invokeMethod(
                        this, [this, received] { showDownloadProgress(received); }, Qt::QueuedConnection);
                }
            };
            const DownloadResult download = downloadPackage(m_site, onProgress, cancel.atomic());
            if (download.outcome != UpdateOutcome::Done) {
                return download.outcome;
            }
            QMetaObject::invokeMethod(
                this, [this] { setStatus(QStringLiteral("下载完成,后续处理...")); }, Qt::QueuedConnection);
            return installPackage(m_folder, m_site.programFileName, download, m_key, announced).outcome;
        },
        [this](UpdateOutcome outcome) { installed(outcome); });
}

void UpdateWindow::showDownloadProgress(std::uint64_t received) {
    const int value = static_cast<int>(std::min<std::uint64_t>(received, INT_MAX));
    if (value > m_progress->maximum()) {
        m_progress->setMaximum(value); // the host announced less than it sends
    }
    m_progress->setValue(value);
}

void UpdateWindow::installed(UpdateOutcome outcome) {
    const bool installed = outcome == UpdateOutcome::Done;
    m_programCurrent = installed;
    if (installed) {
        m_progress->setRange(0, 100);
        m_progress->setValue(100);
    }
    setStatus(fromUtf8(statusText(outcome)));
    // The heading agrees with the row: a refused or failed file is counted there.
    const QString finished = fromUtf8(finishedText(installed ? 0 : 1));
    m_title->setText(finished);
    m_message->setText(finished);
    m_progress->hide();
    m_cancelButton->setText(installed ? kDoneCaption : kCloseCaption);
    m_startQuestion = installed ? kRunNowQuestion : kNothingInstalledQuestion;
}

// The newer version is shown in the row; the package manager installs it.
void UpdateWindow::finishLeftToPackageManager() {
    const QString message = fromUtf8(kSystemPackageText);
    setStatus(message);
    m_title->setText(message);
    m_message->setText(message);
    m_progress->hide();
    m_cancelButton->setText(kDoneCaption);
    m_startQuestion = kNothingInstalledQuestion;
    inform(message, false);
}

void UpdateWindow::finishWithoutUpdate(const CheckResult& result) {
    const bool upToDate = result.outcome == CheckResult::Outcome::UpToDate;
    m_programCurrent = upToDate;
    const QString message = fromUtf8(checkMessage(result));
    m_title->setText(upToDate ? QStringLiteral("感谢使用") + fromUtf8(kProgramDisplayName) +
                                    QStringLiteral("-在线升级．")
                              : QStringLiteral("无法连接升级服务器."));
    m_message->setText(message);
    m_progress->hide();
    m_cancelButton->setText(kCloseCaption);
    m_startQuestion = upToDate ? kUpToDateQuestion : kNothingInstalledQuestion;
    inform(message, !upToDate);
    close();
}

void UpdateWindow::setStatus(const QString& text) {
    QTableWidgetItem* item = m_fileList->item(0, 1);
    item->setText(text);
    item->setToolTip(text);
    m_fileList->resizeRowToContents(0);
}

void UpdateWindow::reject() {
    close();
} // Esc closes the window the same way the button does

void UpdateWindow::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    m_startTimer->stop();
    stopWork(); // a transfer in flight is abandoned; the program file is only touched after it
    // Whatever the outcome, the program file in place is a working program: the new one, or the
    // old one that a failed install left untouched. A folder without one has nothing to start.
    if (!m_startQuestion.isEmpty() && QFileInfo::exists(programFilePath()) && askYesNo(m_startQuestion)) {
        startProgram(programFilePath());
    }
    event->accept();
}

// Cancels the work and waits for it to end; a result it had left is not shown.
void UpdateWindow::stopWork() {
    m_install.drop();
    m_check.drop();
}

QString UpdateWindow::programFilePath() const {
    return QString::fromStdU16String((m_folder / m_site.programFileName).u16string());
}

void UpdateWindow::inform(const QString& text, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("在线升级"),
                    text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool UpdateWindow::askYesNo(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("在线升级"), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void UpdateWindow::startProgram(const QString& programFile) {
    QProcess::startDetached(programFile, {}, QString::fromStdU16String(m_folder.u16string()));
}
