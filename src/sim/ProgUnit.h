#pragma once
// The device side of the programming link: a unit's memory and system values, answering
// the host's open, query, close and data frames ('O', 'Q', 'C', 'D', 'd') with 'A', 'R', 'E',
// 'N', 'W', 'U' and 'S' frames, with the faults a unit in the field shows.
//
// Frames: SOH type ... ETX and a CRC-16 (polynomial 1021h, MSB first, start 0) of the line
// bytes from the type through ETX, high byte first. A byte below 20h travels as DLE and the
// byte or 40h; in the data of a 'd' frame the escaping is inverted (40h..5Fh as DLE and the
// byte, bytes below 20h as the single byte or 40h).
#include "sim/SimConfig.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace pollara::sim {

quint16 ProgCrc(const QByteArray& bytes);

// Cuts programming frames out of the line: a frame ends two (unescaped) bytes after its first
// bare ETX; nothing inside a frame is a bare SOH.
class ProgFrameSplitter {
  public:
    static constexpr int MaxFrameBytes = 700;
    // Frame types a host sends; a SOH followed by one of them starts a programming frame.
    static bool StartsFrame(char type);

    void Start(); // a SOH and a frame type were seen
    bool Active() const { return m_active; }
    // True when the byte completed the frame (then in `frame`); a frame that grows too long
    // is dropped.
    bool Push(char byte, QByteArray& frame);

  private:
    QByteArray m_frame;
    bool m_active = false;
    bool m_afterEtx = false;
    bool m_escape = false;
    int m_checksumLeft = 0;
};

// One decoded host frame.
struct ProgFrame {
    char Type = 0;
    quint8 Station = 0;  // 'O', 'Q'
    quint8 Address = 0;  // 'O', 'Q'
    quint8 Sequence = 0; // 'D', 'd'
    QByteArray Data;     // 'D', 'd', unescaped
};

// False with a reason when the frame is cut, its checksum fails or its layout is wrong.
bool ParseProgFrame(const QByteArray& bytes, ProgFrame& frame, QString& reason);

// Frames a unit sends.
QByteArray ProgShortFrame(char type, const QByteArray& body);
QByteArray ProgDataFrame(quint8 sequence, const QByteArray& data, bool wrongDataCrc = false);

class ProgUnit {
  public:
    static constexpr int BlockSize = 0x400;
    static constexpr quint16 SystemAddress = 0x1000;
    static constexpr quint16 UserSetupAddress = 0x2000;

    // `firmware` is "major.minor.release".
    ProgUnit(quint8 address, const QString& firmware);

    // The answer to one frame (empty: nothing is sent). `log` gets a line when something
    // worth telling happened (a write, a finish, a fault).
    QByteArray Answer(const ProgFrame& frame, QString& log);

    QByteArray System() const { return Memory.mid(SystemAddress, SystemLength); }
    QByteArray UserSetup() const { return Memory.mid(UserSetupAddress, UserSetupLength); }

    quint8 Address = 0;
    QString Firmware;
    QByteArray Memory; // 64 KiB address space; the two blocks live inside it
    quint16 SystemLength = BlockSize;
    quint16 UserSetupLength = BlockSize;
    ProgFault Fault = ProgFault::None;
    int FaultCount = 1; // k of Nak and Wait, for every request; of ShortRead in all
    int FinishWrites = 0;
    std::vector<std::pair<quint16, int>> Reads;  // address and count of every memory read
    std::vector<std::pair<quint16, int>> Writes; // address and count of every memory write

  private:
    QByteArray Serve(quint8 sequence, const QByteArray& request, QString& log);
    QByteArray SystemWord(quint8 sequence, quint8 code);

    bool m_inSession = false;
    quint8 m_expected = 0x80;  // sequence byte of the next new request
    quint8 m_lastSequence = 0; // of the last request served
    QByteArray m_lastAnswer;   // repeated on a query
    QByteArray m_heldAnswer;   // the real answer while 'W' is being sent
    int m_waitsLeft = 0;
    int m_naksLeft = 0;
    quint8 m_faultSequence = 0; // the request the fault counters belong to
    int m_shortReadsLeft = -1;  // of the ShortRead fault; -1 until the fault is seen
};

} // namespace pollara::sim
