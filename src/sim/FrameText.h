#pragma once
// Bytes and checksum shared by the frames of the poll line and the message display line.
#include <QByteArray>
#include <QString>
#include <vector>

namespace pollara::sim {

inline constexpr char Soh = 0x01;
inline constexpr char Ack = 0x06;
inline constexpr char Cr = 0x0D;
inline constexpr char Nak = 0x15;
inline constexpr char Esc = 0x1B;

// The two upper-case hexadecimal digits that close a frame on the poll line: the value that
// makes the bytes of the text plus itself add up to a multiple of 0x100.
quint8 FrameChecksumValue(const QByteArray& text);
QByteArray FrameChecksum(const QByteArray& text);
QByteArray HexByte(quint8 value, bool upperCase = true);

// What a splitter cut out of a byte stream: a whole frame, or bytes that belong to none.
struct FramePiece {
    bool Complete = false;
    QByteArray Bytes;
};

// Readable form of raw bytes for the log: control characters by name, at most maxBytes shown.
QString ReadableBytes(const QByteArray& bytes, int maxBytes = 80);

} // namespace pollara::sim
