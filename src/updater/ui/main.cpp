#include "base/platform.h"
#include "base/ui/qt_program_setup.h"
#include "updater/ui/update_window.h"
#include "updater/update_signature.h"
#include "updater/update_site.h"

#include <QApplication>

#include <filesystem>

// The update program: replaces the main program beside it with the newest signed build from the
// update host, then offers to start it. The main program starts it without arguments and ends; a
// script that runs it learns from the exit status whether the program in place is the newest.
int main(int argc, char** argv) {
    quorlin::disableCrashDumps(); // before the first secret is read
    // Its window shares the main program's taskbar button.
    quorlin::joinProgramTaskbarGroup();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(quorlin::programIcon());
    quorlin::installQtChineseTranslation();
    const std::filesystem::path folder(QCoreApplication::applicationDirPath().toStdU16String());
    UpdateWindow window(folder, quorlin::updater::updateSiteFor(folder),
                        quorlin::updater::builtInPublicKey());
    window.show();
    const int status = QApplication::exec();
    return status != 0 ? status : window.exitStatus();
}
