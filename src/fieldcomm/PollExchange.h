#pragma once
// One poll query and its answer on an open channel, on the calling thread: the checksum is
// added, both buffers are emptied, the frame is written and drained, the answer is collected in
// the 30-character receive window and decoded into its value. The data poll thread runs one
// per query; pollara-cli, the benchmarks and the fuzz target run it without a thread.
//
// Every step and failure becomes a line of the data poll thread's logs through the two sinks
// (an empty sink drops its lines; leave the transaction sink empty when transaction logging is
// off). After a failure both buffers are emptied, so that a late answer is not taken for the
// answer to the next query.
#include "fieldcomm/ChannelExchange.h"
#include "linklog/LinkStatistics.h"

#include <chrono>
#include <functional>

namespace pollara {

class TPollExchange {
  public:
    enum class Result {
        Answered,    // the value was taken
        Failed,      // logged; the value is empty
        Interrupted, // the channel was interrupted; nothing logged, the value is empty
    };

    explicit TPollExchange(Channel& channel) : m_exchange(channel) {}

    // 10 ms ticks to wait for an answer.
    int ResponseTimeoutTicks = 100;
    std::function<void(const QString& text)> TransactionLine;
    std::function<void(const QString& text)> ErrorLine;
    // Where each query's outcome is counted and its frames are published (none: nowhere).
    TLinkInsight* Insight = nullptr;

    // Sends the query (without checksum) and collects the answer's value.
    Result Poll(const QByteArray& query, QByteArray& value);
    Result Send(const QByteArray& query);
    Result Receive(QByteArray& value);

  private:
    void Transaction(const QString& text);
    void Error(const QString& text);
    // Counts the query's outcome and publishes what came back for it.
    void Observe(LinkOutcome outcome, const QByteArray& received, const QString& failure);

    // The query being asked, for the statistics and the monitor.
    QString m_address;
    std::chrono::steady_clock::time_point m_sentAt;

    TChannelExchange m_exchange;
};

} // namespace pollara
