#pragma once
// What the traffic monitor sees of the two lines: every frame a worker sends or takes, handed
// over through a bounded ring. The workers only publish while a monitor is attached (one
// relaxed atomic load otherwise), never wait for the monitor, and never let the ring grow:
// when it is full the oldest frame makes room and is counted as dropped.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pollara {

enum class TrafficLine : uint8_t { Poll, Message };
enum class TrafficDirection : uint8_t { Sent, Received };

struct TTrafficFrame {
    qint64 TimeMs = 0; // wall clock, milliseconds since the epoch
    TrafficLine Line = TrafficLine::Poll;
    TrafficDirection Direction = TrafficDirection::Sent;
    QString Address; // the display's address as sent
    QByteArray Bytes;
    double AnswerMs = -1; // for an answer: time since its query was written; else < 0
    QString Note;         // what became of a query that got no whole answer
};

class TTrafficRing {
  public:
    static constexpr size_t kDefaultCapacity = 8192;

    explicit TTrafficRing(size_t capacity = kDefaultCapacity);

    size_t Capacity() const { return m_slots.size(); }

    // Workers test this before they build a frame: with no monitor attached nothing is built.
    bool Attached() const { return m_attached.load(std::memory_order_relaxed) > 0; }
    void Attach();
    // The last monitor to leave empties the ring, so the next one starts from now.
    void Detach();

    // Adds a frame; the oldest one goes (and is counted) when the ring is full.
    void Push(TTrafficFrame frame);
    // Builds and pushes a frame stamped now, only while a monitor is attached.
    void Publish(TrafficLine line, TrafficDirection direction, const QString& address,
                 const QByteArray& bytes, double answerMs = -1, const QString& note = {}) {
        if (Attached()) Push(MakeFrame(line, direction, address, bytes, answerMs, note));
    }
    static TTrafficFrame MakeFrame(TrafficLine line, TrafficDirection direction,
                                   const QString& address, const QByteArray& bytes,
                                   double answerMs = -1, const QString& note = {});
    // Moves every waiting frame, oldest first, to the end of `out`; returns how many frames
    // were dropped since the last call.
    uint64_t TakeAll(std::vector<TTrafficFrame>& out);
    // Frames dropped since the ring was made.
    uint64_t DroppedTotal() const;

  private:
    mutable std::mutex m_lock; // held for one move of a frame, or one drain
    std::vector<TTrafficFrame> m_slots;
    size_t m_head = 0; // oldest frame
    size_t m_count = 0;
    uint64_t m_droppedTotal = 0;
    uint64_t m_droppedSinceTake = 0;
    std::atomic<int> m_attached{0};
};

} // namespace pollara
