#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace pollara {

namespace {
const QByteArray kRaiseRequest = "raise\n";
const QByteArray kRaiseAnswer = "ok\n";
constexpr int kAnswerWaitMs = 3000;
} // namespace

TSingleInstanceGuard::TSingleInstanceGuard(const QString& home, QObject* parent)
    : QObject(parent), m_serverName(ServerNameFor(home))
{
}

TSingleInstanceGuard::~TSingleInstanceGuard()
{
    if (m_server)
        m_server->close();
}

QString TSingleInstanceGuard::ServerNameFor(const QString& home)
{
    const QString folder = QDir(home).canonicalPath().isEmpty() ? QDir(home).absolutePath()
                                                                : QDir(home).canonicalPath();
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("Halcyra_Pollara_") + QString::fromLatin1(digest);
}

bool TSingleInstanceGuard::AskRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kAnswerWaitMs))
        return false;
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kAnswerWaitMs);
    // The running copy answers once it has raised its window; a copy that hangs still counts
    // as running, so this copy ends either way.
    socket.waitForReadyRead(kAnswerWaitMs);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstanceGuard::Acquire()
{
    if (AskRunningInstance())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Another copy may have started listening meanwhile; otherwise the name is left over
        // from a copy that ended abnormally.
        if (AskRunningInstance())
            return false;
        QLocalServer::removeServer(m_serverName);
        // Start-up goes on without the guard when the name cannot be taken.
        m_server->listen(m_serverName);
    }
    connect(m_server, &QLocalServer::newConnection, this,
            &TSingleInstanceGuard::AnswerNewInstance);
    return true;
}

void TSingleInstanceGuard::AnswerNewInstance()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRaiseRequest) {
                emit RaiseRequested();
                socket->write(kRaiseAnswer);
                socket->flush();
            }
        });
    }
}

} // namespace pollara
