/*
 * Moves bytes between a caller and a display over a serial port or a TCP socket, hiding which of
 * the two is in use. Channel creates a device object in Open, hands it the interrupt flag and
 * keeps it only if it opened; Close destroys it. Received bytes pass from the device through Pull
 * into m_input, where PeekInput copies them and TakeInput removes them. Written bytes go straight
 * to the device, whose own buffer WaitForOutputDrained watches. The waits for input and for
 * draining run in short turns, so that a raised flag is noticed between them.
 */
#include "fieldcomm/Channel.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netdb.h>
#endif

namespace pollara {

namespace {

// How long a TCP connection may take to be accepted before opening fails.
constexpr int kConnectTimeoutMs = 3000;
// Grace for an orderly TCP close; once it has passed the socket is aborted and bytes still unsent
// are lost.
constexpr int kDisconnectTimeoutMs = 1000;

const QString kInterruptedOpen = QStringLiteral("Opening the communication port was interrupted.");

class SerialBackend : public ChannelBackend {
  public:
    explicit SerialBackend(const ChannelSettings& settings)
        : m_path(SerialDevicePath(settings)), m_baud(settings.BaudRate) {}

    bool Open(QString& error) override {
        m_port.setPortName(m_path);
        if (!m_port.open(QIODevice::ReadWrite)) {
            error = m_port.errorString();
            return false;
        }
        // The chain stops at the first setting the port refuses, so the error string read below
        // belongs to that setting.
        const bool configured =
            m_port.setBaudRate(m_baud) && m_port.setDataBits(QSerialPort::Data8) &&
            m_port.setParity(QSerialPort::NoParity) && m_port.setStopBits(QSerialPort::OneStop) &&
            m_port.setFlowControl(QSerialPort::NoFlowControl);
        if (!configured) {
            // Read before close(), which resets the port's error string.
            error = m_port.errorString();
            m_port.close();
            return false;
        }
        return true;
    }
    void Close() override { m_port.close(); }
    QByteArray ReadAvailable() override {
        if (!m_port.isOpen()) return {};
        m_port.waitForReadyRead(0); // moves what the driver holds into the port's buffer
        return m_port.readAll();
    }
    bool WaitForReadyRead(int timeoutMs) override {
        return m_port.isOpen() && m_port.waitForReadyRead(timeoutMs);
    }
    // True means the port took all the bytes into its buffer, not that they have left; a partial
    // write counts as a failure.
    bool Write(const QByteArray& bytes) override {
        return m_port.isOpen() && m_port.write(bytes) == bytes.size();
    }
    qint64 BytesToWrite() override { return m_port.bytesToWrite(); }
    bool WaitForBytesWritten(int timeoutMs) override {
        return m_port.isOpen() && m_port.waitForBytesWritten(timeoutMs);
    }
    void DiscardDeviceInput() override {
        if (m_port.isOpen()) m_port.clear(QSerialPort::Input);
    }
    void DiscardDeviceOutput() override {
        if (m_port.isOpen()) m_port.clear(QSerialPort::Output);
    }
    // A wait that runs out leaves TimeoutError in the port. That falls to the default branch, so a
    // silent display on an open port does not count as a broken link.
    bool IsBroken() const override {
        switch (m_port.error()) {
        case QSerialPort::DeviceNotFoundError:
        case QSerialPort::PermissionError:
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::NotOpenError:
            return true;
        default:
            return !m_port.isOpen();
        }
    }
    QString ErrorString() const override { return m_port.errorString(); }

  private:
    QString m_path;
    int m_baud;
    QSerialPort m_port;
};

class TcpBackend : public ChannelBackend {
  public:
    explicit TcpBackend(const ChannelSettings& settings)
        : m_host(settings.HostAddress.trimmed()), m_port(settings.HostPort) {}

