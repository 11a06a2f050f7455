/*
 * Packs the polls of one display into a run of bytes and unpacks them again, storing what changed
 * since the poll before. TBlockWriter::Append and ForEachBlockPoll mirror each other: both carry
 * the same running state (time, step, status, detail, slot, last values) and must update it in the
 * same order, so a change to one needs the same change in the other. Neither the start time nor
 * the number of values is in the bytes; the reader must be handed both.
 */
#include "history/HistoryBlock.h"

namespace pollara {

namespace {

// Small changes either way give small numbers and so short varints: 0, -1, 1, -2 become 0, 1, 2,
// 3. The right shift spreads the sign over all 64 bits, which flips the bits of a negative.
uint64_t Zigzag(int64_t value) {
    return (uint64_t(value) << 1) ^ uint64_t(value >> 63);
}
int64_t Unzigzag(uint64_t value) {
    return int64_t(value >> 1) ^ -int64_t(value & 1);
}

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02.
void PutVarint(QByteArray& out, uint64_t value) {
    while (value >= 0x80) {
        out.append(char(uint8_t(value) | 0x80));
        value >>= 7;
    }
    out.append(char(uint8_t(value)));
}

class Reader {
  public:
    explicit Reader(const QByteArray& data) : m_data(data) {}
    bool AtEnd() const { return m_at >= m_data.size(); }
    // None when the bytes end inside a number or a tenth byte still says that more follow.
    std::optional<uint64_t> Varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at >= m_data.size()) return std::nullopt;
            const auto byte = uint8_t(m_data[m_at++]);
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }

  private:
    const QByteArray& m_data;
    qsizetype m_at = 0;
};

constexpr uint64_t kStatusChanged = 1;
constexpr uint64_t kDetailChanged = 2;
constexpr uint64_t kSlotChanged = 4;

} // namespace

std::optional<int64_t> PlainInteger(const QString& text) {
    if (text.isEmpty() || text.size() > 19) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Small enough that the change between two of them always fits the encoding.
    constexpr qlonglong kLimit = qlonglong(1) << 59;
    // The number must print back to the same text, so "007", "+5" and "-0" stay words. The limit
    // keeps a difference below 2^60 and its zigzag form below 2^61, which leaves room for the two
    // kind bits.
    if (!ok || value >= kLimit || value <= -kLimit || QString::number(value) != text)
        return std::nullopt;
    return int64_t(value);
}

void TBlockWriter::Append(const TBlockPoll& poll) {
    uint64_t flags = 0;
    if (poll.Status != m_status) flags |= kStatusChanged;
    if (poll.Detail != m_detail) flags |= kDetailChanged;
    if (poll.Slot != m_slot) flags |= kSlotChanged;
    PutVarint(m_data, flags);
    // Polls at an even pace soon cost one byte for the time: 1000, 2000 and 3010 give the steps 0,
    // 1000 and 1010, written as the changes 0, 1000 and 10. The unsigned arithmetic wraps where
    // signed overflow would be undefined.
    const qint64 step = m_polls == 0 ? 0 : qint64(uint64_t(poll.TimeMs) - uint64_t(m_lastTime));
    if (m_polls == 0) m_lastTime = poll.TimeMs;
    PutVarint(m_data, Zigzag(m_polls == 0 ? 0 : int64_t(uint64_t(step) - uint64_t(m_lastStep))));
    if (flags & kStatusChanged) PutVarint(m_data, uint64_t(poll.Status));
    if (flags & kDetailChanged) PutVarint(m_data, uint64_t(poll.Detail));
    if (flags & kSlotChanged) PutVarint(m_data, uint64_t(poll.Slot));
    m_last.resize(std::max(m_last.size(), poll.Values.size()));
    for (size_t i = 0; i < poll.Values.size(); ++i) {
        const TBlockPoll::Value& value = poll.Values[i];
        TBlockPoll::Value& last = m_last[i];
        const bool same =
            value.IsInteger == last.IsInteger &&
            (value.IsInteger ? value.Integer == last.Integer : value.Word == last.Word);
        // The first poll writes each value in full, since a reader has nothing to repeat yet.
        // After a word, an integer is counted from 0; 12 followed by 15 gives zigzag(3) = 6 and
        // the code 6 * 4 + 1 = 25.
        if (same && m_polls > 0)
            PutVarint(m_data, 0);
        else if (value.IsInteger)
            PutVarint(m_data, (Zigzag(int64_t(uint64_t(value.Integer) -
                                              uint64_t(last.IsInteger ? last.Integer : 0)))
                               << 2) |
                                  1);
        else
            PutVarint(m_data, (uint64_t(value.Word) << 2) | 2);
        if (value.IsInteger) {
            last.IsInteger = true;
            last.Integer = value.Integer;
        } else {
            last.IsInteger = false;
            last.Word = value.Word;
        }
    }
    m_status = poll.Status;
    m_detail = poll.Detail;
    m_slot = poll.Slot;
    m_lastStep = step;
    m_lastTime = poll.TimeMs;
    ++m_polls;
}

