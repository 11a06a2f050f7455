// Any bytes as a settings snapshot file: the reader must neither crash nor hang, and a
// snapshot it accepts must be written and read back unchanged.
#include "fleet/SettingsSnapshot.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TSettingsSnapshot snapshot;
    QString error;
    if (!SnapshotFromJson(bytes, snapshot, error)) {
        if (error.isEmpty()) __builtin_trap(); // a refusal always says why
        return 0;
    }
    TSettingsSnapshot again;
    if (!SnapshotFromJson(SnapshotToJson(snapshot), again, error)) __builtin_trap();
    if (!(again == snapshot)) __builtin_trap();
    return 0;
}
