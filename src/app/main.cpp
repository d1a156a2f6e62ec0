#include "app/app_info.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "base/diagnostic_box_widget.h"
#include "base/prompt_dialog.h"
#include "base/qt_program_setup.h"
#include "keyring/desktop_keyring.h"
#include "store/startup.h"

#include <QApplication>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

using namespace quorlin;
using namespace quorlin::app;

namespace {

void showStartError(const std::exception& e) {
    prompts().error(nullptr, QStringLiteral("错误"), QString::fromUtf8(e.what()));
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorlin2"));
    // No display name: Qt would append it to every window title ("提示 — Norvane"); the main
    // window's caption carries the title itself.
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("quorlin2"));
    installQtChineseTranslation();
    QApplication::setFont(programFont());
    // The program ends through the main window's closing steps, not when its last window hides
    // (minimised to the tray it has none shown).
    QApplication::setQuitOnLastWindowClosed(false);

    TfrmLoginShow splash;

    // The database comes before any window; without it there is nothing to show.
    std::optional<OpenedProgram> opened;
    installDesktopKeyring();
    try {
        opened.emplace(openDatabaseForProgram(app::programDir()));
    } catch (const std::exception& e) {
        showStartError(e);
        return 1;
    }

    // Long-lived dialogs (the file-exists choice, the mapping list and edit windows) are created
    // here by their owners when they land, hidden, before the main window.

    std::unique_ptr<TfrmFromDownload> mainWindow;
    QObject::connect(&splash, &TfrmLoginShow::timeUp, &application, [&] {
        try {
            ProgramContext context;
            context.database = &opened->database;
            context.programDir = app::programDir();
            context.dataFolder = opened->dataFolder;
            context.tipsBaseAddress = opened->hidden.tipsBaseAddress;
            mainWindow = std::make_unique<TfrmFromDownload>(std::move(context));
            // What the start-up changed in the data folder (rights narrowed, database re-keyed).
            for (const auto& note : opened->notes) {
                mainWindow->debugBox()->append(note);
            }
            QObject::connect(mainWindow.get(), &TfrmFromDownload::programEnded, &application,
                             &QApplication::quit, Qt::QueuedConnection);
            mainWindow->showMaximized();
        } catch (const std::exception& e) {
            showStartError(e);
            QApplication::exit(1);
        }
    });
    splash.show();

    const int code = QApplication::exec();
    mainWindow.reset(); // before the database it uses
    return code;
}
