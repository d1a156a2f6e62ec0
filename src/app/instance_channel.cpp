#include "app/instance_channel.h"

#include "base/environment.h"
#include "base/platform.h"
#include "base/ui/qt_text.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <system_error>

namespace quorlin::app {

namespace {

// One line each way: the request and the answer that the window is on its way.
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "ok\n";

} // namespace

QString instanceChannelName(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::weakly_canonical(dataFolder, ec);
    if (ec) {
        absolute = std::filesystem::absolute(dataFolder, ec);
    }
    QString text = QString::fromStdU16String(absolute.lexically_normal().u16string());
#ifdef _WIN32
    // The same folder may be spelt in any case there.
    text = text.toLower();
#endif
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
    return fromUtf8(kProgramName) + QLatin1Char('-') + QString::fromLatin1(hash.left(32));
}

bool askRunningInstanceToShow(const QString& name, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    // The first program may only bring its window to the front when this one, which the user
    // has just started and which is in front, lets it.
    allowOtherProgramToComeForward();
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    // A program that hangs still has the socket accepting; only its answer says it is alive.
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
        reply += socket.readAll();
    }
    return reply == kShownAnswer;
}

InstanceListener::InstanceListener(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    // Only this user's programs may ask.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::answer);
}

bool InstanceListener::listen(const QString& name) {
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void InstanceListener::answer() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto readRequest = [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket) {
                return;
            }
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->abort(); // not a request of ours
                }
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest) {
                socket->write(kShownAnswer);
                socket->flush();
                emit showRequested();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        readRequest(); // the request may have come with the connection
    }
}

} // namespace quorlin::app
