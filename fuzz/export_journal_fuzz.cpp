// Any text as a journal row, as column formats and as a rollover setting: none may crash or
// hang, and what is read must write back to text that reads the same.
#include "export/ExportRollover.h"
#include "export/JournalCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<TSheetRow> row = DecodeRow(text)) {
        const QString encoded = EncodeRow(*row);
        const std::optional<TSheetRow> again = DecodeRow(encoded);
        if (!again || EncodeRow(*again) != encoded) __builtin_trap();
    }
    if (const auto columns = DecodeColumns(text)) {
        const QString encoded = EncodeColumns(*columns);
        const auto again = DecodeColumns(encoded);
        if (!again || EncodeColumns(*again) != encoded) __builtin_trap();
    }
    if (const std::optional<TRollover> rollover = ParseRollover(text)) {
        const std::optional<TRollover> again = ParseRollover(RolloverText(*rollover));
        if (!again || !(*again == *rollover)) __builtin_trap();
        if (rollover->On()) {
            const QDateTime now(QDate(2026, 3, 29), QTime(2, 30)); // a daylight-saving night
            const TRolloverPeriod period = RolloverPeriod(*rollover, now);
            if (!(period.Start <= now && now < period.End)) __builtin_trap();
        }
    }
    return 0;
}
