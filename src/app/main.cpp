#include "app/app_info.h"
#include "app/data_backup_command.h"
#include "app/instance_channel.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "app/tray_and_tips.h"
#include "base/environment.h"
#include "base/info_options.h"
#include "base/platform.h"
#include "base/text_files.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"
#include "base/ui/qt_text.h"
#include "base/ui/screen_fit.h"
#include "base/ui/widget_job.h"
#include "convert/package_journal.h"
#include "keyring/desktop_keyring.h"
#include "store/database_check.h"
#include "store/db_messages.h"
#include "store/program_database.h"
#include "store/startup.h"
#include "store/ui/command_guard.h"
#include "store/writer_lock.h"

#include <QApplication>

#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

using namespace quorlin;
using namespace quorlin::app;

namespace {

// Opening the database: a database failure is said to be one, with its reason.
void showOpenError(const std::exception& e) {
    prompts().error(nullptr, QStringLiteral("错误"), QString::fromStdString(openErrorMessage(e)));
}

void showStartError(const std::exception& e) {
    prompts().error(nullptr, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(e)));
}

// For scripts that start the program and wait until it can be used (the start-up benchmark): the
// file named by QUORLIN2_READY_FILE (a named pipe, say) gets one line once the window is shown with
// its list loaded, with the number of rows listed.
void reportReady(int rowsListed) {
    const std::filesystem::path file = environmentPath("QUORLIN2_READY_FILE");
    if (file.empty()) {
        return;
    }
    std::ofstream out(file, std::ios::app);
    out << "ready " << rowsListed << "\n";
}

// The last net under every command of every window: an error that a command let escape is
// shown in the "错误" box and the program goes on, instead of ending with it.
class Quorlin2Application : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            showCommandError(activeWindow(), error);
        } catch (...) {
            showCommandError(activeWindow(), std::runtime_error("未知错误"));
        }
        return false;
    }
};

} // namespace

namespace {

constexpr std::string_view kWindowHelp =
    "Usage: Quorlin2 [--version | --help]\n"
    "\n"
    "Opens the Quorlin2 window: the list of marketplace offers in groups, their download through\n"
    "the data service, and the data packages for the Taobao and Alibaba seller tools.\n"
    "quorlin2-cli does the same from a terminal.\n"
    "\n"
    "Environment:\n"
    "  QUORLIN2_HOME  the data folder (default: beside the program when that folder is\n"
    "                 writable, else ~/.local/share/Quorlin2)\n"
    "  QUORLIN2_INI   the settings file (default: Quorlin2.ini beside the program)\n";

} // namespace

