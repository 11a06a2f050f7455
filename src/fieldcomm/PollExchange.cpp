/*
 * Carries one poll query and its answer over the channel exchange and reports each step to the
 * logs, the statistics and the traffic monitor. Poll runs Send and goes on to Receive only when
 * the query has left the output buffer. Send stores the address and the start time that Observe
 * uses for either half, so Receive depends on a Send before it. The protocol functions decide when
 * an answer is complete and what value it holds.
 */
#include "fieldcomm/PollExchange.h"

#include "fieldcomm/PollProtocol.h"

#include <exception>

namespace pollara {

namespace {

constexpr int kTickMs = 10;
// 100 checks of the output buffer, 10 ms apart.
constexpr int kOutputDrainMs = 100 * kTickMs;

// Names what was still lacking: bytes without a CR, a CR with fewer than two characters after it,
// or nothing at all. Bytes that begin with a NUL also count as nothing, because the caller passes
// the text cut at the first NUL.
QString TimeoutMessage(const QByteArray& text) {
    const QString shown = QString::fromLatin1(text);
    switch (ResponseProgressOf(text)) {
    case ResponseProgress::NoCarriageReturn:
        return QStringLiteral("Timeout trying to get response: no carriage return in response: ") +
               shown;
    case ResponseProgress::ShortChecksum:
        return QStringLiteral(
                   "Timeout trying to get response: not enough CRC characters in response: ") +
               shown;
    default:
        return QStringLiteral("Timeout trying to get response: response never received.");
    }
}

// Applies the same cut as Receive does before decoding, so an answer is not called complete on the
// strength of bytes that the decoder would not see.
bool WindowComplete(const QByteArray& waiting) {
    return ResponseProgressOf(ResponseWindowText(waiting)) == ResponseProgress::Complete;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A missing colon has no outcome of its own and is counted with the other failures.
LinkOutcome OutcomeOf(ResponseFault fault) {
    switch (fault) {
    case ResponseFault::Checksum:
        return LinkOutcome::ChecksumFailed;
    case ResponseFault::BadStatus:
        return LinkOutcome::BadStatus;
    default:
        return LinkOutcome::OtherFailure;
    }
}

} // namespace

// The statistics get every outcome passed here, but the traffic frame is built only while a
// monitor is attached. The time runs from m_sentAt and so includes writing and draining the query.
void TPollExchange::Observe(LinkOutcome outcome, const QByteArray& received,
                            const QString& failure) {
    if (!Insight) return;
    const double answerMs = MsSince(m_sentAt);
    Insight->Statistics.Record(TrafficLine::Poll, m_address, outcome, answerMs, failure);
    if (!Insight->Traffic.Attached()) return;
    // An answer time is published only for a whole answer, even one that failed its checks;
    // otherwise -1 stands in its place.
    const bool whole = outcome != LinkOutcome::TimedOut && !received.isEmpty();
    Insight->Traffic.Push(TTrafficRing::MakeFrame(
        TrafficLine::Poll, TrafficDirection::Received, m_address, received, whole ? answerMs : -1,
        outcome == LinkOutcome::TimedOut
            ? (received.isEmpty() ? QStringLiteral("no answer") : QStringLiteral("no whole answer"))
            : QString()));
}

void TPollExchange::Transaction(const QString& text) {
    if (TransactionLine) TransactionLine(text);
}

void TPollExchange::Error(const QString& text) {
    if (ErrorLine) ErrorLine(text);
}

TPollExchange::Result TPollExchange::Poll(const QByteArray& query, QByteArray& value) {
    value.clear();
    try {
        Transaction(QStringLiteral("Data Poll Thread polling for data with query: ") +
                    QString::fromLatin1(query));
        const Result sent = Send(query);
        // From Send, Answered means only that the query went out. Its other results are returned
        // as they are, with the value still empty.
        return sent == Result::Answered ? Receive(value) : sent;
    } catch (const std::exception& failure) {
        Error(QStringLiteral("Data Poll Thread Error sending query string for data: ") +
              QString::fromLocal8Bit(failure.what()));
        // The exception may come after decoding has already filled the value, for instance from a
        // log sink, so it is cleared again.
        value.clear();
        return Result::Failed;
    }
}

TPollExchange::Result TPollExchange::Send(const QByteArray& query) {
    QString error;
    // The checksum covers the whole query, so the query must already end with its CR.
    const QByteArray frame = query + PollChecksum(query);
    m_address = PollQueryAddress(query);
    m_sentAt = std::chrono::steady_clock::now();
    // Published before the write, so the monitor shows the query even if writing fails; the bytes
    // are counted only once the write succeeds.
    if (Insight)
        Insight->Traffic.Publish(TrafficLine::Poll, TrafficDirection::Sent, m_address, frame);
    if (m_exchange.Write(frame, error)) {
        if (Insight) Insight->Statistics.CountBytes(TrafficLine::Poll, uint64_t(frame.size()), 0);
        Transaction(QStringLiteral("Data Poll Thread Query sent."));
        switch (m_exchange.Drain(kOutputDrainMs, error)) {
        case TChannelExchange::Outcome::Done:
            return Result::Answered;
        case TChannelExchange::Outcome::Interrupted:
            m_exchange.DiscardAll();
            return Result::Interrupted;
        case TChannelExchange::Outcome::TimedOut:
            Error(QStringLiteral("Data Poll Thread timeout sending query out through buffer."));
            // The time-out has just been logged, and an empty error marks it from here on: it
            // prevents a second log line and makes Observe record TimedOut. A failed Write or
            // Drain therefore has to supply a text, or it would be counted as a time-out.
            error.clear();
            break;
        case TChannelExchange::Outcome::Failed:
            break;
        }
    }
    if (!error.isEmpty()) Error(QStringLiteral("Data Poll Thread Error sending query: ") + error);
    Observe(error.isEmpty() ? LinkOutcome::TimedOut : LinkOutcome::OtherFailure, {},
            error.isEmpty() ? QStringLiteral("timeout sending query out through buffer.") : error);
    m_exchange.DiscardAll();
    return Result::Failed;
}

TPollExchange::Result TPollExchange::Receive(QByteArray& value) {
    value.clear();
    QString failure;
    QByteArray seen;
    // The display's answer is taken as soon as it is complete; the time-out stays that of
    // ResponseTimeoutTicks ticks of 10 ms.
    switch (m_exchange.Collect(kResponseWindow, WindowComplete, ResponseTimeoutTicks * kTickMs,
                               seen, failure)) {
    case TChannelExchange::Outcome::Done: {
        // Whatever follows the checksum goes with the response.
        const QByteArray taken = m_exchange.TakeAll();
        if (Insight) Insight->Statistics.CountBytes(TrafficLine::Poll, 0, uint64_t(taken.size()));
        const QByteArray text = ResponseWindowText(taken);
        Transaction(QStringLiteral("Data Poll Thread Response received: ") +
                    QString::fromLatin1(text));
        ResponseFault fault = ResponseFault::None;
        if (DecodeResponse(text, value, failure, &fault)) {
            Observe(LinkOutcome::Answered, taken, {});
            return Result::Answered;
        }
        // A complete answer that fails its checks leaves the switch here and shares the error line
        // and clean-up below with time-outs and channel failures.
        Observe(OutcomeOf(fault), taken, failure);
        break;
    }
    // An interruption is no fault of the display, so it is neither logged nor counted.
    case TChannelExchange::Outcome::Interrupted:
        m_exchange.DiscardAll();
        return Result::Interrupted;
    case TChannelExchange::Outcome::TimedOut:
        failure = TimeoutMessage(ResponseWindowText(seen));
        Observe(LinkOutcome::TimedOut, seen, failure);
        break;
    case TChannelExchange::Outcome::Failed:
        Observe(LinkOutcome::OtherFailure, seen, failure);
        break;
    }
    Error(QStringLiteral("Data Poll Thread Error receiving response from current address: ") +
          failure);
    m_exchange.DiscardAll();
    value.clear();
    return Result::Failed;
}

} // namespace pollara
