#pragma once

// For widget tests: a package as Python's csv module reads it (UTF-16, tab-separated), each line's
// fields. Header-only, since the shared test support library links no Qt.

#ifdef _WIN32
#include "support/wine_host.h"

#include <filesystem>
#endif

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorlin::test {

inline QList<QStringList> readPackageWithPython(const QString& path) {
    const QString script = QStringLiteral("import csv,json,sys\n"
                                          "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
                                          "    print(json.dumps(list(csv.reader(f, delimiter='\\t'))))\n");
#ifdef _WIN32
    // Under Wine: the build machine's python3, through the launcher outside Wine.
    std::string out;
    const int status = runHostProgram({"/usr/bin/python3", "-c", script.toStdString(),
                                       unixPath(std::filesystem::path(path.toStdWString()))},
                                      out);
    if (status != 0) {
        qWarning("python3 could not read %s (exit status %d)", qPrintable(path), status);
        return {};
    }
    const QByteArray json = QByteArray::fromStdString(out);
#else
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("python3 could not read %s: %s", qPrintable(path),
                 python.readAllStandardError().constData());
        return {};
    }
    const QByteArray json = python.readAllStandardOutput();
#endif
    QList<QStringList> lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(json).array()) {
        QStringList fields;
        for (const QJsonValue& field : line.toArray()) {
            fields << field.toString();
        }
        lines << fields;
    }
    return lines;
}

} // namespace quorlin::test
