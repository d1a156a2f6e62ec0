/*
 * Carries out the main window's small menu and button commands. The constructor wires signals to
 * methods, and a button and a menu entry for the same task share one method. Addresses and folders
 * go to QDesktopServices, the update program and the calculator to QProcess, and database work
 * runs inside try blocks; failures are told through prompts(). The online update and the save
 * location reset ask for consent first, and the database check offers a backup after it has
 * reported damage.
 */
#include "app/small_commands.h"

#include "app/data_backup_command.h"

#include "app/app_info.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/tray_and_tips.h"
#include "base/platform.h"
#include "base/ui/prompt_dialog.h"
#include "convert/package_files.h"
#include "convert/window_settings.h"
#include "store/database_check.h"
#include "store/db_messages.h"
#include "store/settings.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>

namespace quorlin::app {

namespace {

// A QString needs no application object, so this shared box title can be built before main runs.
const QString kHint = QStringLiteral("提示");

// The desktop may have no browser or mail program: then the person is told where to go.
void openAddress(QWidget* window, const char* address) {
    // A true result says that the request was handed to the desktop, not that a page or mail
    // window really appeared.
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(address)))) {
        prompts().warn(window, kHint,
                       QStringLiteral("无法打开浏览器, 请手动访问: ") + QString::fromLatin1(address));
    }
}

} // namespace

void showFolder(QWidget* window, const QString& folder) {
    // fromLocalFile makes a proper file URL: a drive letter is not taken for a scheme, and a # in
    // a folder name stays part of the path.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        prompts().warn(window, kHint,
                       QStringLiteral("无法打开文件位置: ") + QDir::toNativeSeparators(folder));
    }
}

SmallCommands::SmallCommands(MainWindow& window, const MainWindowUi& ui, TrayController& tray)
    : QObject(&window), m_window(window), m_tray(tray), m_packageFile(ui.packageFile) {
    connect(ui.openFolderButton, &QToolButton::clicked, this, &SmallCommands::openOutputFolder);
    connect(ui.minimiseButton, &QToolButton::clicked, this, &SmallCommands::minimiseWindow);
    connect(ui.updateButton, &QToolButton::clicked, this, &SmallCommands::onlineUpdate);
    connect(ui.menuOnlineUpdate, &QAction::triggered, this, &SmallCommands::onlineUpdate);
    connect(ui.helpButton, &QToolButton::clicked, this, &SmallCommands::openLocalHelp);
    connect(ui.menuLocalHelp, &QAction::triggered, this, &SmallCommands::openLocalHelp);
    connect(ui.menuOnlineHelp, &QAction::triggered, this, &SmallCommands::openHelp);
    connect(ui.menuWebSite, &QAction::triggered, this, &SmallCommands::openWebSite);
    connect(ui.menuFeedback, &QAction::triggered, this, &SmallCommands::sendFeedback);
    connect(ui.menuCalculator, &QAction::triggered, this, &SmallCommands::runCalculator);
    connect(ui.menuCheckDatabase, &QAction::triggered, this, &SmallCommands::checkDatabase);
    connect(ui.menuResetSaveLocation, &QAction::triggered, this, &SmallCommands::resetSaveLocation);
    connect(ui.menuAbout, &QAction::triggered, this, &SmallCommands::showAbout);
}

void SmallCommands::openOutputFolder() {
    // For /data/out/items.csv this gives /data/out. Only the text is worked on, so the file need
    // not exist; a relative path is resolved against the current directory.
    const QString folder = QFileInfo(m_packageFile->text()).absolutePath();
    // The output directory is handed over with a closing separator, /data/out/ in that example,
    // while showFolder gets the folder without it.
    m_window.setOutputDir(QDir::toNativeSeparators(folder + QLatin1Char('/')));
    showFolder(&m_window, folder);
}

void SmallCommands::minimiseWindow() {
    m_tray.minimiseToTray();
}

QString SmallCommands::updateProgramPath(const std::filesystem::path& programDir) {
    // Goes through UTF-16 so that folder names outside the active code page survive on Windows.
    return QString::fromStdU16String((programDir / executableFileName("update")).u16string());
}

