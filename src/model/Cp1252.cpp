/*
 * Converts between Qt's UTF-16 text and single-byte Windows-1252. One 32-entry table serves both
 * directions, read by index when decoding and searched when encoding, so the two stay in step.
 * Encoding, appending and the search for a character that does not fit all rest on ByteOf, whose
 * "?" doubles as the sign of failure.
 */
#include "model/Cp1252.h"

#include <array>

namespace pollara {

namespace {
// Characters of the bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80..0x9F a byte equals its code point. Other characters are searched in the table:
// U+2013 sits at index 22 and gives 0x96, while U+0080 is not there and gives "?".
char ByteOf(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (size_t i = 0; i < kHighControlRange.size(); ++i)
        if (kHighControlRange[i] == c) return char(0x80 + i);
    return '?';
}
} // namespace

QString DecodeCp1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Without the cast, a signed char would make bytes from 0x80 up negative and they would
        // miss the table.
        const auto b = uint8_t(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHighControlRange[b - 0x80]) : QChar(b);
    }
    return text;
}

QByteArray EncodeCp1252(QStringView text) {
    QByteArray bytes;
    AppendCp1252(bytes, text);
    return bytes;
}

QString FirstCharNotInCp1252(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            return text.mid(i, 2).toString();
        // A real question mark also encodes to "?", so it must be told apart here. A lone
        // surrogate gets this far and is reported.
        if (ByteOf(c) == '?' && c != u'?') return QString(QChar(c));
    }
    return {};
}

QString Cp1252Refusal(const QString& what, QStringView text) {
    const QString character = FirstCharNotInCp1252(text);
    if (character.isEmpty()) return {};
    return QStringLiteral("The ") + what + QStringLiteral(" cannot hold the character \"") +
           character +
           QStringLiteral("\": the environment file and the displays keep only the characters of "
                          "the Windows-1252 code page.");
}

void AppendCp1252(QByteArray& bytes, QStringView text) {
    const qsizetype start = bytes.size();
    // One byte per UTF-16 unit is the upper bound; surrogate pairs need less, so the last resize
    // trims the rest. Growing may move the buffer, hence data() is read only afterwards.
    bytes.resize(start + text.size());
    char* out = bytes.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A surrogate pair is one character outside the basic plane: one "?".
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        *out++ = ByteOf(c);
    }
    bytes.resize(out - bytes.data());
}

} // namespace pollara
