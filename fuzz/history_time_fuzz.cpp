// Any bytes as a --from/--to time of pollara-cli history: the reading must neither crash nor
// hang, and a time it reads must print with its zone and read back to the same instant.
#include "history/HistoryStore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<qint64> time = ParseHistoryTime(text);
    if (!time) return 0;
    const QDate date = QDateTime::fromMSecsSinceEpoch(*time).date();
    if (date.year() < 1 || date.year() > 9999) return 0; // outside what ISO 8601 writes
    if (ParseHistoryTime(HistoryTimeText(*time)) != time) __builtin_trap();
    return 0;
}
