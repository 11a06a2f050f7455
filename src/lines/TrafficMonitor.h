#pragma once
// The reading side of the traffic ring, shared by the "Traffic Monitor" window and
// pollara-cli monitor: while it exists the workers publish their frames; Follow moves them into
// a bounded history (the oldest go first), from which the lines are shown, filtered and saved.
#include "linklog/TrafficRing.h"
#include "linklog/TrafficText.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace pollara {

class TTrafficMonitor {
  public:
    static constexpr size_t kDefaultHistory = 20000;

    explicit TTrafficMonitor(TTrafficRing& ring, size_t historyLimit = kDefaultHistory);
    ~TTrafficMonitor();
    TTrafficMonitor(const TTrafficMonitor&) = delete;
    TTrafficMonitor& operator=(const TTrafficMonitor&) = delete;

    // Takes what the ring holds; returns how many frames came (the last ones of History).
    size_t Follow();
    // Takes what the ring holds without keeping it (for a reader that prints as it goes).
    std::vector<TTrafficFrame> TakeFrames();
    const std::deque<TTrafficFrame>& History() const { return m_history; }
    // Frames the ring dropped while this monitor was behind (the history only ever keeps the
    // newest frames; those it lets go were shown).
    uint64_t Dropped() const { return m_dropped; }
    void Clear();

    // The lines of the history that pass the filter, oldest first.
    QStringList Lines(const TTrafficFilter& filter) const;
    // Writes those lines to a text file (replaced as a whole). False with the reason.
    bool Save(const QString& path, const TTrafficFilter& filter, QString& error) const;

  private:
    TTrafficRing& m_ring;
    size_t m_historyLimit;
    std::deque<TTrafficFrame> m_history;
    uint64_t m_dropped = 0;
};

} // namespace pollara
