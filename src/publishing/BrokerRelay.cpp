/*
 * Accepts a client on a loopback port, takes a SOCKS5 request from it, connects to the host it
 * names and copies bytes both ways until a side closes, a limit is passed or the relay ends. Start
 * opens the sockets and then a detached thread, on which Serve calls Relay and Relay calls Pump,
 * one connection at a time. The thread and TBrokerRelay share TShared, whose Lock guards the
 * ending flag, the notice and the last failure. The byte that ends the relay is never read from
 * the wake pipe, so each later wait sees it too.
 */
#include "publishing/BrokerRelay.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pollara {

using namespace brokerrelay;

// The position in the packet is kept in members, so a packet may be split between calls at any
// byte. Once this returns false the position is no longer meaningful and the stream must be given
// up.
bool TMqttStreamGuard::Take(const unsigned char* bytes, qint64 count) {
    qint64 i = 0;
    while (i < count) {
        if (m_bodyLeft > 0) {
            // Body bytes are only counted, never looked at. The smaller of the two counts keeps
            // the skip inside this chunk, and the rest carries over to the next call.
            const qint64 skipped = std::min(m_bodyLeft, count - i);
            m_bodyLeft -= skipped;
            i += skipped;
            continue;
        }
        if (m_lengthBytes < 0) { // a packet's type byte
            m_lengthBytes = 0;
            m_length = 0;
            m_multiplier = 1;
            ++i;
            continue;
        }
        const unsigned char byte = bytes[i++];
        // Each length byte carries seven bits, the lowest first. The bytes 80 20 give 0 + 32 * 128
        // = 4096, and the packet then counts 1 + 2 + 4096 = 4099 bytes, which is over a limit of
        // 4096.
        m_length += (byte & 127) * m_multiplier;
        m_multiplier *= 128;
        ++m_lengthBytes;
        if (byte & 128) {
            if (m_lengthBytes == 4) { // a fifth length byte: no MQTT packet has one
                m_announced = -1;
                return false;
            }
            continue;
        }
        m_announced = 1 + m_lengthBytes + m_length;
        // Decided as soon as the length is complete, so Pump can end the connection without
        // passing on the chunk that announced the packet.
        if (m_announced > m_max) return false;
        // With a length of 0 no body follows, and the next byte is read as the type of a new
        // packet.
        m_bodyLeft = m_length;
        m_lengthBytes = -1;
    }
    return true;
}

#ifndef _WIN32

namespace {

constexpr int kStepTimeoutMs = 10000; // the SOCKS exchange and the connect, each

QString ErrnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Waits until `fd` can be read (or written); false on the wake pipe, a timeout or an error.
bool WaitFor(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int ready;
    // A retry after a signal starts the full timeout again.
    do { // a signal (Ctrl-C, SIGTERM) may come to this thread
        ready = ::poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // The wake pipe wins even when `fd` is ready as well. A hang-up counts as ready, so that the
    // caller's next call on the socket finds out what happened.
    return ready > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (events | POLLHUP));
}

// The time limit applies to each wait and not to the whole read. A count of 0 succeeds without
// touching the socket.
bool ReadExact(int fd, unsigned char* buffer, size_t count, int wakeFd) {
    size_t got = 0;
    while (got < count) {
        if (!WaitFor(fd, POLLIN, wakeFd, kStepTimeoutMs)) return false;
        const ssize_t n = ::recv(fd, buffer + got, count - got, 0);
        // A result of 0 means that the peer closed before all the bytes came, which is a failure
        // here.
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
    size_t sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL makes a closed peer an ordinary error; without it the write could raise
        // SIGPIPE and end the process. A send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// A connected socket to host:port, or -1 with `error`.
int ConnectTo(const QByteArray& host, int port, int wakeFd, QString& error) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc =
        ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) {
        error = QString::fromLocal8Bit(::gai_strerror(rc));
        return -1;
    }
    int connected = -1;
    // Stands when no address gets as far as a connection attempt; otherwise the error of the last
    // failed attempt replaces it.
    error = QStringLiteral("no address");
    for (addrinfo* at = found; at && connected < 0; at = at->ai_next) {
        // Non-blocking while connecting, so that WaitFor can limit the wait and the wake pipe can
        // end it. The socket is made blocking again once connected, because WriteAll does not
        // handle a full send buffer.
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                at->ai_protocol);
        if (fd < 0) continue;
        int code = 0;
        if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            code = errno;
            if (code == EINPROGRESS) {
                // Being writable only says that the attempt is over. SO_ERROR tells how it ended
                // and replaces EINPROGRESS in `code`, with 0 for success.
                if (WaitFor(fd, POLLOUT, wakeFd, kStepTimeoutMs)) {
                    socklen_t length = sizeof code;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length);
                } else {
                    // A wake ends up here as well as a timeout; Relay checks IsEnding before it
                    // reports the error.
                    code = ETIMEDOUT;
                }
            }
        }
        if (code != 0) {
            error = ErrnoText(code);
            ::close(fd);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Ends the loop, and the descriptor now belongs to the caller, who has to close it.
        connected = fd;
    }
    ::freeaddrinfo(found);
    return connected;
}

} // namespace

