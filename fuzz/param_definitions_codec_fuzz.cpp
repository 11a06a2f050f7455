// Any bytes as a parameter definition file, then every parameter it defines read and written
// through the codec on memory of the same bytes: hostile offsets, sizes and flags never make
// the codec read or write outside the two memory images, nor change their size.
#include "programming/ParamCodec.h"
#include "programming/ParamDefinitions.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TParamDefinitions defs;
    QString message;
    if (!defs.LoadParameterDefinitions(buffer, message)) return 0;

    TParamImages images;
    images.System.replace(0, qMin<qsizetype>(bytes.size(), 0x400), bytes.left(0x400));
    images.UserSetup.replace(0, qMin<qsizetype>(bytes.size(), 0x400), bytes.right(0x400));
    TParamCodec codec(defs, images);
    codec.Warning = [](const QString&) {};
    static const char* const kValues[] = {
        "0", "65535", "-1", "4294967296", "1.5", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\x01\x02\x7f", ""};
    for (const auto* list : {&defs.SystemDefs, &defs.UserSetupDefs}) {
        for (const TParamDef& def : *list) {
            for (const bool asText : {false, true}) {
                QString value = def.Name();
                codec.GetParameterText(value, asText);
                for (const char* text : kValues)
                    codec.SetParameterText(def.Name(), QString::fromLatin1(text), asText);
            }
        }
    }
    if (images.System.size() != TParamImages::kImageSize ||
        images.UserSetup.size() != TParamImages::kImageSize)
        __builtin_trap();
    return 0;
}
