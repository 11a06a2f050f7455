#include "fieldcomm/PollExchange.h"

#include "fieldcomm/PollProtocol.h"

#include <exception>

namespace pollara {

namespace {

constexpr int kTickMs = 10;
// 100 checks of the output buffer, 10 ms apart.
constexpr int kOutputDrainMs = 100 * kTickMs;

QString TimeoutMessage(const QByteArray& text) {
    const QString shown = QString::fromLatin1(text);
    switch (ResponseProgressOf(text)) {
    case ResponseProgress::NoCarriageReturn:
        return QStringLiteral("Timeout trying to get response: no carriage return in response: ") + shown;
    case ResponseProgress::ShortChecksum:
        return QStringLiteral("Timeout trying to get response: not enough CRC characters in response: ") + shown;
    default:
        return QStringLiteral("Timeout trying to get response: response never received.");
    }
}

bool WindowComplete(const QByteArray& waiting) {
    return ResponseProgressOf(ResponseWindowText(waiting)) == ResponseProgress::Complete;
}

} // namespace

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
        return sent == Result::Answered ? Receive(value) : sent;
    } catch (const std::exception& failure) {
        Error(QStringLiteral("Data Poll Thread Error sending query string for data: ") +
              QString::fromLocal8Bit(failure.what()));
        value.clear();
        return Result::Failed;
    }
}

TPollExchange::Result TPollExchange::Send(const QByteArray& query) {
    QString error;
    if (m_exchange.Write(query + PollChecksum(query), error)) {
        Transaction(QStringLiteral("Data Poll Thread Query sent."));
        switch (m_exchange.Drain(kOutputDrainMs, error)) {
        case TChannelExchange::Outcome::Done:
            return Result::Answered;
        case TChannelExchange::Outcome::Interrupted:
            m_exchange.DiscardAll();
            return Result::Interrupted;
        case TChannelExchange::Outcome::TimedOut:
            Error(QStringLiteral("Data Poll Thread timeout sending query out through buffer."));
            error.clear();
            break;
        case TChannelExchange::Outcome::Failed:
            break;
        }
    }
    if (!error.isEmpty()) Error(QStringLiteral("Data Poll Thread Error sending query: ") + error);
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
        const QByteArray text = ResponseWindowText(m_exchange.TakeAll());
        Transaction(QStringLiteral("Data Poll Thread Response received: ") + QString::fromLatin1(text));
        if (DecodeResponse(text, value, failure)) return Result::Answered;
        break;
    }
    case TChannelExchange::Outcome::Interrupted:
        m_exchange.DiscardAll();
        return Result::Interrupted;
    case TChannelExchange::Outcome::TimedOut:
        failure = TimeoutMessage(ResponseWindowText(seen));
        break;
    case TChannelExchange::Outcome::Failed:
        break;
    }
    Error(QStringLiteral("Data Poll Thread Error receiving response from current address: ") + failure);
    m_exchange.DiscardAll();
    value.clear();
    return Result::Failed;
}

} // namespace pollara
