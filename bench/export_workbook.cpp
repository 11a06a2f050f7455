// The export workbook: saving a large one, and the cost of one export as the rows pile up.
#include "export/SheetLayout.h"
#include "export/Workbook.h"
#include "export/WorkbookFile.h"
#include "model/DateTime.h"
#include "support/DisplayFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace pollara {
namespace {

constexpr int kDisplays = 50;
constexpr int kExports = 2000; // 2,000 exports of 50 displays: 100,000 rows

std::vector<TTarsaSeriesDisplayFields> PolledDisplays() {
    std::vector<TTarsaSeriesDisplayFields> displays;
    for (int i = 0; i < kDisplays; ++i) {
        auto display = test::MakeDisplay(dtCounting, QString::number(100 + i));
        TTarsaSeriesDisplayFields fields = display->Snapshot();
        fields.LastPollTime = NowDateTime();
        fields.LiveValues[2] = QString::number(1000 + i);
        fields.LiveValues[3] = QStringLiteral("12.5");
        fields.ExportComment = QStringLiteral("line ") + QString::number(i);
        displays.push_back(fields);
    }
    return displays;
}

// A workbook with a sheet per display, as opening the export file makes it.
void OpenWorkbook(TWorkbook& book, std::vector<TTarsaSeriesDisplayFields>& displays) {
    for (size_t i = 0; i < displays.size(); ++i) {
        if (i > 0) book.AddSheetAfter(int(i) - 1);
        WriteSheetHeader(displays[i], book.Sheet(int(i)));
        displays[i].ExportRow = kFirstDataRow;
    }
}

// One export of every display: the rows and the snapshot handed to the saver (the work the
// user interface thread does; the save itself runs on the saver's thread).
void ExportAll(TWorkbook& book, std::vector<TTarsaSeriesDisplayFields>& displays, bool snapshot) {
    for (size_t i = 0; i < displays.size(); ++i) {
        WriteDisplayRow(book.Sheet(int(i)), displays[i].ExportRow, TExportKind::Automatic,
                        displays[i], true, QStringLiteral("12/15/26"), QStringLiteral("10:00:00"));
        ++displays[i].ExportRow;
    }
    if (snapshot) benchmark::DoNotOptimize(book.Snapshot());
}

// Saving the workbook of 2,000 exports of 50 displays (100,000 data rows).
void BM_Save100000Rows(benchmark::State& state) {
    TWorkbook book;
    std::vector<TTarsaSeriesDisplayFields> displays = PolledDisplays();
    OpenWorkbook(book, displays);
    for (int e = 0; e < kExports; ++e) ExportAll(book, displays, false);
    QTemporaryDir home;
    const QString path = QDir(home.path()).filePath("Excel Export Files/bench.xlsx");
    for (auto _ : state) {
        QString error;
        if (!SaveWorkbookFile(book.Snapshot(), path, error)) state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["rows"] = double(kDisplays) * kExports;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_Save100000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cost of one export (50 rows and the snapshot) through 2,000 successive exports; the
// counters compare the first and the last 100 exports.
void BM_SuccessiveExports(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        TWorkbook book;
        std::vector<TTarsaSeriesDisplayFields> displays = PolledDisplays();
        OpenWorkbook(book, displays);
        std::vector<double> microseconds;
        microseconds.reserve(kExports);
        for (int e = 0; e < kExports; ++e) {
            const auto start = Clock::now();
            ExportAll(book, displays, true);
            microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        double first = 0, last = 0;
        for (int e = 0; e < 100; ++e) {
            first += microseconds[size_t(e)];
            last += microseconds[size_t(kExports - 100 + e)];
        }
        state.counters["first100_us_per_export"] = first / 100;
        state.counters["last100_us_per_export"] = last / 100;
        state.counters["last_to_first"] = last / first;
    }
}
BENCHMARK(BM_SuccessiveExports)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rows alone, without the snapshot, at the start and after 1,950 exports.
void BM_ExportRowsAfter(benchmark::State& state) {
    TWorkbook book;
    std::vector<TTarsaSeriesDisplayFields> displays = PolledDisplays();
    OpenWorkbook(book, displays);
    for (int e = 0; e < state.range(0); ++e) ExportAll(book, displays, false);
    for (auto _ : state) ExportAll(book, displays, false);
}
BENCHMARK(BM_ExportRowsAfter)->Arg(0)->Arg(1950)->Unit(benchmark::kMicrosecond);

// The snapshot alone, after 100 and after 2,000 exports.
void BM_SnapshotAfter(benchmark::State& state) {
    TWorkbook book;
    std::vector<TTarsaSeriesDisplayFields> displays = PolledDisplays();
    OpenWorkbook(book, displays);
    for (int e = 0; e < state.range(0); ++e) ExportAll(book, displays, false);
    for (auto _ : state) benchmark::DoNotOptimize(book.Snapshot());
}
BENCHMARK(BM_SnapshotAfter)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace pollara