int main(int argc, char** argv) {
    disableCrashDumps(); // before the first secret is read
    if (const std::optional<int> answered = answerInfoOption(argc, argv, "Quorlin2", kWindowHelp)) {
        return *answered; // before Qt, which would need a display
    }
    joinProgramTaskbarGroup(); // before Qt makes its first (hidden) window
    Quorlin2Application application(argc, argv);
    QApplication::setApplicationName(
        QString::fromLatin1(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())));
    // No display name: Qt would append it to every window title ("提示 — Norvane"); the main
    // window's caption carries the title itself.
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("quorlin2"));
    installQtChineseTranslation();
    QApplication::setFont(programFont());
    // The program ends through the main window's closing steps, not when its last window hides
    // (minimised to the tray it has none shown).
    QApplication::setQuitOnLastWindowClosed(false);

    SplashWindow splash;

    // One writer per data folder. A second start on the same folder brings the running window to
    // the front and ends; when nothing answers (a command-line writer, or a program still starting
    // or hung), it waits for the lock a while and then says the folder is in use. The lock is the
    // system's, so one left by a killed program is gone with it.
    WriterLock writerLock;
    std::mutex writerLockMutex;
    InstanceListener instanceListener;
    try {
        const std::filesystem::path folder = dataFolder(app::programDir());
        const QString channel = instanceChannelName(folder);
        if (askRunningInstanceToShow(channel)) {
            return 0;
        }
        writerLock = WriterLock::acquire(folder, std::chrono::seconds(5));
        if (!writerLock.held()) {
            // The writer may have begun to listen while this one waited.
            if (askRunningInstanceToShow(channel)) {
                return 0;
            }
            prompts().error(nullptr, QStringLiteral("错误"),
                            fromUtf8(folderInUseText()) + fromUtf8(utf8FromPath(folder)));
            return 1;
        }
        instanceListener.listen(channel);
    } catch (const std::exception& e) {
        showOpenError(e);
        return 1;
    }

    // The database comes before any window; without it there is nothing to show.
    std::optional<OpenedProgram> opened;
    installDesktopKeyring();
    try {
        opened.emplace(openDatabaseForProgram(app::programDir()));
        // Every command of the window writes on this connection: none stores a thing once another
        // program took the folder (its lock file removed or replaced, the new one locked).
        opened->database.refuseCommitsUnless(
            [&writerLock, &writerLockMutex] {
                const std::lock_guard guard(writerLockMutex);
                return writerLock.stillHeld();
            },
            kNoLongerWriterText);
    } catch (const std::exception& e) {
        showOpenError(e);
        return 1;
    }
    // A download killed while it saved a row left its package with a row the list does not
    // record: put right before the window writes anything; what cannot be goes to the notes.
    for (std::string& note : mendPackageJournalsAtStart(opened->database)) {
        opened->notes.push_back(std::move(note));
    }

    std::unique_ptr<MainWindow> mainWindow;
    // Before the window exists it is on its way to the front anyway.
    QObject::connect(&instanceListener, &InstanceListener::showRequested, &application, [&mainWindow] {
        if (mainWindow) {
            mainWindow->tray().bringToFront();
        }
    });
    // A damaged page would otherwise show as an empty list, which looks like lost data. The check
    // reads every page, so it runs while the splash shows, and the window is built as soon as it
    // has passed: nothing else uses the connection until then.
    WidgetJob<void> soundCheck(&splash);
    std::function<void()> buildWindowAfterRestore;
    const auto failedCheck = [&splash, &opened, &buildWindowAfterRestore](const std::exception_ptr& error) {
        splash.hide();
        try {
            std::rethrow_exception(error);
        } catch (const DbError& e) {
            // Damaged pages: the newest automatic backup that passes the same check is offered;
            // the damaged file stays beside it.
            if ((e.code() & 0xFF) == SQLITE_CORRUPT &&
                offerBackupAtStart(opened->database, opened->dataFolder, app::programDir(), opened->notes)) {
                buildWindowAfterRestore();
                return;
            }
            showOpenError(e);
        } catch (const std::exception& e) {
            showOpenError(e);
        }
        QApplication::exit(1);
    };
    const auto buildWindow = [&] {
        try {
            ProgramContext context;
            context.database = &opened->database;
            context.programDir = app::programDir();
            context.dataFolder = opened->dataFolder;
            context.tipsBaseAddress = opened->hidden.tipsBaseAddress;
            // Asked on the UI thread before a download run and on worker threads before the
            // category download and the mapping import.
            context.stillWriter = [&writerLock, &writerLockMutex] {
                const std::lock_guard guard(writerLockMutex);
                return writerLock.stillHeld();
            };
            mainWindow = std::make_unique<MainWindow>(std::move(context));
            // What the start-up changed in the data folder (rights narrowed, database re-keyed).
            for (const auto& note : opened->notes) {
                mainWindow->debugBox()->append(note);
            }
            QObject::connect(mainWindow.get(), &MainWindow::programEnded, &application, &QApplication::quit,
                             Qt::QueuedConnection);
            QObject::connect(mainWindow.get(), &MainWindow::ready, &application,
                             [&mainWindow] { reportReady(mainWindow->listedRows()); });
            fitIntoScreen(*mainWindow); // the size it returns to from maximised
            mainWindow->showAsLeft();
            splash.hide();
        } catch (const std::exception& e) {
            splash.hide();
            showStartError(e);
            QApplication::exit(1);
        }
    };
    buildWindowAfterRestore = buildWindow;
    splash.show();
    soundCheck.start([&opened] { refuseDamagedDatabase(opened->database); }, buildWindow, nullptr,
                     failedCheck);

    const int code = QApplication::exec();
    mainWindow.reset(); // before the database it uses
    return code;
}
