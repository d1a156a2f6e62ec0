#include "base/info_options.h"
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
namespace {

constexpr std::string_view kUpdateHelp =
    "Usage: quorlin2-update [--version | --help]\n"
    "\n"
    "Opens Quorlin2's update window: asks the update host for the newest version, downloads it,\n"
    "checks its signature and installs it in place of the program beside it. Exit status: 0 when\n"
    "the program in place is then the newest, 1 otherwise.\n";

} // namespace

int main(int argc, char** argv) {
    quorlin::disableCrashDumps(); // before the first secret is read
    if (const std::optional<int> answered =
            quorlin::answerInfoOption(argc, argv, "quorlin2-update", kUpdateHelp)) {
        return *answered; // before Qt, which would need a display
    }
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