struct TBrokerRelay::TShared {
    int ListenFd = -1;
    // The thread polls Wake[0] and the destructor of TBrokerRelay writes to Wake[1]; -1 marks an
    // end that was not opened.
    int Wake[2] = {-1, -1};
    bool Tls = false;
    mutable std::mutex Lock;
    bool Ending = false; // under Lock
    std::function<void(const QString&)> Notice;
    QString LastFailure;

    // The descriptors close with the last holder: the relay (which may still wake the thread)
    // or the thread (which may still be finding a host).
    ~TShared() {
        for (const int fd : {ListenFd, Wake[0], Wake[1]})
            if (fd >= 0) ::close(fd);
    }

    // Notice runs while Lock is held, so it must not call LastFailure() or destroy the relay,
    // which would wait for the same mutex. In return, no notice can start once the destructor has
    // cleared it.
    void Fail(const QString& text) {
        std::lock_guard lock(Lock);
        LastFailure = text;
        if (!Ending && Notice) Notice(text);
    }
    bool IsEnding() const {
        std::lock_guard lock(Lock);
        return Ending;
    }

    void Serve();
    void Relay(int client);
    void Pump(int client, int broker, const QString& where);
};

// A further client waits in the listen queue until Relay returns. A failed accept only leads back
// to the wait.
void TBrokerRelay::TShared::Serve() {
    while (!IsEnding()) {
        if (!WaitFor(ListenFd, POLLIN, Wake[0], -1)) break;
        const int client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Relay(client);
        ::close(client);
    }
}

// One connection: the SOCKS5 exchange (no authentication, CONNECT only), then the bytes.
void TBrokerRelay::TShared::Relay(int client) {
    // Large enough for the greeting: two bytes and then up to 255 method bytes, since head[1] is a
    // single byte.
    unsigned char head[262];
    if (!ReadExact(client, head, 2, Wake[0]) || head[0] != 5 ||
        !ReadExact(client, head + 2, head[1], Wake[0]))
        return;
    const unsigned char noAuthentication[] = {5, 0};
    // The buffer is used again for the request: version, command (1 is CONNECT), a reserved byte
    // and the address type.
    if (!WriteAll(client, noAuthentication, 2) || !ReadExact(client, head, 4, Wake[0]) ||
        head[0] != 5 || head[1] != 1)
        return;
    QByteArray host;
    unsigned char address[256];
    // The address type decides how many bytes follow: 4 for IPv4 (type 1), 16 for IPv6 (type 4),
    // or a length byte and that many characters of a name (type 3). A name of 255 bytes still fits
    // behind its length byte in `address`.
    if (head[3] == 1 && ReadExact(client, address, 4, Wake[0])) {
        char text[INET_ADDRSTRLEN];
        host = ::inet_ntop(AF_INET, address, text, sizeof text);
    } else if (head[3] == 4 && ReadExact(client, address, 16, Wake[0])) {
        char text[INET6_ADDRSTRLEN];
        host = ::inet_ntop(AF_INET6, address, text, sizeof text);
    } else if (head[3] == 3 && ReadExact(client, address, 1, Wake[0]) &&
               ReadExact(client, address + 1, address[0], Wake[0])) {
        host = QByteArray(reinterpret_cast<const char*>(address + 1), address[0]);
    } else {
        return;
    }
    unsigned char portBytes[2];
    if (!ReadExact(client, portBytes, 2, Wake[0])) return;
    // The port comes with its high byte first: 07 5B is 7 * 256 + 91 = 1883.
    const int port = portBytes[0] * 256 + portBytes[1];

    QString error;
    const int broker = ConnectTo(host, port, Wake[0], error);
    // Set up as a success with an IPv4 address and port of zeros; a failure changes only the
    // second byte.
    unsigned char reply[10] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    if (broker < 0) {
        // A connect cut short by the end of the relay is no failure of the broker, so it is not
        // reported.
        if (!IsEnding()) Fail(error);
        reply[1] = 5; // connection refused
        WriteAll(client, reply, sizeof reply);
        return;
    }
    {
        // Cleared once the broker is reached, so that an old reason is not given for a later loss
        // of this connection.
        std::lock_guard lock(Lock);
        LastFailure.clear();
    }
    if (WriteAll(client, reply, sizeof reply))
        Pump(client, broker, QString::fromUtf8(host) + u':' + QString::number(port));
    ::close(broker);
}

