// The export: one export of 50 displays committed to the journal, the cost of an export as
// the rows pile up, and saving a workbook of 100,000 rows rendered from the journal.
#include "export/ExportJournal.h"
#include "export/SheetLayout.h"
#include "export/WorkbookFile.h"
#include "model/DateTime.h"
#include "support/DisplayFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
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

// A journal with a workbook that has a sheet per display, as opening the export file makes it.
struct Journal {
    explicit Journal(TDatabase::Durability durability = TDatabase::Durability::Full) {
        if (!journal.Open(DatabasePath(home.path()), durability)) throw std::runtime_error("open");
        workbook = *journal.CreateWorkbook(QDir(home.path()).filePath("bench.xlsx"));
        TJournalBatch batch;
        for (size_t i = 0; i < displays.size(); ++i) {
            TWorkbook scratch;
            WriteSheetHeader(displays[i], scratch.Sheet(0));
            batch.Sheets.push_back({int(i), scratch.Sheet(0).Data(), kFirstDataRow});
            displays[i].ExportRow = kFirstDataRow;
        }
        journal.Commit(workbook, batch);
    }
    // One export of every display: the rows built and committed together (the work the user
    // interface thread does; the save runs on the saver's thread).
    void ExportAll() {
        TJournalBatch batch;
        const QDateTime now = QDateTime::currentDateTime();
        for (size_t i = 0; i < displays.size(); ++i) {
            const int row = displays[i].ExportRow;
            batch.Rows.push_back(
                {int(i), row, DisplayRow(TExportKind::Automatic, displays[i], true, now), row + 1});
            displays[i].ExportRow = row + 1;
        }
        if (!journal.Commit(workbook, batch)) throw std::runtime_error("commit");
    }

    QTemporaryDir home;
    TExportJournal journal;
    int64_t workbook = 0;
    std::vector<TTarsaSeriesDisplayFields> displays = PolledDisplays();
};

// One export of 50 displays committed; arg 1: synchronous FULL (the journal's), 0: NORMAL.
void BM_JournalCommit50(benchmark::State& state) {
    Journal journal(state.range(0) ? TDatabase::Durability::Full : TDatabase::Durability::Normal);
    for (auto _ : state)
        journal.ExportAll();
}
BENCHMARK(BM_JournalCommit50)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The cost of one export through 2,000 successive exports; the counters compare the first
// and the last 100 exports.
void BM_SuccessiveExports(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Journal journal;
        std::vector<double> microseconds;
        microseconds.reserve(kExports);
        for (int e = 0; e < kExports; ++e) {
            const auto start = Clock::now();
            journal.ExportAll();
            microseconds.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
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

// Saving the workbook of 2,000 exports of 50 displays (100,000 data rows), rendered from the
// journal as the saver does it: CPU time of the process (the saver's one thread).
void BM_Save100000Rows(benchmark::State& state) {
    Journal journal(TDatabase::Durability::Normal); // filling it is not measured
    for (int e = 0; e < kExports; ++e)
        journal.ExportAll();
    const QString path = QDir(journal.home.path()).filePath("Excel Export Files/bench.xlsx");
    const QString database = DatabasePath(journal.home.path());
    double cpu = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        QString error;
        if (!SaveJournalWorkbook(database, journal.workbook, path, error))
            state.SkipWithError(error.toStdString().c_str());
        cpu += double(std::clock() - start) / CLOCKS_PER_SEC;
    }
    state.counters["rows"] = double(kDisplays) * kExports;
    state.counters["cpu_s_per_save"] = cpu / double(state.iterations());
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_Save100000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace pollara
