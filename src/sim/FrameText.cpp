/*
 * Computes the checksum of a frame's text, writes bytes as two hex digits, and makes raw bytes
 * readable with control characters shown by name.
 */
#include "sim/FrameText.h"

namespace pollara::sim {

quint8 FrameChecksumValue(const QByteArray& text) {
    quint8 sum = 0;
    for (char byte : text)
        sum = quint8(sum + quint8(byte));
    // The two's complement of the sum modulo 256, so text and checksum add up to 0. For "AB", 0x41
    // + 0x42 = 0x83 gives 0x7D; a sum of 0 gives 0x100, which the cast cuts to 0.
    return quint8(0x100 - sum);
}

QByteArray HexByte(quint8 value, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    QByteArray text;
    text += digits[value >> 4];
    text += digits[value & 0x0F];
    return text;
}

QByteArray FrameChecksum(const QByteArray& text) {
    return HexByte(FrameChecksumValue(text));
}

QString ReadableBytes(const QByteArray& bytes, int maxBytes) {
    static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QString text;
    // The limit counts input bytes, not characters written: "A", CR, LF, "B" with a limit of 2
    // gives "A<CR>... (4 bytes)".
    const int shown = std::min<int>(bytes.size(), maxBytes);
    for (int i = 0; i < shown; ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative, pass the test below 32 and
        // index before the start of names.
        const quint8 byte = quint8(bytes[i]);
        if (byte < 32)
            text += QStringLiteral("<%1>").arg(QLatin1String(names[byte]));
        else if (byte >= 127)
            text += QStringLiteral("<%1>").arg(QString::fromLatin1(HexByte(byte)));
        else
            text += QChar(byte);
    }
    if (shown < bytes.size()) text += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return text;
}

} // namespace pollara::sim
