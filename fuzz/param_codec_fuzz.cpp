// Any bytes as a value text and as memory: the notation and number codecs must neither crash
// nor lose a byte, and whatever StringToQuad accepts must read back the same.
#include "programming/ParamCodec.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

pollara::TParamDefinitions Definitions() {
    // USERSETUP_Number 0 4 0, USERSETUP_Text 4 8 2, SYSTEM_DisplayList 0 6 2, SYSTEM_Fixed 6 3 6
    const struct {
        // A name may have at most 32 characters, because it is stored from byte 1 and the offset
        // sits at byte 33.
        const char* name;
        uint8_t offset, size, flags;
    } lines[] = {{"USERSETUP_Number", 0, 4, 0},
                 {"USERSETUP_Text", 4, 8, 2},
                 {"SYSTEM_DisplayList", 0, 6, 2},
                 {"SYSTEM_Fixed", 6, 3, 6}};
    QByteArray file;
    for (const auto& line : lines) {
        // One 37-byte record: byte 0 holds the name length, the name follows, then offset at 33,
        // size at 35 and flags at 36, all other bytes zero. SYSTEM_DisplayList gives 18 in byte 0
        // and fills bytes 1 to 18. The replacement is as long as what it replaces, so the later
        // positions hold.
        QByteArray record(37, '\0');
        record[0] = char(qstrlen(line.name));
        record.replace(1, int(qstrlen(line.name)), line.name);
        record[33] = char(line.offset);
        record[35] = char(line.size);
        record[36] = char(line.flags);
        file += record;
    }
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    pollara::TParamDefinitions defs;
    QString message;
    defs.LoadParameterDefinitions(buffer, message);
    return defs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Latin-1 turns each byte into one character, so every input byte reaches the text calls, even
    // where the input is not valid UTF-8.
    const QString text = QString::fromLatin1(bytes);

    // Every byte string survives its notation.
    if (TextToControlCodes(ControlCodesToText(bytes)) != bytes) __builtin_trap();
    TextToControlCodes(text);
    NibblesToText(bytes);
    HexToInt(text);

    QString warning;
    if (const std::optional<uint64_t> value = TQuad::StringToQuad(text, &warning)) {
        // The numbers are compared, not the texts, as one number can be spelled in several ways.
        if (TQuad::StringToQuad(TQuad::QuadToString(*value)) != value) __builtin_trap();
    } else if (warning.isEmpty()) {
        __builtin_trap(); // a refusal always says why
    }

    // The definitions are built on the first input and shared; the images are new for each input,
    // so a finding does not depend on earlier inputs.
    static const TParamDefinitions defs = Definitions();
    TParamImages images;
    // Both lengths are the smaller of the input size and 0x400, so the image keeps its size: 5
    // bytes of input overwrite only the first 5.
    images.System.replace(0, qMin<qsizetype>(bytes.size(), 0x400), bytes.left(0x400));
    TParamCodec codec(defs, images);
    codec.Warning = [](const QString&) {};
    for (const char* name :
         {"USERSETUP_Number", "USERSETUP_Text", "SYSTEM_DisplayList", "SYSTEM_Fixed"}) {
        codec.SetParameterText(QLatin1String(name), text);
        // The variable goes in holding the parameter's name.
        QString value = QLatin1String(name);
        codec.GetParameterText(value);
    }
    if (images.System.size() != TParamImages::kImageSize ||
        images.UserSetup.size() != TParamImages::kImageSize)
        __builtin_trap();
    return 0;
}
