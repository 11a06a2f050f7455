/*
 * Registers with the ring for the monitor's whole lifetime, then drains it on request, either into
 * a bounded history or straight to the caller. Both drains take the same frames, so a frame
 * returned by TakeFrames never reaches the history that Lines and Save read.
 */
#include "lines/TrafficMonitor.h"

#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace pollara {

TTrafficMonitor::TTrafficMonitor(TTrafficRing& ring, size_t historyLimit)
    : m_ring(ring), m_historyLimit(std::max<size_t>(historyLimit, 1)) {
    m_ring.Attach();
}

TTrafficMonitor::~TTrafficMonitor() {
    m_ring.Detach();
}

size_t TTrafficMonitor::Follow() {
    std::vector<TTrafficFrame> frames;
    m_dropped += m_ring.TakeAll(frames);
    for (TTrafficFrame& frame : frames)
        m_history.push_back(std::move(frame));
    while (m_history.size() > m_historyLimit)
        m_history.pop_front();
    // Frames trimmed at once are not counted: with a limit of 3 and 5 new frames the result is 3,
    // so the caller can index that many from the history's end.
    return std::min(frames.size(), m_history.size());
}

std::vector<TTrafficFrame> TTrafficMonitor::TakeFrames() {
    std::vector<TTrafficFrame> frames;
    m_dropped += m_ring.TakeAll(frames);
    return frames;
}

void TTrafficMonitor::Clear() {
    // Waiting frames are drained and discarded too, or the next Follow would bring them back.
    std::vector<TTrafficFrame> stale;
    m_ring.TakeAll(stale);
    m_history.clear();
    m_dropped = 0;
}

QStringList TTrafficMonitor::Lines(const TTrafficFilter& filter) const {
    QStringList lines;
    for (const TTrafficFrame& frame : m_history)
        if (filter.Passes(frame)) lines.append(FormatTrafficLine(frame));
    return lines;
}

bool TTrafficMonitor::Save(const QString& path, const TTrafficFilter& filter,
                           QString& error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error = file.errorString();
        return false;
    }
    // Write errors need no check here: QSaveFile remembers them and commit then fails, leaving the
    // old file in place.
    for (const QString& line : Lines(filter))
        file.write(line.toUtf8() + '\n');
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace pollara
