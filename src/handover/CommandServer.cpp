#include "handover/CommandServer.h"

#include "fieldcomm/ThreadHandOff.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace pollara {

// ------------------------------------------------------------------------------ the reply

TCommandReply::TCommandReply(QObject* context, QLocalSocket* socket)
    : m_context(context), m_socket(socket) {}

void TCommandReply::Finish(int exitCode) {
    Send(TReplyKind::Exit, QString::number(exitCode), true);
}

void TCommandReply::Send(TReplyKind kind, const QString& text, bool last) {
    const QByteArray frame = EncodeFrame(EncodeReply(kind, text));
    QPointer<QLocalSocket> socket = m_socket;
    // Queued in order on the socket's thread, also from that thread: lines never overtake.
    PostToThreadOf(m_context.data(), [socket, frame, last] {
        if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
        socket->write(frame);
        if (last) socket->disconnectFromServer(); // after the bytes written
    });
}

// ------------------------------------------------------------------------------ the server

// What one connection has sent so far.
struct TCommandServer::TConnection {
    TFrameReader Reader{commandlink::kMaxRequestBytes};
    bool Taken = false; // a request was accepted or refused: the connection is done reading
};

TCommandServer::TCommandServer(Executor executor, QObject* parent)
    : QObject(parent), m_executor(std::move(executor)) {}

TCommandServer::~TCommandServer() {
    Close();
    // The connections go before the map that follows them.
    const auto open = m_connections;
    for (const auto& entry : open)
        delete entry.first;
}

void TCommandServer::Close() {
    if (m_server) m_server->close();
}

void TCommandServer::StopTaking(const QString& reason) {
    m_stopReason = reason;
    if (!m_server) return;
    Accept(); // connections waiting to be taken are answered now, not left behind
    const auto open = m_connections; // Refuse does not close at once, but stay safe
    for (const auto& [socket, connection] : open)
        if (!connection->Taken) Refuse(socket, *connection, m_stopReason);
}

bool TCommandServer::AllAnswered() const {
    return m_connections.empty();
}

bool TCommandServer::Listen(const QString& home, QString* error) {
    const QString name = CommandServerName(home);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        QLocalServer::removeServer(name);
        if (!m_server->listen(name)) {
            if (error) *error = m_server->errorString();
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &TCommandServer::Accept);
    return true;
}

QString TCommandServer::FullServerName() const {
    return m_server ? m_server->fullServerName() : QString();
}

void TCommandServer::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_shared<TConnection>();
        m_connections.emplace(socket, connection);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.erase(socket); });
        // A client that goes away leaves its command running; its reply has nowhere to go.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, connection] { Read(socket, *connection); });
        QTimer::singleShot(RequestTimeoutMs, socket, [this, socket, connection] {
            if (!connection->Taken)
                Refuse(socket, *connection,
                       QStringLiteral("the request did not arrive whole in time"));
        });
        Read(socket, *connection); // bytes that came with the connection
    }
}

void TCommandServer::Read(QLocalSocket* socket, TConnection& connection) {
    const QByteArray bytes = socket->readAll();
    if (connection.Taken) return; // one request per connection: more bytes are not looked at
    if (!m_stopReason.isEmpty()) {
        Refuse(socket, connection, m_stopReason);
        return;
    }
    connection.Reader.Append(bytes);
    QByteArray payload;
    switch (connection.Reader.Next(payload)) {
    case TFrameReader::Result::NeedMore:
        return;
    case TFrameReader::Result::TooLarge:
        Refuse(socket, connection,
               QStringLiteral("the request is larger than %1 bytes")
                   .arg(commandlink::kMaxRequestBytes));
        return;
    case TFrameReader::Result::Frame:
        break;
    }
    QString error;
    const std::optional<QStringList> words = ParseCommandRequest(payload, error);
    if (!words) {
        Refuse(socket, connection, error);
        return;
    }
    connection.Taken = true;
    m_executor(*words, std::make_shared<TCommandReply>(this, socket));
}

void TCommandServer::Refuse(QLocalSocket* socket, TConnection& connection, const QString& reason) {
    connection.Taken = true;
    if (LogError) LogError(QStringLiteral("Refused a request from pollara-cli: ") + reason);
    TCommandReply reply(this, socket);
    reply.Err(QStringLiteral("pollara-cli: the running program refused the request: ") + reason);
    reply.Finish(commandlink::kRefusedExitCode);
}

} // namespace pollara
