#pragma once
// The short device commands on the acquisition line: reset a display, trigger one of its
// inputs, write its user-defined value. Each is one poll-protocol frame (SOH "T" address ...
// CR and the poll checksum) answered by one ACK byte.
//
// Everything here blocks on the channel (waits for the output to leave, for the answer to
// arrive) and is meant for a worker thread or a command-line program, never for the thread
// that paints the windows.
#include "fieldcomm/Channel.h"

#include <QByteArray>
#include <QString>

namespace pollara {

constexpr char kAck = 0x06;

// The frames without their checksum.
QByteArray BuildResetFrame(const QString& address);
QByteArray BuildTriggerFrame(const QString& address, int input);
QByteArray BuildUserValueFrame(const QString& address, int subDisplay, const QString& value);
// The frame followed by its two checksum characters.
QByteArray WithPollChecksum(const QByteArray& frame);

// How long the steps of a command may take.
struct TCommandTiming {
    int OpenSettleMs = 500;               // after the command channel opened
    int ReleaseSettleMs = 100;            // after the poll thread let go of the line
    int PauseTimeoutMs = 500 + 101 * 100; // for the poll thread to close its channel
    int DrainTimeoutMs = 101 * 100;       // for the frame to leave
    int AcknowledgeTimeoutMs = 101 * 100; // for the answer's first byte
};

namespace commandtext {
inline const QString SendTimeout = QStringLiteral("Time out waiting for reset packet to be sent.");
inline const QString AckTimeout =
    QStringLiteral("Timeout trying to get response: response never received.  InBuffCount: ");
inline const QString AckUnexpected = QStringLiteral("Response came back with unexpected value : ");
} // namespace commandtext

// Sends the frame (its checksum is added here) on an open channel: both buffers are emptied
// first, then the frame is written and its leaving awaited. False with the reason in `error`.
bool SendCommand(Channel& channel, const QByteArray& frame, QString& error,
                 const TCommandTiming& timing = {});

// Takes the answer's first byte: ACK is success, anything else or nothing within the time
// is a failure with its reason in `error` (both buffers are then emptied).
bool AwaitAcknowledge(Channel& channel, QString& error, const TCommandTiming& timing = {});

// The command channel: its own channel object on the acquisition settings, opened for one
// command (or one run of resets) and closed on every way out.
class TCommandChannel {
  public:
    TCommandChannel(const ChannelSettings& settings, ChannelBackendFactory factory,
                    const TCommandTiming& timing);
    ~TCommandChannel(); // closes

    // Opens and lets the line settle. False with the reason ("cannot open TCP ...: ...").
    bool Open(QString& error);
    // Empties both buffers and closes; harmless when closed.
    void Close();
    bool IsOpen() const { return m_channel.IsOpen(); }

    // One command: send it and await its ACK. `sent` tells whether the failure came after the
    // frame had left (so the display may have acted on it).
    bool Run(const QByteArray& frame, QString& error, bool& sent);

    Channel& Port() { return m_channel; }

  private:
    Channel m_channel;
    TCommandTiming m_timing;
};

} // namespace pollara
