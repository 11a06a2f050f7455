#pragma once
// Helpers of the programming link tests: the frames a unit sends, built here with a checksum
// of the tests' own (bit by bit), so that long answers need not be written out byte by byte;
// and a scripted unit on a memory peer that records the type of every frame it is sent.
#include "fieldcomm/MemoryChannel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

namespace pollara::test {

// "01 54 30" -> the bytes 0x01 0x54 0x30.
inline QByteArray Hex(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

inline QString Spaced(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// CRC-16, polynomial 1021h, MSB first, start 0: bit by bit, independent of the table.
inline quint16 BitwiseCrc(const QByteArray& bytes) {
    quint16 value = 0;
    for (const char c : bytes) {
        value ^= quint16(quint8(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? quint16((value << 1) ^ 0x1021) : quint16(value << 1);
    }
    return value;
}

inline QByteArray Escaped(quint8 b) {
    return b < 0x20 ? QByteArray{"\x10"} + char(b | 0x40) : QByteArray(1, char(b));
}

inline QByteArray WithCrc(const QByteArray& covered) {
    const quint16 crc = BitwiseCrc(covered);
    return covered + Escaped(quint8(crc >> 8)) + Escaped(quint8(crc & 0xFF));
}

// A short answer: SOH, type, the body bytes (escaped), ETX, checksum.
inline QByteArray UnitFrame(char type, const QByteArray& body = {}) {
    QByteArray covered(1, type);
    for (const char c : body)
        covered += Escaped(quint8(c));
    covered += '\x03';
    return QByteArray(1, '\x01') + WithCrc(covered);
}

// An 'R' answer with its sequence byte and data.
inline QByteArray DataFrame(quint8 sequence, const QByteArray& data) {
    QByteArray header("R");
    header += Escaped(sequence);
    header += '\x17';
    QByteArray body;
    for (const char c : data)
        body += Escaped(quint8(c));
    body += '\x03';
    return QByteArray(1, '\x01') + WithCrc(header) + '\x02' + WithCrc(body);
}

inline QByteArray Ack(quint8 sequence) {
    return UnitFrame('A', QByteArray(1, char(sequence)));
}
inline QByteArray Wait(quint8 sequence) {
    return UnitFrame('W', QByteArray(1, char(sequence)));
}

// A unit scripted by a function of each frame it is sent; every frame's type letter is kept.
class ScriptedUnit {
  public:
    using Script = std::function<QByteArray(const QByteArray& frame)>;

    explicit ScriptedUnit(Script script = {})
        : Peer(MemoryPeer::Create()), m_script(std::move(script)) {
        Peer->SetResponder([this](const QByteArray& frame) {
            Script script;
            {
                std::lock_guard lock(m_lock);
                if (frame.size() > 1) m_types += frame[1];
                script = m_script;
            }
            return script ? script(frame) : QByteArray();
        });
    }
    ~ScriptedUnit() { Peer->SetResponder({}); }

    void SetScript(Script script) {
        std::lock_guard lock(m_lock);
        m_script = std::move(script);
    }
    // The type letters of the frames sent so far ("OQQQQQC"), then forgets them.
    QString TakeTypes() {
        std::lock_guard lock(m_lock);
        return QString::fromLatin1(std::exchange(m_types, {}));
    }

    std::shared_ptr<MemoryPeer> Peer;

  private:
    std::mutex m_lock;
    Script m_script;
    QByteArray m_types;
};

// The sequence byte of a data frame the host sent (never escaped: it is 80h or more).
inline quint8 FrameSequence(const QByteArray& frame) {
    return frame.size() > 2 ? quint8(frame[2]) : 0;
}
inline char FrameType(const QByteArray& frame) {
    return frame.size() > 1 ? frame[1] : 0;
}

} // namespace pollara::test
