#pragma once
// How each display's link is doing, per line: queries sent, answers taken, and how the others
// failed, with the answer times. The poll thread and the message send thread record every
// exchange here; the windows and pollara-cli read copies. Nothing here is saved: the counts
// start from zero at every program start and at every reset.
#include "linklog/TrafficRing.h"
#include "model/DateTime.h"

#include <QString>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace pollara {

// How one exchange ended.
enum class LinkOutcome : uint8_t {
    Answered,       // a poll query got a good answer; a message frame left the line
    TimedOut,       // no whole answer in time, or the frame did not leave the output buffer
    ChecksumFailed, // the answer's checksum did not match
    BadStatus,      // the answer's status was not 0 or 4
    OtherFailure,   // the channel failed, or the answer had no colon
};

// One display's counts, as read.
struct TLinkCounters {
    TrafficLine Line = TrafficLine::Poll;
    QString Address;
    uint64_t QueriesSent = 0;  // poll queries, or message frames
    uint64_t AnswersTaken = 0; // good answers, or frames that left the line
    uint64_t TimeOuts = 0;
    uint64_t ChecksumFailures = 0;
    uint64_t BadStatusAnswers = 0;
    uint64_t OtherFailures = 0;
    QString LastFailureText;
    TDateTime LastFailureTime = 0; // 0: none yet
    double LastAnswerMs = 0;       // answer times of the answers taken; 0 before the first
    double MeanAnswerMs = 0;
    double MaxAnswerMs = 0;

    uint64_t Failures() const {
        return TimeOuts + ChecksumFailures + BadStatusAnswers + OtherFailures;
    }
};

// "1.5 ms": answer times as the views show them.
QString AnswerMsText(double ms);
// A few lines for a display's tool tip: counts, answer times and the last failure (its
// control bytes named as the traffic monitor names them).
QString LinkSummaryText(const TLinkCounters& counters);

// One line's totals: the bytes it sent and took (frames and the answers taken), and how often
// its channel was opened again after the connection was lost.
struct TLineTotals {
    uint64_t BytesSent = 0;
    uint64_t BytesReceived = 0;
    uint64_t Reconnects = 0;
};

class TLinkStatistics {
  public:
    // Records one exchange of the display at `address` on `line`. `answerMs` is the time from
    // the query's write to its answer (or the frame's send); `failure` the error line's reason.
    void Record(TrafficLine line, const QString& address, LinkOutcome outcome, double answerMs,
                const QString& failure = {});

    // Every display seen so far, by line and address.
    std::vector<TLinkCounters> Snapshot() const;
    std::optional<TLinkCounters> Find(TrafficLine line, const QString& address) const;
    // Starts every count again from zero.
    void Reset();

    void CountBytes(TrafficLine line, uint64_t sent, uint64_t received);
    void CountReconnect(TrafficLine line);
    TLineTotals Totals(TrafficLine line) const;

  private:
    struct Entry {
        mutable std::mutex Lock; // held for a few field updates or one copy
        TLinkCounters Counters;
        double AnswerMsSum = 0;
    };
    using Key = std::pair<TrafficLine, QString>;
    Entry& EntryFor(TrafficLine line, const QString& address);

    // Guards the map's shape only; entries are never removed, so a found entry stays valid.
    mutable std::shared_mutex m_mapLock;
    std::map<Key, std::unique_ptr<Entry>> m_entries;
    // By line (Poll, Message).
    std::array<std::atomic<uint64_t>, 2> m_bytesSent{};
    std::array<std::atomic<uint64_t>, 2> m_bytesReceived{};
    std::array<std::atomic<uint64_t>, 2> m_reconnects{};
};

// The statistics and the traffic ring of one program run, shared by both workers.
struct TLinkInsight {
    TLinkStatistics Statistics;
    TTrafficRing Traffic;
};

} // namespace pollara
