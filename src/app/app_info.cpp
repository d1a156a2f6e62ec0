#include "app/app_info.h"

#include "base/text_utils.h"

#include <QCoreApplication>

namespace quorlin::app {

QString programFileVersion() {
    return QString::fromStdString(FileVersionText());
}

QString windowCaption(const QString& version) {
    return appTitle() + QStringLiteral(" V") + version.left(3);
}

QString trayHint(const QString& version) {
    return appTitle() + QStringLiteral(" V") + version;
}

QFont programFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
    font.setPixelSize(12);
    return font;
}

std::filesystem::path programDir() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());
}

} // namespace quorlin::app
