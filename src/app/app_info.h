#pragma once

// Program-wide values of the main program: its title, version and the texts made from them.

#include "base/environment.h"
#include "base/ui/qt_program_setup.h" // programFont
#include "base/ui/qt_text.h"

#include <QFont>
#include <QString>

#include <filesystem>

namespace quorlin::app {

// appTitle: also the application title in the taskbar.
inline QString appTitle() {
    return fromUtf8(kProgramDisplayName);
}

// appVersion: the program's file version, e.g. "1.1.0.1".
QString programFileVersion();

// The main window's caption: the title and the version's first three characters.
QString windowCaption(const QString& version);
// The tray icon's hint: the title and the whole version.
QString trayHint(const QString& version);

// AppDir: the folder of the running program file.
std::filesystem::path programDir();

} // namespace quorlin::app
