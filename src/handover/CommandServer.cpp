/*
 * Serves handed-over command lines on a local socket. Accept registers each connection, Read feeds
 * its bytes to the connection's request reader, and a connection then ends in either one executor
 * call or one Refuse. Both answer through a TCommandReply, whose frames are posted to this
 * object's thread, so answers leave only while that thread's event loop runs, also after
 * StopTaking. An accepted socket stays in m_connections until it is destroyed, which is what
 * AllAnswered relies on.
 */
#include "handover/CommandServer.h"

#include "fieldcomm/ThreadHandOff.h"
#include "handover/LocalSocketPlace.h"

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
    // The lambda gets its own guarded pointer and frame, because the reply may be gone when it
    // runs: the one in Refuse lives on the stack.
    QPointer<QLocalSocket> socket = m_socket;
    // Queued in order on the socket's thread, also from that thread: lines never overtake.
    PostToThreadOf(m_context.data(), [socket, frame, last] {
        // The client may have left since the posting. A closing socket is not in ConnectedState
        // either, so a line sent after Finish is dropped.
        if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
        socket->write(frame);
        if (last) socket->disconnectFromServer(); // after the bytes written
    });
}

// ------------------------------------------------------------------------------ the server

// What one connection has sent so far.
struct TCommandServer::TConnection {
    TRequestReader Reader;
    bool Taken = false; // a request was accepted or refused: the connection is done reading
};

TCommandServer::TCommandServer(Executor executor, QObject* parent)
    : QObject(parent), m_executor(std::move(executor)) {}

TCommandServer::~TCommandServer() {
    Close();
    // The connections go before the map that follows them.
    const auto open = m_connections;
    // Deleting a socket emits destroyed, and the handler set in Accept erases its entry from
    // m_connections; looping over the copy keeps the iterator valid.
    for (const auto& entry : open)
        delete entry.first;
}

void TCommandServer::Close() {
    if (m_server) m_server->close();
}

void TCommandServer::StopTaking(const QString& reason) {
    // Set before Accept, whose closing Read then refuses each new connection at once. The reason
    // must not be empty: Read takes an empty one to mean that requests are still accepted.
    m_stopReason = reason;
    if (!m_server) return;
    Accept(); // connections waiting to be taken are answered now, not left behind
    const auto open = m_connections; // Refuse does not close at once, but stay safe
    for (const auto& [socket, connection] : open)
        if (!connection->Taken) Refuse(socket, *connection, m_stopReason);
}

bool TCommandServer::AllAnswered() const {
    // Entries are erased by the destroyed handler, after disconnected and deleteLater, so the map
    // empties slightly later than the last bytes leave.
    return m_connections.empty();
}

bool TCommandServer::Listen(const QString& home, QString* error) {
    QString reason;
    m_path = socketplace::PathFor(CommandServerName(home), reason);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &TCommandServer::Accept);
    // The empty path is tested first, so that the reason from PathFor is kept. After a failure no
    // timer is started.
    if (m_path.isEmpty() || !ListenAt(reason)) {
        if (error) *error = reason;
        return false;
    }
    // An accept that fails (no descriptors left) closes a local server without a word: it is
    // looked after and listens again.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &TCommandServer::CheckListening);
    // The interval is read once here; changing ListenCheckMs later has no effect on the running
    // timer.
    watch->start(ListenCheckMs);
    return true;
}

bool TCommandServer::ListenAt(QString& error) {
    QString what;
    switch (socketplace::Inspect(m_path, what)) {
    case socketplace::PlaceState::Free:
        break;
    case socketplace::PlaceState::OwnSocket:
        // The caller holds the folder and this server is not listening, so the socket is a
        // leftover and its name can be freed.
        QLocalServer::removeServer(m_path);
        break;
    case socketplace::PlaceState::Taken:
        error = QStringLiteral("the name ") + m_path + QStringLiteral(" is taken by ") + what +
                QStringLiteral(", not a socket of this user's Pollara; remove it");
        return false;
    }
    if (m_server->listen(m_path)) return true;
    error = m_server->errorString();
    return false;
}

