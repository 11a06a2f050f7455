#pragma once
// One channel to the field displays: a serial port (8 data bits, no parity, 1 stop bit at the
// configured baud), or a raw TCP client connection when the configured COM port is 0.
//
// The device underneath is made when the channel opens and destroyed when it closes, both on
// the thread that calls Open and Close: Qt devices belong to the thread that created them, so
// the thread that opens a channel is the one that uses and closes it. IsOpen may be asked from
// any thread, and so may Interrupt: it makes every wait of the channel (answers, draining,
// connecting, closing) give up within a few milliseconds, so that a worker told to stop does
// not sit out a silent display's time-out.
#include "fieldcomm/ChannelSettings.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace pollara {

// What a channel needs from the device underneath.
class ChannelBackend {
  public:
    virtual ~ChannelBackend() = default;
    virtual bool Open(QString& error) = 0;
    virtual void Close() = 0;
    // Everything received so far that has not been handed out yet; never blocks.
    virtual QByteArray ReadAvailable() = 0;
    // Blocks until new bytes arrive (true), the time-out passes or the link breaks (false).
    virtual bool WaitForReadyRead(int timeoutMs) = 0;
    virtual bool Write(const QByteArray& bytes) = 0;
    // Bytes handed to Write that the device has not taken yet.
    virtual qint64 BytesToWrite() = 0;
    virtual bool WaitForBytesWritten(int timeoutMs) = 0;
    virtual void DiscardDeviceInput() = 0;
    virtual void DiscardDeviceOutput() = 0;
    // The peer closed the connection or the adapter went away: only closing and opening
    // again can bring the channel back.
    virtual bool IsBroken() const = 0;
    virtual QString ErrorString() const = 0;

    // Set by the channel before Open: a backend whose Open or Close waits (a TCP connection
    // being made or taken down) gives up when it is raised.
    void SetInterruptFlag(const std::atomic<bool>* flag) { m_interrupt = flag; }

  protected:
    bool InterruptRequested() const { return m_interrupt && m_interrupt->load(); }

  private:
    const std::atomic<bool>* m_interrupt = nullptr;
};

// The longest stretch any wait of a channel blocks before it looks for an interrupt again.
constexpr int kInterruptCheckMs = 20;

using ChannelBackendFactory =
    std::function<std::unique_ptr<ChannelBackend>(const ChannelSettings& settings)>;

// Serial device of the settings: SerialDevice when given, else COM n ("COMn" on Windows,
// "/dev/ttyS(n-1)" elsewhere).
QString SerialDevicePath(const ChannelSettings& settings);

// The TCP port of a host port setting: a number from 1 to 65535, or a service name ("telnet")
// looked up in the system's services list. False when it is neither.
bool ResolveTcpPort(const QString& text, quint16& port);

// The real device of the settings: a serial port, or TCP when the COM port is 0.
std::unique_ptr<ChannelBackend> MakeDeviceBackend(const ChannelSettings& settings);

class Channel {
  public:
    // Without a factory the channel opens the real device of its settings.
    explicit Channel(ChannelSettings settings = {}, ChannelBackendFactory factory = {});
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const ChannelSettings& Settings() const { return m_settings; }
    // Takes effect at the next Open.
    void SetSettings(const ChannelSettings& settings) { m_settings = settings; }
    // "TCP 10.0.0.5:4001" or "COM1 (/dev/ttyS0) at 9600 baud", for messages.
    QString Description() const;

    // Opening an open channel does nothing and succeeds.
    bool Open(QString& error);
    void Close();
    bool IsOpen() const { return m_open.load(); }
    // Open, but the peer or the adapter is gone (see ChannelBackend::IsBroken).
    bool IsBroken() const;
    QString ErrorString() const;

    void DiscardInput();
    void DiscardOutput();
    bool Write(const QByteArray& bytes, QString& error);
    // Bytes waiting to be read.
    int InputCount();
    // Up to maxCount waiting bytes, left waiting.
    QByteArray PeekInput(int maxCount);
    // Removes up to count waiting bytes and returns them.
    QByteArray TakeInput(int count);
    bool OutputEmpty();
    // Blocks until bytes arrive that were not waiting before (true), or the time-out passes
    // or the link breaks (false).
    bool WaitForInput(int timeoutMs);
    // Blocks until everything written has left (true) or the time-out passes (false).
    bool WaitForOutputDrained(int timeoutMs);

    // From any thread: every wait of the channel, the one in progress and all later ones,
    // gives up at once (an open fails), until ClearInterrupt.
    void Interrupt() { m_interrupted = true; }
    void ClearInterrupt() { m_interrupted = false; }
    bool Interrupted() const { return m_interrupted.load(); }

  private:
    // Moves what the device received into the input buffer; true when something came.
    bool Pull();

    ChannelSettings m_settings;
    ChannelBackendFactory m_factory;
    std::unique_ptr<ChannelBackend> m_backend;
    QByteArray m_input;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_interrupted{false};
};

} // namespace pollara
