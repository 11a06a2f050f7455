#pragma once
// The compact form of a display's polls: a block holds the polls of one display identity
// (type, address, name, value names) over a short span, each poll a few bytes:
//  - a flags varint: bit 0 the status changed, bit 1 the detail changed, bit 2 the slot (the
//    display's place in its pass) changed; then the time as the change of the step between
//    polls (zigzag varint; the first poll's step from the block's start is 0);
//  - the changed status, detail (word ids) and slot (varints);
//  - per value, one varint: 0 the same text as the poll before, (zigzag(n - last) << 2) | 1
//    an integer written plainly ("-12", "0", "1234": it reads back to the same text) that
//    moved from the last integer at that place, (word id << 2) | 2 any other text.
// The words (statuses, details, other texts) are kept once in the history's dictionary.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pollara {

// One poll as a block keeps it: texts as word ids, except plainly written integers.
struct TBlockPoll {
    qint64 TimeMs = 0;
    int64_t Slot = 0;
    int64_t Status = 0; // word ids
    int64_t Detail = 0;
    struct Value {
        bool IsInteger = false;
        int64_t Integer = 0; // when IsInteger
        int64_t Word = 0;    // otherwise
    };
    std::vector<Value> Values;
};

// Whether `text` is an integer written plainly, and which.
std::optional<int64_t> PlainInteger(const QString& text);

class TBlockWriter {
  public:
    explicit TBlockWriter(qint64 startMs = 0) : m_lastTime(startMs) {}
    void Append(const TBlockPoll& poll);
    const QByteArray& Data() const { return m_data; }
    int Polls() const { return m_polls; }

  private:
    QByteArray m_data;
    int m_polls = 0;
    qint64 m_lastTime;
    qint64 m_lastStep = 0;
    int64_t m_status = -1;
    int64_t m_detail = -1;
    int64_t m_slot = 0;
    std::vector<TBlockPoll::Value> m_last;
};

// Reads a block of `values` values a poll that starts at `startMs`; none when the bytes are
// not a block this writer wrote (truncated, too long a varint, a value of no kind).
std::optional<std::vector<TBlockPoll>> DecodeBlock(const QByteArray& data, qint64 startMs,
                                                   int values);
// The same, handing each poll to `visit` as it is decoded, without keeping them; false when
// the block cannot be read (the polls handed on before are then to be dropped).
bool ForEachBlockPoll(const QByteArray& data, qint64 startMs, int values,
                      const std::function<void(const TBlockPoll&)>& visit);

} // namespace pollara
