#pragma once

// For widget tests: a package as Python's csv module reads it (UTF-16, tab-separated), each line's
// fields. Header-only, since the shared test support library links no Qt.

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorlin::test {

inline QList<QStringList> readPackageWithPython(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,json,sys\n"
                                 "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, delimiter='\\t'))))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("python3 could not read %s: %s", qPrintable(path),
                 python.readAllStandardError().constData());
        return {};
    }
    QList<QStringList> lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : line.toArray()) {
            fields << field.toString();
        }
        lines << fields;
    }
    return lines;
}

} // namespace quorlin::test
