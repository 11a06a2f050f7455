/*
 * Converts settings between their text form and the bytes of two memory images. Free functions
 * handle the notations: decimal numbers go through TQuad, byte strings through ControlCodesToText
 * and TextToControlCodes, and hexadecimal tokens through HexToInt. On top of them TParamCodec
 * looks a name up in the definitions, picks the image by the name's prefix, and reads or writes
 * the bytes at the offset found. The images belong to the caller and are changed in place, so they
 * and the definitions must outlive the codec, and the definitions must be loaded before a name can
 * be found.
 */
#include "programming/ParamCodec.h"

#include <algorithm>
#include <array>

namespace pollara {

namespace {

const std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Parameters whose bytes are handed over as they are, zero bytes included: a name that is a
// piece of one of these texts, or equal to the display list's name.
const QString kRawSequenceNames =
    QStringLiteral("SYSTEM_RELAY0SEQUENCESYSTEM_RELAY1SEQUENCESYSTEM_VIRTUALDISPLAYSIZE");
const QString kColorMaskNames =
    QStringLiteral("SYSTEM_COLORMASK0SYSTEM_COLORMASK1SYSTEM_COLORMASK2SYSTEM_COLORMASK3");
const QString kDisplayListName = QStringLiteral("SYSTEM_DISPLAYLIST");
const QString kVirtualDisplaySizeName = QStringLiteral("SYSTEM_VIRTUALDISPLAYSIZE");

bool IsRawTextName(const QString& upperName) {
    return kRawSequenceNames.contains(upperName) || upperName == kDisplayListName ||
           kColorMaskNames.contains(upperName);
}

bool IsRelaySequenceName(const QString& upperName) {
    return upperName == QLatin1String("SYSTEM_RELAY0SEQUENCE") ||
           upperName == QLatin1String("SYSTEM_RELAY1SEQUENCE");
}

// Changes only a to z, so the text keeps its length and other letters stay as they are; the full
// Unicode conversion can turn one letter into two.
QString AsciiUpper(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return upper;
}

// Accepts ASCII digits only, because callers subtract '0' from the character; QChar::isDigit would
// also let through digits of other scripts.
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Where the standard decimal conversion reports its error for a one-character text that is
// not a digit.
int SingleCharacterErrorPosition(QChar c) {
    // The number depends on which character stopped the conversion, not on where it stood: "12x"
    // reports 3 and "1234a" reports 1.
    if (c == u' ' || c == u'+' || c == u'-') return 2;
    if (c == u'$' || c == u'x' || c == u'X') return 3;
    return 1;
}

QString PositionWarning(int position) {
    return QStringLiteral("Error in StringToQuad conversion at position: ") +
           QString::number(position);
}

// The byte a notation token stands for, if any.
std::optional<uint8_t> TokenByte(const QString& token) {
    // The names must be tried before the "H" suffix below: "SOH" also ends in H and would
    // otherwise be read as the hexadecimal text "SO", which gives 0 instead of 1.
    for (int code = 0; code < 32; ++code)
        if (token == QLatin1String(kControlNames[size_t(code)])) return uint8_t(code);
    if (token == QLatin1String("SP")) return uint8_t(0x20);
    for (int code = 0; code <= 32; ++code) {
        if (token == QString::number(code)) return uint8_t(code);
        if (token == QString::number(code, 16).toUpper().rightJustified(2, u'0') + u'H')
            return uint8_t(code);
    }
    // HexToInt returns 0 for text that is not hexadecimal, so a token ending in H always yields a
    // byte. Larger values keep their low 8 bits: "1FFH" gives FFh.
    if (token.endsWith(u'H')) return uint8_t(HexToInt(token.chopped(1)) & 0xFF);
    if (token.startsWith(QLatin1String("0X"))) return uint8_t(HexToInt(token.mid(2)) & 0xFF);
    if (IsDecimalText(token)) {
        unsigned low = 0; // the low 8 bits of the decimal value, however long the text
        // Reducing at each digit keeps the value from overflowing and gives the same low byte:
        // "300" runs 3, 30, 44, and 44 is 300 modulo 256.
        for (QChar c : token)
            low = (low * 10 + unsigned(c.unicode() - u'0')) & 0xFF;
        return uint8_t(low);
    }
    return std::nullopt;
}

QByteArray Latin1(const QString& text) {
    return text.toLatin1();
}

} // namespace

// --- TQuad ------------------------------------------------------------------------------------

QString TQuad::QuadToString(uint64_t a) {
    QString sign;
    if (a >> 63) {
        sign = QStringLiteral("-");
        // The lowest value, 2^63 as a bit pattern, is its own negation, but the digits are taken
        // from an unsigned number, so it still prints as 9223372036854775808 after the sign.
        a = Negate(a);
    }
    QString digits;
    // The test comes after the first digit so that zero prints as "0" rather than as an empty
    // text.
    do {
        digits.prepend(QChar(u'0' + int(a % 10)));
        a /= 10;
    } while (a != 0);
    return sign + digits;
}

std::optional<uint64_t> TQuad::StringToQuad(const QString& text, QString* warning) {
    if (text.isEmpty()) return Zero;
    bool negative = false;
    qsizetype at = 0;
    // Signs and blanks may be mixed and repeated. One "-" anywhere among them makes the number
    // negative, and a second does not cancel it: "--5" is -5.
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == u'+' || c == u' ' || c == u'\t') continue;
        if (c == u'-') {
            negative = true;
            continue;
        }
        if (IsDigit(c)) break;
        if (warning) *warning = QStringLiteral("Bad Number Format: ") + text;
        return std::nullopt;
    }
    if (at == text.size()) {
        // Only signs and blanks: the conversion of the empty rest fails at its first position.
        if (warning) *warning = PositionWarning(1);
        return std::nullopt;
    }
    uint64_t result = Zero;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        // Nothing but digits may follow the first digit, so even a trailing blank rejects the
        // text.
        if (!IsDigit(c)) {
            if (warning) *warning = PositionWarning(SingleCharacterErrorPosition(c));
            return std::nullopt;
        }
        result = Add(result * 10, uint64_t(c.unicode() - u'0'));
    }
    return negative ? Negate(result) : result;
}