    // Host and port are checked before the socket is touched, so a bad setting fails at once with
    // its own message. The port text is resolved again at each Open.
    bool Open(QString& error) override {
        quint16 port = 0;
        if (m_host.isEmpty()) {
            error = QStringLiteral("No host address is configured.");
            return false;
        }
        if (!ResolveTcpPort(m_port, port)) {
            error = QStringLiteral("Invalid host port: \"") + m_port + u'"';
            return false;
        }
        m_socket.connectToHost(m_host, port);
        if (!WaitForConnection(error)) {
            // Gives up a half-made connection; `error` already holds the reason.
            m_socket.abort();
            return false;
        }
        // Each query is one small write answered at once: do not hold it back.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    void Close() override {
        if (m_socket.state() == QAbstractSocket::UnconnectedState) return;
        m_socket.disconnectFromHost();
        QElapsedTimer clock;
        clock.start();
        // disconnectFromHost only starts the close while bytes are pending, so this waits for it
        // in turns of 20 ms, for about 1000 ms in all. An interrupt ends the loop early and leaves
        // the rest to abort().
        while (m_socket.state() != QAbstractSocket::UnconnectedState &&
               clock.elapsed() < kDisconnectTimeoutMs && !InterruptRequested())
            m_socket.waitForDisconnected(kInterruptCheckMs);
        if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.abort();
    }
    QByteArray ReadAvailable() override {
        // Only a live connection is asked for more, but readAll runs regardless: bytes buffered
        // before the peer closed can still be handed out.
        if (m_socket.state() == QAbstractSocket::ConnectedState) m_socket.waitForReadyRead(0);
        return m_socket.readAll();
    }
    bool WaitForReadyRead(int timeoutMs) override { return m_socket.waitForReadyRead(timeoutMs); }
    bool Write(const QByteArray& bytes) override {
        return m_socket.state() == QAbstractSocket::ConnectedState &&
               m_socket.write(bytes) == bytes.size();
    }
    qint64 BytesToWrite() override { return m_socket.bytesToWrite(); }
    bool WaitForBytesWritten(int timeoutMs) override {
        return m_socket.waitForBytesWritten(timeoutMs);
    }
    void DiscardDeviceInput() override { m_socket.readAll(); }
    // Bytes given to a socket cannot be taken back; they are sent.
    void DiscardDeviceOutput() override {}
    bool IsBroken() const override { return m_socket.state() != QAbstractSocket::ConnectedState; }
    QString ErrorString() const override { return m_socket.errorString(); }

  private:
    // Waits for the connection in short turns of the thread's event loop, so that an
    // interrupt ends the wait; the socket's blocking wait would drop the attempt at its first
    // time-out. A thread without an event loop (no application object) waits blocking.
    bool WaitForConnection(QString& error) {
        if (!QThread::currentThread()->eventDispatcher()) {
            if (m_socket.waitForConnected(kConnectTimeoutMs)) return true;
            error = m_socket.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const QAbstractSocket::SocketState state = m_socket.state();
            if (state == QAbstractSocket::ConnectedState) return true;
            if (state == QAbstractSocket::UnconnectedState) {
                error = m_socket.errorString();
                return false;
            }
            if (InterruptRequested()) {
                error = kInterruptedOpen;
                return false;
            }
            // The last turn shrinks to what is left: after 2990 ms, 10 ms remain and the timer
            // below runs for 10 instead of 20.
            const qint64 left = kConnectTimeoutMs - clock.elapsed();
            if (left <= 0) {
                error = QStringLiteral("Socket operation timed out");
                return false;
            }
            QEventLoop loop;
            QTimer turn;
            turn.setSingleShot(true);
            QObject::connect(&turn, &QTimer::timeout, &loop, &QEventLoop::quit);
            // A state change ends the turn early, so an accepted or refused connection is seen
            // without sitting out the timer. A step such as lookup to connecting just goes round
            // the loop again.
            QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
            turn.start(int(std::min<qint64>(left, kInterruptCheckMs)));
            loop.exec();
        }
    }

