/*
 * Turns captured frames into fixed-order text lines and decides which frames a filter lets
 * through. FormatTrafficLine assembles the line from the name, hexadecimal and printable helpers,
 * leaving out the parts a frame does not have.
 */
#include "linklog/TrafficText.h"

#include <QDateTime>

namespace pollara {

namespace {

// Returns null for a byte without a name here, which sends TrafficPrintable on to its printable
// and dot cases.
const char* ControlName(uint8_t byte) {
    switch (byte) {
    case 0x01:
        return "SOH";
    case 0x02:
        return "STX";
    case 0x03:
        return "ETX";
    case 0x06:
        return "ACK";
    case 0x0D:
        return "CR";
    case 0x10:
        return "DLE";
    case 0x15:
        return "NAK";
    case 0x1B:
        return "ESC";
    default:
        return nullptr;
    }
}

} // namespace

QString TrafficLineName(TrafficLine line) {
    return line == TrafficLine::Poll ? QStringLiteral("Poll") : QStringLiteral("Msg");
}

QString TrafficHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString TrafficPrintable(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size() + 8);
    for (const char character : bytes) {
        // Plain char may be signed; without the cast a byte such as 0x80 could be negative and
        // compare wrongly with the ranges below.
        const uint8_t byte = uint8_t(character);
        if (const char* name = ControlName(byte)) {
            text += u'<';
            text += QLatin1String(name);
            text += u'>';
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += QLatin1Char(character);
        } else {
            text += u'.';
        }
    }
    return text;
}

QString FormatTrafficLine(const TTrafficFrame& frame) {
    QString line =
        QDateTime::fromMSecsSinceEpoch(frame.TimeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    // Padding "Msg" to four characters keeps the columns after it aligned with those of "Poll".
    line += QStringLiteral("  ") + TrafficLineName(frame.Line).leftJustified(4);
    line += frame.Direction == TrafficDirection::Sent ? QStringLiteral("  TX  ")
                                                      : QStringLiteral("  RX  ");
    line += frame.Address.leftJustified(3);
    if (!frame.Bytes.isEmpty())
        line += QStringLiteral("  ") + TrafficHex(frame.Bytes) + QStringLiteral("   ") +
                TrafficPrintable(frame.Bytes);
    // A negative time marks a frame without an answer time, so a measured 0 is still printed as
    // "0.0 ms".
    if (frame.AnswerMs >= 0)
        line +=
            QStringLiteral("   ") + QString::number(frame.AnswerMs, 'f', 1) + QStringLiteral(" ms");
    if (!frame.Note.isEmpty())
        line += (frame.Bytes.isEmpty() ? QStringLiteral("  ") : QStringLiteral("   ")) + frame.Note;
    return line;
}

bool TTrafficFilter::Passes(const TTrafficFrame& frame) const {
    // The frame's line picks which switch applies: a poll frame looks only at Poll, any other only
    // at Message.
    if (frame.Line == TrafficLine::Poll ? !Poll : !Message) return false;
    // Addresses are compared as text, so a filter of "1" does not match a frame addressed "01".
    return Address.isEmpty() || frame.Address == Address;
}

} // namespace pollara
