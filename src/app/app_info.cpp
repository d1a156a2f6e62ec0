/*
 * Builds the version texts for caption and tray and finds the program's folder.
 */
#include "app/app_info.h"

#include "base/version_text.h"

#include <QCoreApplication>

namespace quorlin::app {

QString programFileVersion() {
    return QString::fromStdString(fileVersionText());
}

QString windowCaption(const QString& version) {
    return appTitle() + QStringLiteral(" V") + version.left(3);
}

QString trayHint(const QString& version) {
    return appTitle() + QStringLiteral(" V") + version;
}

std::filesystem::path programDir() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());
}

} // namespace quorlin::app
