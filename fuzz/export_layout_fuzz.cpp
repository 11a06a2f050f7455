// Feeds arbitrary texts, as the environment file or a display may hand them over, to the
// export: the start time, the file name, the sheet header and a data row of a display whose
// settings and live values are those texts. Each is written or refused with a message;
// nothing crashes or hangs.
#include "export/ExportController.h"
#include "export/ExportSchedule.h"
#include "export/SheetLayout.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    auto text = [&](int i) { return QString::fromUtf8(parts.value(i)); };

    (void)ParseStartTime(text(0));
    (void)TExportController::FileNameProblem(text(0));
    (void)IsPlainDecimalNumber(text(0));

    TTarsaSeriesDisplayFields display;
    const QByteArray head = parts.value(0);
    display.DisplayType = uint8_t(head.isEmpty() ? 0 : uint8_t(head[0]) % 8);
    display.TimerType = uint8_t(head.size() < 2 ? 0 : uint8_t(head[1]) % 8);
    display.DropOff0 = uint8_t(head.size() < 3 ? 0 : uint8_t(head[2]) % 16);
    display.EfficiencyDecimal = uint8_t(head.size() < 4 ? 0 : uint8_t(head[3]) % 16);
    display.ProdMonIsEfficiency = head.size() >= 5 && (head[4] & 1);
    display.RateShowDownTime = head.size() >= 5 && (head[4] & 2);
    display.DisplayAddress = text(1);
    display.DisplayName = text(2);
    display.Preset1 = text(3);
    display.Preset2 = text(4);
    display.InitialValue = text(5);
    display.Input1Factor = text(6);
    display.FieldSize0 = text(7);
    display.FieldSize1 = text(8);
    display.PacingTime = text(9);
    display.ExportComment = text(10);
    for (int code = 0; code < kLiveValueCount; ++code)
        display.LiveValues[size_t(code)] = text(11 + code % 4);

    TWorkbook book;
    try {
        WriteSheetHeader(display, book.Sheet(0));
    } catch (const std::exception&) {
    }
    for (const bool read : {true, false}) {
        try {
            WriteDisplayRow(book.Sheet(0), kFirstDataRow, TExportKind::Manual, display, read,
                            QDateTime::fromString(text(12), Qt::ISODate));
        } catch (const std::exception&) {
        }
    }
    return 0;
}