void TBrokerRelay::TShared::Pump(int client, int broker, const QString& where) {
    Q_UNUSED(where);
    TMqttStreamGuard guard(kMaxIncomingPacketBytes);
    QElapsedTimer connected;
    connected.start();
    qint64 fromBroker = 0;
    // One buffer does for both directions, because each chunk is written out before the next one
    // is read.
    std::vector<unsigned char> buffer(16 * 1024);
    while (true) {
        pollfd fds[3] = {{client, POLLIN, 0}, {broker, POLLIN, 0}, {Wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[2].revents & POLLIN) return;
        // Hang-ups and errors also lead to the recv, whose result of 0 or less then ends the
        // connection.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !WriteAll(broker, buffer.data(), size_t(n))) return;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(broker, buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            fromBroker += n;
            if (Tls) {
                // The division drops the unfinished minute: after 59 seconds 262144 bytes are
                // allowed, after two and a half minutes 262144 + 2 * 4096 = 270336. The count
                // covers the whole connection and does not start again each minute.
                const qint64 allowed =
                    kTlsHandshakeBytes + connected.elapsed() / 60000 * kTlsBytesPerMinute;
                if (fromBroker > allowed) {
                    Fail(QStringLiteral("the broker sent more than %1 bytes, far more than a "
                                        "publisher needs; the connection was ended")
                             .arg(allowed));
                    return;
                }
            } else if (!guard.Take(buffer.data(), n)) {
                // Announced() is -1 for a malformed length; otherwise it is the full size of the
                // packet that was refused.
                Fail(guard.Announced() < 0
                         ? QStringLiteral("the broker sent a malformed packet; the connection was "
                                          "ended")
                         : QStringLiteral("the broker sent a packet of %1 bytes, and a publisher "
                                          "takes at most %2; the connection was ended")
                               .arg(guard.Announced())
                               .arg(kMaxIncomingPacketBytes));
                return;
            }
            // Comes after both checks, so a chunk that breaks a limit is not passed on to the
            // client.
            if (!WriteAll(client, buffer.data(), size_t(n))) return;
        }
    }
}

TBrokerRelay::TBrokerRelay(bool tls, std::function<void(const QString&)> notice)
    : m_shared(std::make_shared<TShared>()) {
    m_shared->Tls = tls;
    m_shared->Notice = std::move(notice);
}

TBrokerRelay::~TBrokerRelay() {
    {
        // Ending is set before the wake byte is written, so the thread finds the flag set when
        // that byte wakes it. The block gives up the lock before the write.
        std::lock_guard lock(m_shared->Lock);
        m_shared->Ending = true;
        m_shared->Notice = nullptr;
    }
    // The thread ends at its next wait and closes what it holds; a name lookup under way ends
    // first, on its own.
    if (m_shared->Wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t woken = ::write(m_shared->Wake[1], &byte, 1);
    }
}

bool TBrokerRelay::Start(QString& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    // The port stays 0, which lets the system pick a free one; getsockname reads it back into
    // `address` for m_port.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_shared->Wake, O_CLOEXEC) != 0) {
        error = QStringLiteral("the relay to the broker cannot listen: ") + ErrnoText(errno);
        m_shared->ListenFd = fd; // closed with the rest
        return false;
    }
    m_shared->ListenFd = fd;
    m_port = ntohs(address.sin_port);
    // The thread holds its own reference to the shared state and not `this`, so the relay can be
    // destroyed without waiting for it.
    std::thread([shared = m_shared] { shared->Serve(); }).detach();
    return true;
}

QString TBrokerRelay::LastFailure() const {
    std::lock_guard lock(m_shared->Lock);
    return m_shared->LastFailure;
}

#else // _WIN32: not relayed yet; the library's own connection is used.

struct TBrokerRelay::TShared {
    QString LastFailure;
};
TBrokerRelay::TBrokerRelay(bool, std::function<void(const QString&)>)
    : m_shared(std::make_shared<TShared>()) {}
TBrokerRelay::~TBrokerRelay() = default;
// Succeeds without listening, so Port() stays 0, and TMqttPublisher sets its proxy only for a port
// above 0.
bool TBrokerRelay::Start(QString&) {
    return true;
}
QString TBrokerRelay::LastFailure() const {
    return {};
}

#endif

} // namespace pollara
