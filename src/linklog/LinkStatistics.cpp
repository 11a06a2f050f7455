/*
 * Keeps per-display exchange counts and per-line byte and reconnect totals that several threads
 * update while others read copies. Record finds or creates the display's entry under the map lock,
 * then updates it under that entry's own lock, so exchanges of different displays seldom wait for
 * each other. The line totals are atomics outside both locks. Where both locks are held, the map
 * lock is taken first.
 */
#include "linklog/LinkStatistics.h"

#include "linklog/TrafficText.h"

#include <algorithm>

namespace pollara {

QString AnswerMsText(double ms) {
    return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
}

QString LinkSummaryText(const TLinkCounters& counters) {
    QString text = QStringLiteral("Queries sent: %1, answers taken: %2\n"
                                  "Time-outs: %3, checksum failures: %4, bad status: %5, other: %6")
                       .arg(counters.QueriesSent)
                       .arg(counters.AnswersTaken)
                       .arg(counters.TimeOuts)
                       .arg(counters.ChecksumFailures)
                       .arg(counters.BadStatusAnswers)
                       .arg(counters.OtherFailures);
    // Before the first answer the times are still their initial zeros, so the line is left out.
    if (counters.AnswersTaken > 0)
        text += QStringLiteral("\nAnswer time: last %1, mean %2, max %3")
                    .arg(AnswerMsText(counters.LastAnswerMs), AnswerMsText(counters.MeanAnswerMs),
                         AnswerMsText(counters.MaxAnswerMs));
    if (counters.LastFailureTime > 0)
        text += QStringLiteral("\nLast failure at ") +
                FromDateTime(counters.LastFailureTime).toString(QStringLiteral("HH:mm:ss")) +
                QStringLiteral(": ") + TrafficPrintable(counters.LastFailureText.toLatin1());
    return text;
}

// Looks the key up under a shared lock first, so the usual case of a known display does not block
// other readers. Only a new display needs the exclusive lock.
TLinkStatistics::Entry& TLinkStatistics::EntryFor(TrafficLine line, const QString& address) {
    const Key key{line, address};
    {
        std::shared_lock lock(m_mapLock);
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) return *found->second;
    }
    std::unique_lock lock(m_mapLock);
    // The key is searched again because another thread may have added it between the two locks.
    // operator[] leaves a null pointer for a new key, which is what marks the entry as still to be
    // made.
    auto& entry = m_entries[key];
    if (!entry) {
        entry = std::make_unique<Entry>();
        entry->Counters.Line = line;
        entry->Counters.Address = address;
    }
    return *entry;
}

void TLinkStatistics::Record(TrafficLine line, const QString& address, LinkOutcome outcome,
                             double answerMs, const QString& failure) {
    Entry& entry = EntryFor(line, address);
    // The clock is read before the entry is locked, and only for failures; the 0 of an answered
    // exchange is never stored.
    const TDateTime now = outcome == LinkOutcome::Answered ? 0 : NowDateTime();
    std::lock_guard lock(entry.Lock);
    TLinkCounters& counters = entry.Counters;
    ++counters.QueriesSent;
    switch (outcome) {
    case LinkOutcome::Answered:
        ++counters.AnswersTaken;
        entry.AnswerMsSum += answerMs;
        counters.LastAnswerMs = answerMs;
        // The mean comes from the running sum: answers of 2.0 and 4.0 ms give 6.0 / 2 = 3.0 ms.
        // Failures enter neither sum nor divisor.
        counters.MeanAnswerMs = entry.AnswerMsSum / double(counters.AnswersTaken);
        counters.MaxAnswerMs = std::max(counters.MaxAnswerMs, answerMs);
        // Returning here keeps the last failure's text and time, so a later success does not erase
        // them.
        return;
    case LinkOutcome::TimedOut:
        ++counters.TimeOuts;
        break;
    case LinkOutcome::ChecksumFailed:
        ++counters.ChecksumFailures;
        break;
    case LinkOutcome::BadStatus:
        ++counters.BadStatusAnswers;
        break;
    case LinkOutcome::OtherFailure:
        ++counters.OtherFailures;
        break;
    }
    // Swapped, so the old text is released by inline code (see DataPollThread.cpp).
    QString text = failure;
    counters.LastFailureText.swap(text);
    counters.LastFailureTime = now;
}

std::vector<TLinkCounters> TLinkStatistics::Snapshot() const {
    std::vector<TLinkCounters> rows;
    std::shared_lock mapLock(m_mapLock);
    rows.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries) {
        // Each row is consistent in itself, but the rows are copied one after another, so an
        // exchange recorded meanwhile may show in a later row only.
        std::lock_guard lock(entry->Lock);
        rows.push_back(entry->Counters);
    }
    return rows;
}

std::optional<TLinkCounters> TLinkStatistics::Find(TrafficLine line, const QString& address) const {
    std::shared_lock mapLock(m_mapLock);
    const auto found = m_entries.find(Key{line, address});
    if (found == m_entries.end()) return std::nullopt;
    std::lock_guard lock(found->second->Lock);
    return found->second->Counters;
}

void TLinkStatistics::Reset() {
    // A shared lock is enough because the entries stay in the map and only their contents change.
    // A reference that Record already holds therefore remains usable.
    std::shared_lock mapLock(m_mapLock);
    for (const auto& [key, entry] : m_entries) {
        std::lock_guard lock(entry->Lock);
        TLinkCounters cleared;
        // Line and address are restored from the key, since EntryFor sets them only when it
        // creates an entry.
        cleared.Line = key.first;
        cleared.Address = key.second;
        entry->Counters = std::move(cleared);
        entry->AnswerMsSum = 0;
    }
    for (auto* counts : {&m_bytesSent, &m_bytesReceived, &m_reconnects})
        for (std::atomic<uint64_t>& count : *counts)
            count = 0;
}

void TLinkStatistics::CountBytes(TrafficLine line, uint64_t sent, uint64_t received) {
    // Relaxed order suffices: each total is a separate count and no other data is published
    // through it.
    m_bytesSent[size_t(line)].fetch_add(sent, std::memory_order_relaxed);
    m_bytesReceived[size_t(line)].fetch_add(received, std::memory_order_relaxed);
}

void TLinkStatistics::CountReconnect(TrafficLine line) {
    m_reconnects[size_t(line)].fetch_add(1, std::memory_order_relaxed);
}

TLineTotals TLinkStatistics::Totals(TrafficLine line) const {
    const size_t i = size_t(line);
    return {m_bytesSent[i].load(std::memory_order_relaxed),
            m_bytesReceived[i].load(std::memory_order_relaxed),
            m_reconnects[i].load(std::memory_order_relaxed)};
}

} // namespace pollara
