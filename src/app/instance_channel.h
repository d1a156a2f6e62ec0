#pragma once

// One window program per data folder, kindly: the program that writes in a folder listens on a
// local socket named after that folder, and a second start on the same folder asks it to show its
// window instead of refusing with an error. Two data folders never share a name, so two programs
// on different folders both run.

#include <QObject>
#include <QString>

#include <filesystem>

class QLocalServer;

namespace quorlin::app {

// The socket's name for a data folder: the program's name and a hash of the folder's absolute
// path, so that it is short and valid as a pipe name on Windows too.
QString instanceChannelName(const std::filesystem::path& dataFolder);

// Asks the program listening on the name to show its window; true when it answered within
// timeoutMs. Blocks (it runs before the second program has an event loop).
bool askRunningInstanceToShow(const QString& name, int timeoutMs = 2000);

// The listening side, for the program that holds the folder's writer lock.
class InstanceListener : public QObject {
    Q_OBJECT
  public:
    explicit InstanceListener(QObject* parent = nullptr);

    // Starts listening. A socket left by a killed program is removed first: only the writer
    // listens, so no living program can own it. False when the name cannot be taken (the program
    // then runs on without it, as before).
    bool listen(const QString& name);

  signals:
    // A second start asked for the window.
    void showRequested();

  private:
    void answer();

    QLocalServer* m_server;
};

} // namespace quorlin::app
