#pragma once
// The running program's end of the hand-over socket (CommandLink.h): takes one request per
// connection, refuses what it cannot take, and passes each accepted command line on.
#include "handover/CommandLink.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QLocalServer;
class QLocalSocket;

namespace pollara {

// Where a handed-over command's output goes: to its client, while it is connected. Safe to
// use from any thread; a client that went away takes nothing more and the command runs on.
class TCommandReply {
  public:
    TCommandReply(QObject* context, QLocalSocket* socket);
    void Out(const QString& line) { Send(TReplyKind::Out, line); }
    void Err(const QString& line) { Send(TReplyKind::Err, line); }
    // The last message; the connection is closed once it has been written.
    void Finish(int exitCode);

  private:
    void Send(TReplyKind kind, const QString& text, bool last = false);

    QPointer<QObject> m_context;     // the server, on the socket's thread
    QPointer<QLocalSocket> m_socket; // touched on the socket's thread only
};

class TCommandServer : public QObject {
    Q_OBJECT
  public:
    // Runs an accepted command line (the subcommand first) and answers through `reply`.
    using Executor =
        std::function<void(const QStringList& words, std::shared_ptr<TCommandReply> reply)>;

    TCommandServer(Executor executor, QObject* parent = nullptr);
    ~TCommandServer() override;

    // How long a client may take to send its whole request.
    int RequestTimeoutMs = 10000;
    // Clients at the same time; one more is answered that the program is busy.
    int MaxClients = 16;
    // How often the server looks whether it still listens (an accept that failed closes it).
    int ListenCheckMs = 1000;
    // One line per refused request (the host's error log).
    std::function<void(const QString& line)> LogError;

    // Listens on the socket of `home`, in this user's own socket folder; only the same user
    // may connect. A socket of this user left over from a copy that ended abnormally is
    // cleared: the caller holds the folder. A name taken by anything else is left alone and
    // refused. False with the reason.
    bool Listen(const QString& home, QString* error = nullptr);
    QString FullServerName() const;

    // The program is ending: from now on every request is refused with `reason` (those on
    // connections already open but not yet whole included), so that each client gets its
    // answer; the commands already accepted go on and are answered as usual.
    void StopTaking(const QString& reason);
    // No connection is left with an answer still to write: every client has been answered
    // and its bytes have left (or it went away).
    bool AllAnswered() const;
    // Stops listening: a client that comes later finds no program to hand its command to.
    void Close();

  private:
    struct TConnection;
    bool ListenAt(QString& error);
    void CheckListening();
    void Accept();
    void Read(QLocalSocket* socket, TConnection& connection);
    void Refuse(QLocalSocket* socket, TConnection& connection, const QString& reason);

    Executor m_executor;
    QLocalServer* m_server = nullptr;
    QString m_path;
    bool m_relistening = false; // the server stopped listening and is not back yet
    QString m_stopReason;       // set: every request is refused with it
    // The connections not yet closed, each with what it has sent.
    std::map<QLocalSocket*, std::shared_ptr<TConnection>> m_connections;
};

} // namespace pollara