std::optional<std::vector<TBlockPoll>> DecodeBlock(const QByteArray& data, qint64 startMs,
                                                   int values) {
    std::vector<TBlockPoll> polls;
    if (!ForEachBlockPoll(data, startMs, values,
                          [&polls](const TBlockPoll& poll) { polls.push_back(poll); }))
        return std::nullopt;
    return polls;
}

bool ForEachBlockPoll(const QByteArray& data, qint64 startMs, int values,
                      const std::function<void(const TBlockPoll&)>& visit) {
    if (values < 0 || values > 4096) return false;
    bool first = true;
    Reader in(data);
    TBlockPoll current;
    current.Status = -1;
    current.Detail = -1;
    current.TimeMs = startMs;
    current.Values.resize(size_t(values));
    std::vector<bool> known(size_t(values), false);
    qint64 step = 0;
    while (!in.AtEnd()) {
        const auto flags = in.Varint();
        const auto change = in.Varint();
        if (!flags || !change || *flags > 7) return false;
        if (!first) {
            step = qint64(uint64_t(step) + uint64_t(Unzigzag(*change)));
            current.TimeMs = qint64(uint64_t(current.TimeMs) + uint64_t(step));
        } else if (*change != 0) {
            return false;
        }
        for (const auto& [bit, field] :
             {std::pair{kStatusChanged, &current.Status},
              std::pair{kDetailChanged, &current.Detail}, std::pair{kSlotChanged, &current.Slot}}) {
            if (!(*flags & bit)) continue;
            const auto id = in.Varint();
            if (!id || *id > uint64_t(INT64_MAX)) return false;
            *field = int64_t(*id);
        }
        // Both start at -1, so a first poll without its status or detail is refused. The slot may
        // be left out, as both sides start it at 0.
        if (current.Status < 0 || current.Detail < 0) return false;
        for (size_t i = 0; i < size_t(values); ++i) {
            const auto code = in.Varint();
            if (!code) return false;
            TBlockPoll::Value& value = current.Values[i];
            switch (*code & 3) {
            case 0:
                if (*code != 0 || !known[i]) return false;
                break;
            case 1:
                value.Integer = int64_t(uint64_t(value.IsInteger ? value.Integer : 0) +
                                        uint64_t(Unzigzag(*code >> 2)));
                value.IsInteger = true;
                break;
            case 2:
                value.Word = int64_t(*code >> 2);
                value.IsInteger = false;
                break;
            default:
                return false;
            }
            known[i] = true;
        }
        // `current` is reused for the next poll, so a visitor that keeps a poll must copy it, as
        // DecodeBlock does.
        visit(current);
        first = false;
    }
    return true;
}

} // namespace pollara
