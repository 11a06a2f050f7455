#pragma once
// The value codec: setting values as texts ("-150", "<STX>AB<CR>") to and from the bytes of a
// unit's SYSTEM and USERSETUP memory images, by parameter name.
//
// Numbers are little-endian two's-complement integers of 1 to 8 bytes (a 1-byte number is
// unsigned). Texts are byte strings shown in a notation that makes control bytes visible:
// 00h..1Fh as "<NUL>" .. "<US>", a blank at either end as "<SP>", "<" as "<<", 7Fh..FFh as
// "<7fh>" .. "<ffh>". A text character stands for the byte of the same code (Latin-1).
//
//     TParamCodec codec(session.Definitions, systemImage, userSetupImage);
//     codec.Warning = [&](const QString& text) { prompts.Warning(text); };
//     QString value = "USERSETUP_LowPreset";
//     if (codec.GetParameterText(value)) ...      // value now holds "1500"
//     codec.SetParameterText("USERSETUP_LowPreset", "2000");
#include "programming/ParamDefinitions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace pollara {

// A 64-bit two's-complement value as the unit keeps it: eight bytes, least significant first,
// the sign in the top bit of the last. Carried here in one unsigned 64-bit integer, whose
// arithmetic modulo 2^64 is exactly the byte-wise arithmetic with a lost final carry.
class TQuad {
  public:
    static constexpr uint64_t Zero = 0;
    static constexpr uint64_t One = 1;

    static uint64_t Add(uint64_t a, uint64_t b) { return a + b; }
    static uint64_t Negate(uint64_t a) { return Add(~a, One); }

    // Decimal text with a "-" for negative values: "0", "-100", "-9223372036854775808".
    static QString QuadToString(uint64_t a);

    // Reads a decimal integer: leading "+", "-", blanks and tabs, then digits only; digits
    // beyond 64 bits wrap around. An empty text gives 0. A text that is not such a number gives
    // no value, and `warning` receives the text the user is shown:
    //   "Bad Number Format: " + text              (something else before the first digit)
    //   "Error in StringToQuad conversion at position: " + n
    //                                             (a non-digit after it, or no digit at all)
    static std::optional<uint64_t> StringToQuad(const QString& text, QString* warning = nullptr);

    // The eight bytes, least significant first, and back.
    static QByteArray ToBytes(uint64_t a);
    static uint64_t FromBytes(const QByteArray& eightBytes);
};

// The notation of texts.
QString ControlCodesToText(const QByteArray& bytes);
QByteArray TextToControlCodes(const QString& text);
// One lower-case hexadecimal digit per nibble, low nibble first, up to the first 00h byte or
// the first byte whose high nibble is 0: 34h 12h 05h gives "43215".
QString NibblesToText(const QByteArray& bytes);
// The text read as hexadecimal digits (case ignored); 0 for an empty text or any other
// character. Wraps around beyond 64 bits.
uint64_t HexToInt(const QString& text);
// Not empty and decimal digits only.
bool IsDecimalText(const QString& text);
QString RepeatChar(int count, QChar c);

// The session's two memory images of one unit, 400h bytes each.
struct TParamImages {
    static constexpr int kImageSize = 0x400;
    QByteArray System = QByteArray(kImageSize, '\0');
    QByteArray UserSetup = QByteArray(kImageSize, '\0');

    void Clear() {
        System.fill('\0', kImageSize);
        UserSetup.fill('\0', kImageSize);
    }
};

// Reads and writes parameters by name in a pair of images, with the definitions loaded last.
// A definition that reaches past the end of its image reads 00h for the bytes outside it,
// and a write never goes past the image's end.
class TParamCodec {
  public:
    TParamCodec(const TParamDefinitions& definitions, std::span<uint8_t> systemImage,
                std::span<uint8_t> userSetupImage);
    TParamCodec(const TParamDefinitions& definitions, TParamImages& images);
    // The codec keeps a reference to the definitions: a temporary would not outlive it.
    TParamCodec(TParamDefinitions&&, std::span<uint8_t>, std::span<uint8_t>) = delete;
    TParamCodec(TParamDefinitions&&, TParamImages&) = delete;

    // Shows a number text that does not convert (see TQuad::StringToQuad); unset: not shown.
    std::function<void(const QString&)> Warning;
    // Name "<name>" not found. after a lookup of an unknown name; kept until the next one.
    QString LastMessage;

    // In: the parameter name; out: its value text. False (the name stays in `text`) when the
    // definitions have no such parameter. With `asText` a parameter is read as a text whatever
    // its flags say.
    bool GetParameterText(QString& text, bool asText = false);
    // Puts the value into the image. False (nothing changes) for an unknown name. A number
    // text that does not convert shows its warning and leaves the bytes as they were; the
    // result is still true.
    bool SetParameterText(const QString& name, const QString& value, bool asText = false);

    // The value text, or nothing for an unknown name.
    std::optional<QString> Value(const QString& name);

  private:
    std::span<uint8_t> ImageOf(const QString& name) const;

    const TParamDefinitions& m_definitions;
    std::span<uint8_t> m_system;
    std::span<uint8_t> m_userSetup;
};

} // namespace pollara
