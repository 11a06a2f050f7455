// Any bytes as an environment file: the load must neither crash nor hang, and whatever it
// loads must save, load again and save to the very same bytes.
#include "storage/Environment.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TEnvironmentData environment;
    QString error;
    const bool loaded = LoadEnvironmentFromBytes(bytes, environment, error);
    const QByteArray saved = SaveEnvironmentToBytes(environment); // also after a partial load
    if (!loaded) return 0;

    TEnvironmentData again;
    if (!LoadEnvironmentFromBytes(saved, again, error)) __builtin_trap();
    if (SaveEnvironmentToBytes(again) != saved) __builtin_trap();
    return 0;
}