void SmallCommands::onlineUpdate() {
    if (!prompts().question(&m_window, QStringLiteral("在线升级"), QStringLiteral("是否要执行在线升级?"),
                            PromptIcon::Question)) {
        return;
    }
    const QString program = updateProgramPath(m_window.context().programDir);
    // Ending the program without an update program to follow would leave the user with nothing.
    if (!QProcess::startDetached(program, {}, QFileInfo(program).absolutePath())) {
        prompts().warn(&m_window, kHint,
                       QStringLiteral("无法启动在线升级程序:\n") + QDir::toNativeSeparators(program));
        return;
    }
    // Reached only once the update program has started. close() sends the window a close event, so
    // its usual close handling still runs.
    m_window.close();
}

void SmallCommands::openHelp() {
    openAddress(&m_window, kHelpAddress);
}

void SmallCommands::openLocalHelp() {
    // Made at the first call and kept, so later calls bring the same window back. show() does
    // nothing for a window that is already visible, which is why raise and activateWindow follow.
    if (!m_help) {
        m_help = new HelpWindow(&m_window);
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void SmallCommands::openWebSite() {
    openAddress(&m_window, kWebSiteAddress);
}

void SmallCommands::sendFeedback() {
    openAddress(&m_window, kFeedbackAddress);
}

QString SmallCommands::findCalculator() {
    // The lambda is the lookup step: it takes a program name and returns the full path, or an
    // empty string when the search path has no such program.
    return fromUtf8(findCalculatorProgram([](const std::string& name) {
        return QStandardPaths::findExecutable(fromUtf8(name)).toStdString();
    }));
}

void SmallCommands::runCalculator() {
    const QString calculator = findCalculator();
    // The empty test comes first, so no start is tried without a program. A calculator that was
    // found but fails to start gives the same message.
    if (calculator.isEmpty() || !QProcess::startDetached(calculator, {})) {
        prompts().inform(&m_window, kHint, QStringLiteral("没有找到计算器程序."));
    }
}

// In place of a driver installer, on purpose: the database engine is linked in, so there is no
// driver to install, while a damaged file is what a user can meet (docs/differences.md).
void SmallCommands::checkDatabase() {
    try {
        const auto problems = checkDatabaseIntegrity(m_window.database());
        if (problems.empty()) {
            prompts().inform(&m_window, kHint, QStringLiteral("数据库检查完成, 没有发现问题."));
            return;
        }
        QString text = QStringLiteral("数据库检查发现问题:");
        for (const auto& problem : problems) {
            text += QLatin1Char('\n') + QString::fromStdString(problem);
        }
        prompts().warn(&m_window, kHint, text);
        // Offered only when the check ran and listed problems; a check that throws goes to the
        // catch and makes no offer.
        m_window.backups().offerBackupAfterDamage();
    } catch (const std::exception& e) {
        prompts().warn(&m_window, kHint, QStringLiteral("数据库检查失败:\n") + QString::fromUtf8(e.what()));
    }
}

void SmallCommands::resetSaveLocation() {
    // While other work runs the command ends silently. The test must come before the flag is
    // cleared, or a cancel request that the running work has not yet seen could be lost.
    if (m_window.isBusy()) {
        return;
    }
    m_window.cancelFlag()->clear();
    if (!prompts().question(&m_window, kHint, QStringLiteral("是否重置默认存放位置?"),
                            PromptIcon::Question)) {
        return;
    }
    try {
        // Both stored locations are emptied before the field changes. If either write throws, the
        // method returns early and the field keeps its path.
        writeParameter(m_window.database(), ParamKey::SaveLocation, "");
        writeParameter(m_window.database(), ParamKey::AlibabaSaveLocation, "");
    } catch (const std::exception& e) {
        prompts().error(&m_window, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(e)));
        return;
    }
    // The field shows the default again; otherwise closing would store the old path once more
    // and the reset would be undone.
    m_window.setPackageFile(freshDefaultPackagePath(m_window.context().programDir));
    prompts().inform(&m_window, kHint, QStringLiteral("重置完成，请确认."));
}

void SmallCommands::showAbout() {
    // Takes the web site from the constant that openWebSite opens, so the two stay alike.
    const QString text = appTitle() + QStringLiteral(" V") + m_window.appVersion() +
                         QStringLiteral("\n淘宝助理 / 阿里巴巴商机助理 数据包下载工具\n\n网站: ") +
                         QString::fromLatin1(kWebSiteAddress) +
                         QStringLiteral("\n邮件: support@quorlin2.example");
    prompts().inform(&m_window, QStringLiteral("关于 ") + appTitle(), text);
}

} // namespace quorlin::app
