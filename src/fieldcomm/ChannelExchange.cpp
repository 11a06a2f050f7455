/*
 * Runs one request and answer over a Channel: Write clears old bytes and queues the request, Drain
 * waits for it to leave, and Collect peeks until the caller's test accepts the answer, which stays
 * waiting.
 */
#include "fieldcomm/ChannelExchange.h"

#include <QElapsedTimer>

namespace pollara {

bool TChannelExchange::Write(const QByteArray& bytes, QString& error) {
    m_channel.DiscardInput();
    m_channel.DiscardOutput();
    return m_channel.Write(bytes, error);
}

TChannelExchange::Outcome TChannelExchange::Drain(int timeoutMs, QString& error) {
    if (m_channel.WaitForOutputDrained(timeoutMs)) return Outcome::Done;
    // Asked before the link state, so a stop is reported as such even if the link is also gone.
    if (m_channel.Interrupted()) return Outcome::Interrupted;
    if (m_channel.IsBroken() || !m_channel.IsOpen()) {
        error = m_channel.ErrorString();
        return Outcome::Failed;
    }
    return Outcome::TimedOut;
}

TChannelExchange::Outcome TChannelExchange::Collect(int lookAhead, const AnswerComplete& complete,
                                                    int timeoutMs, QByteArray& seen,
                                                    QString& error) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        seen = m_channel.PeekInput(lookAhead);
        // Tested before link, interrupt and time-out, so an answer that arrived whole still counts
        // when one of those strikes.
        if (complete(seen)) return Outcome::Done;
        if (!m_channel.IsOpen() || m_channel.IsBroken()) {
            error = m_channel.ErrorString();
            return Outcome::Failed;
        }
        if (m_channel.Interrupted()) return Outcome::Interrupted;
        const qint64 leftMs = timeoutMs - clock.elapsed();
        if (leftMs <= 0) return Outcome::TimedOut;
        m_channel.WaitForInput(int(leftMs));
    }
}

void TChannelExchange::DiscardAll() {
    m_channel.DiscardInput();
    m_channel.DiscardOutput();
}

} // namespace pollara
