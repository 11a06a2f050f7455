/*
 * Gives tests a blocking byte channel to a peer, over a loopback TCP socket or a descriptor handed
 * in, and a helper that turns hex text into bytes. Sending loops until everything is written,
 * while reading gathers bytes against a deadline and notes when the peer has gone. Waiting for a
 * close relies on that note, which a new connection clears. The object owns its descriptor and
 * closes it on reconnect or destruction.
 */
#pragma once
// A plain blocking TCP or terminal client for talking to the simulator byte by byte.
#include <QByteArray>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class RawClient {
  public:
    RawClient() = default;
    // Takes over the descriptor, which the destructor closes. Marking it as no socket makes Send
    // use write, because send works on sockets only.
    explicit RawClient(int terminalFd) : m_fd(terminalFd), m_socket(false) {}
    ~RawClient() { Close(); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects to 127.0.0.1:port; false when the connection is refused.
    bool Connect(quint16 port) {
        Close();
        m_socket = true;
        m_closedByPeer = false;
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        return true;
    }

    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    bool Send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const char* data = bytes.constData() + sent;
            const size_t size = size_t(bytes.size() - sent);
            // MSG_NOSIGNAL turns a broken connection into an error result; without it SIGPIPE
            // would end the test program.
            const ssize_t count =
                m_socket ? ::send(m_fd, data, size, MSG_NOSIGNAL) : ::write(m_fd, data, size);
            if (count <= 0) return false;
            sent += count;
        }
        return true;
    }

    // Reads until `count` bytes arrived, the peer closed or the time ran out.
    QByteArray Read(qsizetype count, int timeoutMs = 5000) {
        QByteArray bytes;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (bytes.size() < count) {
            // The time left is worked out again each round, so bytes trickling in cannot stretch
            // the timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) <= 0) break;
            char buffer[512];
            const ssize_t got =
                ::read(m_fd, buffer,
                       size_t(std::min<qsizetype>(qsizetype(sizeof buffer), count - bytes.size())));
            // End of stream and a read error both count as closed by the peer.
            if (got <= 0) {
                m_closedByPeer = true;
                break;
            }
            bytes.append(buffer, got);
        }
        return bytes;
    }

    // True when the peer closed the connection within the time.
    bool WaitClosed(int timeoutMs = 5000) {
        // Bytes that still arrive are read and dropped.
        while (!m_closedByPeer) {
            if (Read(1, timeoutMs).isEmpty() && !m_closedByPeer) return false;
        }
        return true;
    }

    int Fd() const { return m_fd; }

  private:
    int m_fd = -1;
    bool m_closedByPeer = false;
    bool m_socket = true;
};

// Bytes written as hexadecimal pairs, "01 54 30" -> "\x01T0".
inline QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