QByteArray TQuad::ToBytes(uint64_t a) {
    QByteArray bytes(8, '\0');
    // Shifting rather than copying memory keeps the order the same on any host. For -150 the bytes
    // are 6Ah followed by seven FFh.
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((a >> (8 * i)) & 0xFF);
    return bytes;
}

uint64_t TQuad::FromBytes(const QByteArray& eightBytes) {
    uint64_t a = 0;
    // Missing high bytes count as zero, so a caller with a shorter signed number must extend the
    // sign first. The cast to uint8_t stops a byte of 80h or more from filling the higher bits
    // with ones.
    for (int i = 0; i < 8 && i < eightBytes.size(); ++i)
        a |= uint64_t(uint8_t(eightBytes[i])) << (8 * i);
    return a;
}

// --- Notation ---------------------------------------------------------------------------------

QString ControlCodesToText(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t c = uint8_t(bytes[i]);
        if (c < 0x20) {
            text += u'<' + QLatin1String(kControlNames[c]) + u'>';
        } else if (c == 0x20) {
            // Only a blank at an end is spelled out, where it would be hard to see; a text of one
            // single blank is shown as "<SP>" too.
            text +=
                (i == 0 || i == bytes.size() - 1) ? QStringLiteral("<SP>") : QStringLiteral(" ");
        } else if (c == '<') {
            text += QStringLiteral("<<");
        } else if (c >= 0x7F) {
            text += u'<' + QString::number(c, 16).rightJustified(2, u'0') + QStringLiteral("h>");
        } else {
            text += QChar(c);
        }
    }
    return text;
}

// Works from left to right, copying plain text up to each "<" and then deciding what that "<"
// begins. "<STX>AB<CR>" gives 02h 41h 42h 0Dh.
QByteArray TextToControlCodes(const QString& text) {
    QByteArray out;
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype open = rest.indexOf(u'<');
        if (open < 0) {
            out += Latin1(rest);
            break;
        }
        out += Latin1(rest.left(open));
        rest = rest.mid(open + 1);
        // The doubled "<" has to be recognised before any ">" is searched for. Otherwise "<<A>"
        // would be taken as a token "<A" instead of the literal text "<A>".
        if (rest.startsWith(u'<')) {
            rest.remove(0, 1);
            out += '<';
            continue;
        }
        const qsizetype close = rest.indexOf(u'>');
        if (close < 0) {
            out += '<'; // a "<" without its ">" stands for itself
            continue;
        }
        const QString token = AsciiUpper(rest.left(close));
        rest = rest.mid(close + 1);
        // A token that names no byte is kept as literal text with its brackets, in the upper case
        // it was compared in.
        if (const std::optional<uint8_t> byte = TokenByte(token))
            out += char(*byte);
        else
            out += '<' + Latin1(token) + '>';
    }
    return out;
}

QString NibblesToText(const QByteArray& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    QString text;
    for (const char raw : bytes) {
        const uint8_t c = uint8_t(raw);
        if (c == 0) break;
        text += QChar(kDigits[c & 0x0F]);
        if ((c >> 4) == 0) break;
        text += QChar(kDigits[c >> 4]);
    }
    return text;
}