void TCommandServer::CheckListening() {
    if (!m_server || m_server->isListening()) return;
    // Read before ListenAt, whose own attempt may replace the server's error text.
    const QString cause = m_server->errorString();
    QString error;
    if (ListenAt(error)) {
        m_relistening = false;
        if (LogError)
            LogError(QStringLiteral("The command socket stopped listening (") + cause +
                     QStringLiteral("); it listens again"));
    } else if (!m_relistening) {
        // Limits the log to one line per outage: at a check every 1000 ms, a minute without the
        // socket would otherwise give about sixty. A successful try clears the flag, so the next
        // outage is logged again.
        m_relistening = true;
        if (LogError)
            LogError(QStringLiteral("The command socket stopped listening (") + cause +
                     QStringLiteral(") and cannot listen again yet: ") + error);
    }
}

QString TCommandServer::FullServerName() const {
    return m_server ? m_server->fullServerName() : QString();
}

void TCommandServer::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_shared<TConnection>();
        // A client that goes away leaves its command running; its reply has nowhere to go.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QString peer;
        // Checked before the connection is registered: a rejected peer gets no reply frame, does
        // not count towards MaxClients and cannot hold up AllAnswered.
        if (!socketplace::PeerIsThisUser(socket->socketDescriptor(), peer)) {
            if (LogError)
                LogError(QStringLiteral("Refused a connection to the command socket: ") + peer);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.emplace(socket, connection);
        // By the time destroyed is emitted the socket part of the object is gone; the pointer
        // serves only as the map's key.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.erase(socket); });
        const int clients = int(m_connections.size());
        // The new connection is already in the map: with MaxClients at 16 the seventeenth makes
        // 17, is refused and is told of 16 others. Refused connections count too until they close.
        if (clients > MaxClients) {
            Refuse(socket, *connection,
                   QStringLiteral("it is busy with %1 other clients; try again").arg(clients - 1));
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, connection] { Read(socket, *connection); });
        // With the socket as context, the call is dropped if the socket is destroyed first. The
        // limit covers the request's arrival, not the command's run.
        QTimer::singleShot(RequestTimeoutMs, socket, [this, socket, connection] {
            if (!connection->Taken)
                Refuse(socket, *connection,
                       QStringLiteral("the request did not arrive whole in time"));
        });
        // A readyRead emitted before the connect above would be lost. After StopTaking this call
        // also refuses a client that has sent nothing yet.
        Read(socket, *connection); // bytes that came with the connection
    }
}

void TCommandServer::Read(QLocalSocket* socket, TConnection& connection) {
    // Read even when the connection is done, so that surplus bytes do not pile up in the socket's
    // buffer.
    const QByteArray bytes = socket->readAll();
    if (connection.Taken) return; // one request per connection: more bytes are not looked at
    if (!m_stopReason.isEmpty()) {
        Refuse(socket, connection, m_stopReason);
        return;
    }
    switch (connection.Reader.Take(bytes)) {
    case TRequestReader::State::NeedMore:
        return;
    case TRequestReader::State::Refused:
        Refuse(socket, connection, connection.Reader.Refusal());
        return;
    case TRequestReader::State::Request:
        connection.Taken = true;
        // The reply is shared so that the executor can keep it beyond this call. The connection
        // stays open until Finish is called on it or the client leaves.
        m_executor(connection.Reader.Words(), std::make_shared<TCommandReply>(this, socket));
        return;
    }
}

void TCommandServer::Refuse(QLocalSocket* socket, TConnection& connection, const QString& reason) {
    // Set first, so that neither the request timer nor later bytes cause a second refusal.
    connection.Taken = true;
    if (LogError) LogError(QStringLiteral("Refused a request from pollara-cli: ") + reason);
    TCommandReply reply(this, socket);
    reply.Err(QStringLiteral("pollara-cli: the running program refused the request: ") + reason);
    reply.Finish(commandlink::kRefusedExitCode);
}

} // namespace pollara
