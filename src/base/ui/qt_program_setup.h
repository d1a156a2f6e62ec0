#pragma once

// What both Qt programs set up first: the font, the application icon, and Qt's own texts (the buttons of
// input boxes and file dialogs, "Look in", "Cancel", …) in Simplified Chinese. Header only: the
// update program links none of the main program's widgets, and the core never includes this file.

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace quorlin {

// Every window's font: 12-pixel SimSun (宋体) where Windows has it, a CJK sans elsewhere.
inline QFont programFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
    font.setPixelSize(12);
    return font;
}

// Our dialogs' frame: a title and a close button, no minimise or maximise (a dialog goes with its
// window). Customised, so that window managers take exactly these buttons instead of their own.
inline constexpr Qt::WindowFlags kDialogWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint |
                                                      Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                      Qt::WindowCloseButtonHint;

// The packaged SVG, built into each program as a resource. A Qt without its SVG icon engine (the
// Windows build's) draws nothing from it; those builds carry PNG renderings of the same picture.
inline QIcon programIcon() {
    const QIcon svg(QStringLiteral(":/quorlin2.svg"));
    if (!svg.pixmap(16, 16).isNull()) {
        return svg;
    }
    QIcon rendered;
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        rendered.addFile(QStringLiteral(":/icons/quorlin2-%1.png").arg(size), QSize(size, size));
    }
    return rendered;
}

// The folders searched for qtbase_zh_CN.qm, first match wins: "translations" beside the program
// (a portable or deployed copy) and the translations folder of the Qt the program runs on (an
// installed package, or a program started from its build folder).
inline QStringList qtTranslationFolders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

// Installs Qt's Chinese translation on the application; false when none was found (Qt's texts
// then stay English).
inline bool installQtChineseTranslation() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : qtTranslationFolders()) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            return QCoreApplication::installTranslator(translator);
        }
    }
    delete translator;
    return false;
}

} // namespace quorlin
