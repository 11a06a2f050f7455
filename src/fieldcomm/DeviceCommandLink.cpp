/*
 * Builds the short command frames and carries each through one exchange: empty the buffers, write
 * the frame with its checksum, wait until it has left, then wait for one answer byte.
 * TCommandChannel runs that exchange on a channel of its own, and its Open must have succeeded
 * before Run. The Build functions leave the checksum out because SendCommand appends it; a frame
 * already passed through WithPollChecksum would carry it twice.
 */
#include "fieldcomm/DeviceCommandLink.h"

#include "fieldcomm/PollProtocol.h"
#include "model/Cp1252.h"

#include <QElapsedTimer>
#include <QThread>

namespace pollara {

namespace {
constexpr char kSoh = 0x01;
constexpr char kCr = 0x0D;

QByteArray FrameHead(const QString& address) {
    return QByteArray(1, kSoh) + 'T' + address.toLatin1();
}
} // namespace

QByteArray BuildResetFrame(const QString& address) {
    return FrameHead(address) + ":IR" + kCr;
}

QByteArray BuildTriggerFrame(const QString& address, int input) {
    return FrameHead(address) + ":I" + QByteArray::number(input) + kCr;
}

// Address "01", sub-display 2 and value "7" give SOH, T01;2:D7 and CR.
QByteArray BuildUserValueFrame(const QString& address, int subDisplay, const QString& value) {
    // The displays show Windows-1252 like the message displays.
    return FrameHead(address) + ';' + QByteArray::number(subDisplay) + ":D" + EncodeCp1252(value) +
           kCr;
}

QByteArray WithPollChecksum(const QByteArray& frame) {
    return frame + PollChecksum(frame);
}

bool SendCommand(Channel& channel, const QByteArray& frame, QString& error,
                 const TCommandTiming& timing) {
    error.clear();
    // Old input has to go before the write: a leftover ACK would otherwise pass for the answer to
    // this frame.
    channel.DiscardInput();
    channel.DiscardOutput();
    if (!channel.Write(WithPollChecksum(frame), error)) {
        channel.DiscardInput();
        channel.DiscardOutput();
        return false;
    }
    if (!channel.WaitForOutputDrained(timing.DrainTimeoutMs)) {
        error = commandtext::SendTimeout;
        return false;
    }
    return true;
}

bool AwaitAcknowledge(Channel& channel, QString& error, const TCommandTiming& timing) {
    error.clear();
    QElapsedTimer waited;
    waited.start();
    while (channel.InputCount() == 0) {
        // Worked out anew each round, so a wake-up without input cannot stretch the limit: of
        // 10100 ms with 4000 gone, the next wait gets 6100.
        const qint64 left = timing.AcknowledgeTimeoutMs - waited.elapsed();
        // A link that broke cannot bring the answer any more.
        if (left <= 0 || channel.IsBroken()) break;
        channel.WaitForInput(int(left));
    }
    const int waiting = channel.InputCount();
    if (waiting == 0) {
        error = commandtext::AckTimeout + QString::number(waiting);
    } else {
        // Only this byte is judged; after an ACK, whatever follows it is left for the next
        // SendCommand or Close to discard.
        const QByteArray answer = channel.TakeInput(1);
        if (answer.at(0) == kAck) return true;
        error = commandtext::AckUnexpected + QString(QChar(uchar(answer.at(0))));
    }
    channel.DiscardInput();
    channel.DiscardOutput();
    return false;
}

TCommandChannel::TCommandChannel(const ChannelSettings& settings, ChannelBackendFactory factory,
                                 const TCommandTiming& timing)
    : m_channel(settings, std::move(factory)), m_timing(timing) {}

TCommandChannel::~TCommandChannel() {
    Close();
}

bool TCommandChannel::Open(QString& error) {
    QString reason;
    if (!m_channel.Open(reason)) {
        error = QStringLiteral("cannot open ") + m_channel.Description() + QStringLiteral(": ") +
                reason;
        return false;
    }
    // The displays' line adapters need a moment after the port opens.
    if (m_timing.OpenSettleMs > 0) QThread::msleep(m_timing.OpenSettleMs);
    return true;
}

void TCommandChannel::Close() {
    if (!m_channel.IsOpen()) return;
    m_channel.DiscardInput();
    m_channel.DiscardOutput();
    m_channel.Close();
}

bool TCommandChannel::Run(const QByteArray& frame, QString& error, bool& sent) {
    sent = false;
    if (!SendCommand(m_channel, frame, error, m_timing)) return false;
    // Set before the wait, so a missing or wrong answer returns false with `sent` true, while a
    // failed write or drain leaves it false.
    sent = true;
    return AwaitAcknowledge(m_channel, error, m_timing);
}

} // namespace pollara