uint64_t HexToInt(const QString& text) {
    static const QString kDigits = QStringLiteral("0123456789ABCDEF");
    uint64_t value = 0;
    for (const QChar c : AsciiUpper(text)) {
        const qsizetype digit = kDigits.indexOf(c);
        if (digit < 0) return 0;
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

bool IsDecimalText(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsDigit);
}

QString RepeatChar(int count, QChar c) {
    return count > 0 ? QString(count, c) : QString();
}

// --- TParamCodec ------------------------------------------------------------------------------

TParamCodec::TParamCodec(const TParamDefinitions& definitions, std::span<uint8_t> systemImage,
                         std::span<uint8_t> userSetupImage)
    : m_definitions(definitions), m_system(systemImage), m_userSetup(userSetupImage) {}

// The non-const data() gives each byte array a buffer of its own before the pointer is taken, so
// writes do not reach copies made earlier. The spans hold plain pointers, so the arrays must not
// be resized while the codec is in use.
TParamCodec::TParamCodec(const TParamDefinitions& definitions, TParamImages& images)
    : TParamCodec(definitions,
                  std::span<uint8_t>(reinterpret_cast<uint8_t*>(images.System.data()),
                                     size_t(images.System.size())),
                  std::span<uint8_t>(reinterpret_cast<uint8_t*>(images.UserSetup.data()),
                                     size_t(images.UserSetup.size()))) {}

// Both callers come here only after a successful lookup, which requires a known prefix, so
// whatever is not SYSTEM is USERSETUP.
std::span<uint8_t> TParamCodec::ImageOf(const QString& name) const {
    return BlockOfParameterName(name) == TParamBlock::System ? m_system : m_userSetup;
}

bool TParamCodec::GetParameterText(QString& text, bool asText) {
    const TParamLookup def = m_definitions.GetParameterDefinition(text, &LastMessage);
    if (!def.Found) return false;
    // Taken now because `text` is both input and output and is overwritten with the value below.
    const QString name = AsciiUpper(text);
    const std::span<uint8_t> image = ImageOf(name);
    const auto bytesAt = [&](int count) {
        QByteArray bytes(count, '\0');
        for (int i = 0; i < count; ++i)
            if (size_t(def.Offset) + size_t(i) < image.size())
                bytes[i] = char(image[def.Offset + size_t(i)]);
        return bytes;
    };
    const bool isText = asText || (def.Flags & (TParamDef::kFlagText | TParamDef::kFlagFixedText));
    if (isText) {
        QByteArray bytes = bytesAt(def.Size);
        if (IsRawTextName(name)) {
            text = QString::fromLatin1(bytes);
        } else {
            const qsizetype zero = bytes.indexOf('\0');
            if (zero >= 0) bytes.truncate(zero);
            text = ControlCodesToText(bytes);
        }
    } else if (def.Size < 2) {
        text = QString::number(uint8_t(bytesAt(1)[0]));
    } else {
        QByteArray bytes = bytesAt(std::min<int>(def.Size, 8));
        // Repeats the sign bit through the added high bytes. A 2-byte 6Ah FFh is filled up with
        // FFh and reads as -150, while 6Ah 00h is filled with 00h and reads as 106.
        const char extension = (uint8_t(bytes.back()) & 0x80) ? char(0xFF) : '\0';
        bytes.append(8 - bytes.size(), extension);
        text = TQuad::QuadToString(TQuad::FromBytes(bytes));
    }
    return true;
}

bool TParamCodec::SetParameterText(const QString& name, const QString& value, bool asText) {
    const TParamLookup def = m_definitions.GetParameterDefinition(name, &LastMessage);
    if (!def.Found) return false;
    const QString upperName = AsciiUpper(name);
    const bool isText = asText || (def.Flags & (TParamDef::kFlagText | TParamDef::kFlagFixedText));
    QByteArray bytes;
    if (upperName == kVirtualDisplaySizeName || kColorMaskNames.contains(upperName)) {
        // Taken as they are; still never longer than the parameter.
        bytes = Latin1(value).left(def.Size);
    } else if (isText) {
        // Decoded before it is cut, so the size limit counts bytes and not notation characters:
        // "<STX>" takes one byte.
        bytes = TextToControlCodes(value);
        const bool fixedLength =
            IsRelaySequenceName(upperName) || (def.Flags & TParamDef::kFlagFixedText);
        // With a size of 4, "ABCDE" is stored as "ABCD" when the length is fixed and as "ABC" plus
        // 00h otherwise. The filling after it also wipes the rest of a longer earlier value.
        const int kept = fixedLength ? def.Size : std::max(0, def.Size - 1); // room for the 00h
        bytes.truncate(kept);
        bytes.append(def.Size - bytes.size(), '\0');
    } else {
        QString warning;
        // Keeps the low bytes that fit, so -150 in two bytes is 6Ah FFh. On failure `bytes` stays
        // empty and the copy loop below writes nothing.
        if (const std::optional<uint64_t> number = TQuad::StringToQuad(value, &warning))
            bytes = TQuad::ToBytes(*number).left(std::min<int>(def.Size, 8));
        else if (Warning)
            Warning(warning);
    }
    const std::span<uint8_t> image = ImageOf(upperName);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (size_t(def.Offset) + size_t(i) < image.size())
            image[def.Offset + size_t(i)] = uint8_t(bytes[i]);
    return true;
}

std::optional<QString> TParamCodec::Value(const QString& name) {
    // Works on a copy, since GetParameterText replaces the name it is given with the value.
    QString text = name;
    if (!GetParameterText(text)) return std::nullopt;
    return text;
}

} // namespace pollara
