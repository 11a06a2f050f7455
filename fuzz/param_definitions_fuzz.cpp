// Any bytes as a parameter definition file: the load and every lookup must neither crash
// nor read outside what was loaded.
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

    QString lastMessage;
    for (const auto* list : {&defs.SystemDefs, &defs.UserSetupDefs}) {
        for (const TParamDef& def : *list) {
            const TParamLookup lookup = defs.GetParameterDefinition(def.Name(), &lastMessage);
            if (!lookup.Found) __builtin_trap(); // every loaded name must be found again
        }
    }
    for (const char* name : {"SYSTEM_LL_Reload", "USERSETUP_LowPreset", "", "SYSTEM", "x"})
        defs.GetParameterDefinition(QString::fromLatin1(name), &lastMessage);
    return 0;
}