    QString m_host;
    QString m_port;
    QTcpSocket m_socket;
};

const QString kNotOpen = QStringLiteral("The communication port is not open.");

} // namespace

bool ResolveTcpPort(const QString& text, quint16& port) {
    bool numeric = false;
    const uint value = text.trimmed().toUInt(&numeric);
    if (numeric) {
        // Callers may use `port` only when the result is true: "70000" is cut to 4464 here, yet
        // the range check on the full value returns false. A number out of range is not tried as a
        // service name.
        port = quint16(value);
        return value > 0 && value <= 0xFFFF;
    }
    static std::mutex lookupLock; // the services lookup returns a shared buffer
    std::lock_guard lock(lookupLock);
    const QByteArray name = text.trimmed().toLatin1();
    const servent* entry = name.isEmpty() ? nullptr : getservbyname(name.constData(), "tcp");
    if (!entry) return false;
    // The entry holds the port in network byte order: telnet's 23 reads as 5888 on a little-endian
    // machine until ntohs swaps it. The lock must last until this read, since `entry` points into
    // the shared buffer.
    port = ntohs(quint16(entry->s_port));
    return port != 0;
}

QString SerialDevicePath(const ChannelSettings& settings) {
    if (!settings.SerialDevice.trimmed().isEmpty()) return settings.SerialDevice.trimmed();
#ifdef _WIN32
    return QStringLiteral("COM") + QString::number(settings.ComPort);
#else
    return QStringLiteral("/dev/ttyS") + QString::number(settings.ComPort - 1);
#endif
}

std::unique_ptr<ChannelBackend> MakeDeviceBackend(const ChannelSettings& settings) {
    // The COM port number alone decides: with 0 the channel uses TCP even when SerialDevice is
    // filled in.
    if (settings.UsesTcp()) return std::make_unique<TcpBackend>(settings);
    return std::make_unique<SerialBackend>(settings);
}

Channel::Channel(ChannelSettings settings, ChannelBackendFactory factory)
    : m_settings(std::move(settings)), m_factory(std::move(factory)) {}

Channel::~Channel() {
    Close();
}

// Reads the current settings, so after SetSettings on an open channel it describes the next
// connection, not the present one.
QString Channel::Description() const {
    if (m_settings.UsesTcp())
        return QStringLiteral("TCP ") + m_settings.HostAddress + u':' + m_settings.HostPort;
    return QStringLiteral("COM") + QString::number(m_settings.ComPort) + QStringLiteral(" (") +
           SerialDevicePath(m_settings) + QStringLiteral(") at ") +
           QString::number(m_settings.BaudRate) + QStringLiteral(" baud");
}

bool Channel::Open(QString& error) {
    // New settings are not applied here; the channel must be closed first for them to count.
    if (m_backend) return true;
    if (Interrupted()) {
        error = kInterruptedOpen;
        return false;
    }
    std::unique_ptr<ChannelBackend> backend =
        m_factory ? m_factory(m_settings) : MakeDeviceBackend(m_settings);
    if (!backend) {
        error = QStringLiteral("No device for this channel.");
        return false;
    }
    // Must come before Open, whose connection wait already polls the flag. The pointer stays valid
    // because the destructor closes the channel, and so destroys the backend, before the members
    // go.
    backend->SetInterruptFlag(&m_interrupted);
    // A backend that fails to open dies with this local pointer, so m_backend stays null and Open
    // can be tried again.
    if (!backend->Open(error)) return false;
    m_backend = std::move(backend);
    m_input.clear();
    m_open = true;
    return true;
}

void Channel::Close() {
    if (!m_backend) return;
    m_backend->Close();
    m_backend.reset();
    m_input.clear();
    // Only now is the device free for others (a serial port also drops its lock file on close).
    m_open = false;
}

// A closed channel is not reported as broken, so callers that need a working link check IsOpen as
// well.
bool Channel::IsBroken() const {
    return m_backend && m_backend->IsBroken();
}

QString Channel::ErrorString() const {
    return m_backend ? m_backend->ErrorString() : kNotOpen;
}

// Stale bytes can sit in m_input, in the device's buffers, or arrive while those are cleared; the
// last read fetches such latecomers and throws them away.
void Channel::DiscardInput() {
    m_input.clear();
    if (!m_backend) return;
    m_backend->DiscardDeviceInput();
    m_backend->ReadAvailable();
}

void Channel::DiscardOutput() {
    if (m_backend) m_backend->DiscardDeviceOutput();
}

bool Channel::Write(const QByteArray& bytes, QString& error) {
    if (!m_backend) {
        error = kNotOpen;
        return false;
    }
    if (!m_backend->Write(bytes)) {
        error = m_backend->ErrorString();
        return false;
    }
    return true;
}

// The result tells only whether new bytes came in this call; m_input may hold older ones when it
// is false.
bool Channel::Pull() {
    if (!m_backend) return false;
    const QByteArray received = m_backend->ReadAvailable();
    m_input += received;
    return !received.isEmpty();
}

int Channel::InputCount() {
    Pull();
    return int(m_input.size());
}

QByteArray Channel::PeekInput(int maxCount) {
    Pull();
    return m_input.left(maxCount);
}

QByteArray Channel::TakeInput(int count) {
    Pull();
    // Asking for more than is waiting is fine: a count of 10 with 4 bytes waiting returns and
    // removes those 4.
    const QByteArray taken = m_input.left(count);
    m_input.remove(0, taken.size());
    return taken;
}

bool Channel::OutputEmpty() {
    // A closed channel counts as empty here, whereas WaitForOutputDrained returns false for it.
    return !m_backend || m_backend->BytesToWrite() == 0;
}

// Both waits block in turns of at most kInterruptCheckMs, so that an interrupt is seen soon.
bool Channel::WaitForInput(int timeoutMs) {
    if (!m_backend) return false;
    // Bytes already in m_input do not end the wait: with 3 bytes of an answer held, only a fourth
    // does.
    if (Pull()) return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int left = timeoutMs - int(clock.elapsed());
        // The final Pull still catches bytes that came in during the last turn.
        if (left <= 0 || Interrupted()) return Pull();
        // A device may report readiness for bytes it then keeps (a partial read); wait again.
        if (m_backend->WaitForReadyRead(std::min(left, kInterruptCheckMs))) {
            if (Pull()) return true;
        } else if (m_backend->IsBroken()) {
            return Pull();
        }
    }
}

bool Channel::WaitForOutputDrained(int timeoutMs) {
    if (!m_backend) return false;
    QElapsedTimer clock;
    clock.start();
    while (m_backend->BytesToWrite() > 0) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || Interrupted() || m_backend->IsBroken()) return false;
        // The result is not needed, as the loop asks BytesToWrite again. With a time-out of 50 ms
        // the turns are at most 20, 20 and 10 ms.
        m_backend->WaitForBytesWritten(std::min(left, kInterruptCheckMs));
    }
    return true;
}

} // namespace pollara
