// Any text as a broker address: the parse must neither crash nor hang, and an address it
// takes must be written back as one that parses to the same broker and topic prefix.
#include "storage/PublishSettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TBrokerAddress address;
    QString error;
    if (!ParseBrokerUrl(text, address, error)) {
        if (error.isEmpty()) __builtin_trap();
        return 0;
    }
    TBrokerAddress again;
    if (!ParseBrokerUrl(BrokerUrlText(address), again, error)) __builtin_trap();
    if (again.Tls != address.Tls || again.Host != address.Host || again.Port != address.Port ||
        again.Prefix != address.Prefix)
        __builtin_trap();
    return 0;
}
