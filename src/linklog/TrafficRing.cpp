/*
 * Passes frames from the publishing threads to a reader through a fixed set of slots, with one
 * mutex guarding slots, positions and drop counts. The waiting frames start at m_head and run for
 * m_count slots, wrapping at the end.
 */
#include "linklog/TrafficRing.h"

#include <QDateTime>

#include <algorithm>

namespace pollara {

// At least one slot, since the positions are taken modulo the slot count.
TTrafficRing::TTrafficRing(size_t capacity) : m_slots(std::max<size_t>(capacity, 1)) {}

TTrafficFrame TTrafficRing::MakeFrame(TrafficLine line, TrafficDirection direction,
                                      const QString& address, const QByteArray& bytes,
                                      double answerMs, const QString& note) {
    return {QDateTime::currentMSecsSinceEpoch(), line, direction, address, bytes, answerMs, note};
}

void TTrafficRing::Attach() {
    m_attached.fetch_add(1);
}

void TTrafficRing::Detach() {
    // fetch_sub returns the value before the subtraction, so 1 means this was the last monitor.
    if (m_attached.fetch_sub(1) != 1) return;
    std::vector<TTrafficFrame> stale;
    TakeAll(stale); // released outside the lock
}

void TTrafficRing::Push(TTrafficFrame frame) {
    // Declared before the lock's scope so that the displaced frame's strings are freed after the
    // mutex is released.
    TTrafficFrame old;
    {
        std::lock_guard lock(m_lock);
        if (m_count == m_slots.size()) {
            old = std::move(m_slots[m_head]);
            m_slots[m_head] = std::move(frame);
            m_head = (m_head + 1) % m_slots.size();
            ++m_droppedTotal;
            ++m_droppedSinceTake;
            return;
        }
        m_slots[(m_head + m_count) % m_slots.size()] = std::move(frame);
        ++m_count;
    }
}

uint64_t TTrafficRing::TakeAll(std::vector<TTrafficFrame>& out) {
    std::lock_guard lock(m_lock);
    out.reserve(out.size() + m_count);
    // With 4 slots, head 3 and count 2, this takes slot 3 and then slot 0.
    for (size_t i = 0; i < m_count; ++i)
        out.push_back(std::move(m_slots[(m_head + i) % m_slots.size()]));
    m_head = 0;
    m_count = 0;
    const uint64_t dropped = m_droppedSinceTake;
    m_droppedSinceTake = 0;
    return dropped;
}

uint64_t TTrafficRing::DroppedTotal() const {
    std::lock_guard lock(m_lock);
    return m_droppedTotal;
}

} // namespace pollara
