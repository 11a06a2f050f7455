/*
 * Plays the unit's end of the programming link. ProgFrameSplitter finds where a frame ends,
 * ParseProgFrame checks and unescapes it, and ProgUnit::Answer runs the session and passes each
 * new data request to Serve, which works on Memory. A session starts with 'O'; after that a data
 * request must carry the expected sequence byte, and a repeat of the last one gets the stored
 * answer instead of being served again. Faults act at different stages: some before a request is
 * served, some on its answer.
 */
#include "sim/ProgUnit.h"

#include "sim/FrameText.h"
#include "sim/PollFrames.h"

namespace pollara::sim {

namespace {

constexpr char Stx = 0x02;
constexpr char Etx = 0x03;
constexpr char Dle = 0x10;
constexpr char Etb = 0x17;

// 03h becomes 10h 43h, so a control byte in the content can't be mistaken for a bare ETX or ETB
// that marks the layout.
QByteArray Escape(quint8 b) {
    return b < 0x20 ? QByteArray(1, Dle) + char(b | 0x40) : QByteArray(1, char(b));
}

// The checksum is taken over the escaped line bytes and then escaped itself, so it occupies two to
// four bytes on the line.
QByteArray WithCrc(const QByteArray& covered, bool wrong = false) {
    quint16 crc = ProgCrc(covered);
    if (wrong) crc ^= 0x5A5A;
    return covered + Escape(quint8(crc >> 8)) + Escape(quint8(crc & 0xFF));
}

// Reads one byte of the line at `pos`, joining an escape pair.
bool ReadLogical(const QByteArray& bytes, qsizetype& pos, quint8& byte, bool inverted = false) {
    if (pos >= bytes.size()) return false;
    quint8 b = quint8(bytes[pos++]);
    if (b == quint8(Dle)) {
        if (pos >= bytes.size()) return false;
        b = quint8(bytes[pos++]);
        // After a DLE, 43h stands for 03h in normal escaping and for 43h itself in inverted
        // escaping.
        byte = inverted ? b : quint8(b & 0x1F);
        return true;
    }
    // In inverted escaping a bare 43h stands for 03h; bytes outside 40h..5Fh stand for themselves.
    byte = (inverted && b >= 0x40 && b <= 0x5F) ? quint8(b & 0x1F) : b;
    return true;
}

bool Unescape(const QByteArray& raw, QByteArray& out, bool inverted = false) {
    out.clear();
    qsizetype pos = 0;
    quint8 b = 0;
    while (pos < raw.size()) {
        // Fails when the text ends in a lone DLE; `out` then holds the bytes decoded so far.
        if (!ReadLogical(raw, pos, b, inverted)) return false;
        out += char(b);
    }
    return true;
}

// The checksum after `pos` must be that of `covered`.
bool CrcFollows(const QByteArray& bytes, qsizetype pos, const QByteArray& covered,
                qsizetype* end = nullptr) {
    quint8 hi = 0;
    quint8 lo = 0;
    // Checksum bytes use normal escaping even in a 'd' frame, whose inverted form applies to the
    // data alone.
    if (!ReadLogical(bytes, pos, hi) || !ReadLogical(bytes, pos, lo)) return false;
    // The end has to be handed back because escaping makes the checksum's length vary.
    if (end) *end = pos;
    return ((quint16(hi) << 8) | lo) == ProgCrc(covered);
}

// Runs from 80h to FFh and wraps to 80h: FFh + 1 is 100h, or 80h gives 180h, cut to 80h. The
// result is never below 20h, so it needs no escaping.
quint8 Next(quint8 sequence) {
    return quint8((sequence + 1) | 0x80);
}

} // namespace

quint16 ProgCrc(const QByteArray& bytes) {
    quint16 value = 0;
    for (const char c : bytes) {
        value ^= quint16(quint8(c) << 8);
        // For the single byte 01h the value starts as 0100h, reaches 8000h after seven shifts, and
        // the eighth gives 1021h.
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? quint16((value << 1) ^ 0x1021) : quint16(value << 1);
    }
    return value;
}

bool ProgFrameSplitter::StartsFrame(char type) {
    return type == 'O' || type == 'Q' || type == 'C' || type == 'D' || type == 'd';
}

// Stores the SOH alone; the type byte must follow through Push, or ParseProgFrame would find
// another byte at index 1.
void ProgFrameSplitter::Start() {
    m_frame = QByteArray(1, Soh);
    m_active = true;
    m_afterEtx = false;
    m_escape = false;
    m_checksumLeft = 0;
}

bool ProgFrameSplitter::Push(char byte, QByteArray& frame) {
    if (!m_active) return false;
    m_frame += byte;
    // After an overlong frame, bytes are ignored until Start is called again.
    if (m_frame.size() > MaxFrameBytes) {
        m_active = false;
        return false;
    }
    if (!m_afterEtx) {
        // The size already counts this byte, so an ETX is accepted from index 2 on, the same place
        // where ParseProgFrame begins its search.
        if (byte == Etx && m_frame.size() > 2) {
            m_afterEtx = true;
            m_checksumLeft = 2;
        }
        return false;
    }
    // An escape pair counts as one checksum byte: after ETX, 10h 43h 41h ends the frame at 41h,
    // not at 43h.
    if (m_escape) {
        m_escape = false;
    } else if (byte == Dle) {
        m_escape = true;
        return false;
    }
    if (--m_checksumLeft > 0) return false;
    frame = m_frame;
    m_active = false;
    return true;
}

bool ParseProgFrame(const QByteArray& bytes, ProgFrame& frame, QString& reason) {
    frame = ProgFrame{};
    // The shortest frame is a 'C': SOH, type, ETX and two checksum bytes.
    if (bytes.size() < 5 || bytes[0] != Soh || !ProgFrameSplitter::StartsFrame(bytes[1])) {
        reason = QStringLiteral("not a programming frame");
        return false;
    }
    frame.Type = bytes[1];
    const qsizetype etx = bytes.indexOf(Etx, 2);
    if (etx < 0) {
        reason = QStringLiteral("no ETX");
        return false;
    }
    if (frame.Type != 'D' && frame.Type != 'd') {
        QByteArray body;
        // Checked before unescaping, since the checksum covers the bytes as they travelled: type
        // through ETX, which is `etx` bytes from index 1.
        if (!CrcFollows(bytes, etx + 1, bytes.mid(1, etx))) {
            reason = QStringLiteral("checksum");
            return false;
        }
        // 'C' carries nothing, 'O' and 'Q' exactly two bytes once unescaped.
        if (!Unescape(bytes.mid(2, etx - 2), body) || body.size() != (frame.Type == 'C' ? 0 : 2)) {
            reason = QStringLiteral("layout");
            return false;
        }
        if (frame.Type != 'C') {
            frame.Station = quint8(body[0]);
            frame.Address = quint8(body[1]);
        }
        return true;
    }
    // A data frame has two parts with a checksum each: type, sequence and ETB, then STX, data and
    // ETX.
    const qsizetype etb = bytes.indexOf(Etb, 2);
    qsizetype afterHeader = 0;
    QByteArray sequence;
    if (etb < 0 || etb > etx || !Unescape(bytes.mid(2, etb - 2), sequence) ||
        sequence.size() != 1) {
        reason = QStringLiteral("header layout");
        return false;
    }
    if (!CrcFollows(bytes, etb + 1, bytes.mid(1, etb), &afterHeader)) {
        reason = QStringLiteral("header checksum");
        return false;
    }
    if (afterHeader >= etx || bytes[afterHeader] != Stx) {
        reason = QStringLiteral("no STX");
        return false;
    }
    // STX belongs to neither checksum. With STX at index 6 and ETX at 9 this takes bytes 7 to 9.
    const QByteArray covered = bytes.mid(afterHeader + 1, etx - afterHeader);
    if (!CrcFollows(bytes, etx + 1, covered)) {
        reason = QStringLiteral("data checksum");
        return false;
    }
    // The closing ETX was needed for the checksum but isn't data, so it is cut off here.
    if (!Unescape(covered.left(covered.size() - 1), frame.Data, frame.Type == 'd')) {
        reason = QStringLiteral("data escaping");
        return false;
    }
    frame.Sequence = quint8(sequence[0]);
    return true;
}

QByteArray ProgShortFrame(char type, const QByteArray& body) {
    QByteArray covered(1, type);
    for (const char c : body)
        covered += Escape(quint8(c));
    covered += Etx;
    return QByteArray(1, Soh) + WithCrc(covered);
}

// A wrong data checksum leaves the header's intact, so the sequence byte can still be read.
QByteArray ProgDataFrame(quint8 sequence, const QByteArray& data, bool wrongDataCrc) {
    QByteArray header(1, 'R');
    header += Escape(sequence);
    header += Etb;
    QByteArray body;
    for (const char c : data)
        body += Escape(quint8(c));
    body += Etx;
    return QByteArray(1, Soh) + WithCrc(header) + Stx + WithCrc(body, wrongDataCrc);
}

ProgUnit::ProgUnit(quint8 address, const QString& firmware)
    : Address(address), Firmware(firmware), Memory(0x10000, '\0') {
    // Recognisable contents: every byte tells where it lies.
    for (int i = 0; i < BlockSize; ++i) {
        // The system block starts 11h, 14h, 17h and the user setup block 22h, 29h, 30h; the rest
        // of Memory stays zero.
        Memory[SystemAddress + i] = char((i * 3 + 0x11) & 0xFF);
        Memory[UserSetupAddress + i] = char((i * 7 + 0x22) & 0xFF);
    }
}

QByteArray ProgUnit::SystemWord(quint8 sequence, quint8 code) {
    const QStringList version = Firmware.split(u'.');
    // A part that is absent or not a number counts as 0.
    auto part = [&](int i) { return i < version.size() ? version[i].toInt() & 0xFF : 0; };
    int value = 0;
    switch (code) {
    case 3:
        value = part(0);
        break;
    case 4:
        value = part(1);
        break;
    case 6:
        value = part(2);
        break;
    case 30:
        value = SystemAddress;
        break;
    case 53:
        value = SystemLength;
        break;
    case 54:
        value = UserSetupAddress;
        break;
    case 55:
        value = UserSetupLength;
        break;
    default:
        return ProgShortFrame('E', QByteArray(1, '\x02'));
    }
    QByteArray data;
    // High byte first: SystemAddress goes out as 10h 00h.
    data += char(value >> 8);
    data += char(value & 0xFF);
    return ProgDataFrame(sequence, data, Fault == ProgFault::BadDataCrc);
}

// Answer calls this once for each accepted request, so writes and the recorded counts aren't
// doubled by repeats. `log` stays untouched for full reads and system words.
QByteArray ProgUnit::Serve(quint8 sequence, const QByteArray& request, QString& log) {
    const QByteArray ack = ProgShortFrame('A', QByteArray(1, char(sequence)));
    const auto byteAt = [&](int i) { return quint8(request[i]); };
    if (request.size() >= 5 && byteAt(0) == 0x05 && byteAt(1) == 0x80) {
        const quint16 address = quint16((byteAt(2) << 8) | byteAt(3));
        int count = byteAt(4);
        // Recorded with the count asked for, before a fault shortens it.
        Reads.push_back({address, count});
        if (Fault == ProgFault::ShortReadAlways ||
            (Fault == ProgFault::ShortRead && m_shortReadsLeft > 0)) {
            if (Fault == ProgFault::ShortRead) --m_shortReadsLeft;
            // Rounds down: 5 bytes become 2, and 1 becomes none.
            count /= 2;
            log = QStringLiteral("memory read of %1 bytes at %2 answered with %3")
                      .arg(byteAt(4))
                      .arg(address, 4, 16, QLatin1Char('0'))
                      .arg(count);
        }
        QByteArray data;
        // The cast wraps at 64 KiB: 4 bytes from FFFEh end with those at 0000h and 0001h, so the
        // index always lies inside Memory.
        for (int i = 0; i < count; ++i)
            data += Memory[quint16(address + i)];
        return ProgDataFrame(sequence, data, Fault == ProgFault::BadDataCrc);
    }
    if (request.size() >= 5 && byteAt(0) == 0x0C && byteAt(1) == 0x80) {
        // The host sends one byte more than its data (left over in its request buffer).
        const quint16 address = quint16((byteAt(2) << 8) | byteAt(3));
        // Four header bytes and the extra one are taken off: a request of 8 bytes writes the 3 at
        // index 4 to 6, one of 5 writes none.
        const int count = int(request.size()) - 5;
        for (int i = 0; i < count; ++i)
            Memory[quint16(address + i)] = request[4 + i];
        Writes.push_back({address, count});
        log = QStringLiteral("memory write of %1 bytes at %2")
                  .arg(count)
                  .arg(address, 4, 16, QLatin1Char('0'));
        return ack;
    }
    if (request.size() == 2 && byteAt(0) == 0x09 && byteAt(1) == 0x01) {
        ++FinishWrites;
        log = QStringLiteral("write finished");
        return ack;
    }
    if (request.size() == 2 && byteAt(0) == 0x07) return SystemWord(sequence, byteAt(1));
    log = QStringLiteral("unknown request %1").arg(ReadableBytes(request));
    return ProgShortFrame('E', QByteArray(1, '\x01'));
}

QByteArray ProgUnit::Answer(const ProgFrame& frame, QString& log) {
    // Returns before any state changes, so a silent unit neither serves nor counts the frame.
    if (Fault == ProgFault::Silent || (Fault == ProgFault::SilentAfterOpen && frame.Type != 'O'))
        return {};
    // The ShortRead count starts when the fault is set.
    if (Fault != ProgFault::ShortRead)
        m_shortReadsLeft = -1;
    else if (m_shortReadsLeft < 0)
        m_shortReadsLeft = FaultCount;
    const QByteArray unconnected = ProgShortFrame('U', {});
    QByteArray answer;
    switch (frame.Type) {
    case 'O':
        m_inSession = true;
        // The open is acknowledged with 80h, so the first data request must carry 81h.
        m_expected = Next(0x80);
        m_lastSequence = 0;
        m_heldAnswer.clear();
        m_waitsLeft = 0;
        answer = ProgShortFrame('A', QByteArray(1, '\x80'));
        m_lastAnswer = answer;
        break;
    case 'Q':
        if (!m_inSession) {
            answer = unconnected;
        } else if (!m_heldAnswer.isEmpty()) {
            if (Fault == ProgFault::WaitForever || m_waitsLeft > 0) {
                --m_waitsLeft;
                answer = ProgShortFrame('W', QByteArray(1, char(m_lastSequence)));
            } else {
                // The held answer becomes the last answer, so further queries repeat it.
                m_lastAnswer = std::exchange(m_heldAnswer, {});
                answer = m_lastAnswer;
            }
        } else {
            answer = m_lastAnswer;
        }
        break;
    case 'C':
        if (!m_inSession) {
            answer = unconnected;
            break;
        }
        m_inSession = false;
        answer = ProgShortFrame('A', QByteArray(1, char(m_expected)));
        log = QStringLiteral("session closed");
        break;
    default: { // 'D', 'd'
        const quint8 sequence = frame.Sequence;
        if (!m_inSession || Fault == ProgFault::Unconnected) {
            answer = unconnected;
            break;
        }
        // Without this, a host that missed an answer and repeated its write would have it carried
        // out twice.
        if (sequence == m_lastSequence && !m_lastAnswer.isEmpty()) {
            answer = m_lastAnswer; // the same request again: it was served already
            break;
        }
        if (sequence != m_expected) {
            // Tells the host which sequence is expected; nothing is served.
            answer = ProgShortFrame('S', QByteArray(1, char(m_expected)));
            break;
        }
        // The counters are loaded once per sequence, so retries use them up instead of restarting
        // them. With Nak and a count of 2, the first two tries get 'N' and the third is served.
        if (m_faultSequence != sequence) {
            m_faultSequence = sequence;
            m_naksLeft = Fault == ProgFault::Nak ? FaultCount : 0;
            m_waitsLeft = Fault == ProgFault::Wait ? FaultCount : 0;
        }
        if (Fault == ProgFault::Error) {
            answer = ProgShortFrame('E', QByteArray(1, '\x03'));
            break;
        }
        if (m_naksLeft > 0) {
            --m_naksLeft;
            answer = ProgShortFrame('N', QByteArray(1, '\x01'));
            break;
        }
        // The request takes effect now, even when the host first gets 'W': a write is already in
        // Memory while its answer is held.
        const QByteArray real = Serve(sequence, frame.Data, log);
        m_lastSequence = sequence;
        m_expected = Next(sequence);
        if (Fault == ProgFault::WaitForever || m_waitsLeft > 0) {
            // This 'W' is part of the count: with 2, the request and the first query get 'W' and
            // the second query gets the real answer.
            --m_waitsLeft;
            m_heldAnswer = real;
            m_lastAnswer.clear();
            answer = ProgShortFrame('W', QByteArray(1, char(sequence)));
        } else {
            m_lastAnswer = real;
            answer = real;
        }
        break;
    }
    }
    // Added after the answer was stored, so a repeated answer carries the noise once, not twice.
    if (Fault == ProgFault::Noise && !answer.isEmpty()) answer.prepend(NoiseBytes);
    return answer;
}

} // namespace pollara::sim
