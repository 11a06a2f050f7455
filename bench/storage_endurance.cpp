// A year unattended, time-compressed: what the history, the export journal and the saver cost
// as a 50-display plant ages (one poll a display a second into the history, one export of
// every display a minute into one workbook). Each figure is measured on a slice of the year
// large enough to show its trend and scaled where it says so:
//  - BM_HistoryBytesPerValue: an hour of the plant's polls (two changing counters a display),
//    written as the writer writes them. "bytes_per_value" (aim 4) and the history a plant of
//    50 displays keeps at the 90-day retention ("gb_at_retention") and the days 4,096 MB hold.
//  - BM_SaveAtRows/100000/0 and /1000000/0: a workbook of that many rows saved from the
//    journal, in a child process of its own: "peak_mb" (the child's peak memory) and
//    "us_per_row" (its CPU). Memory at 1 M over memory at 100 k aims at 1.2 at most; CPU a row
//    flat. With /1 the workbook is rendered into memory first, as saves were before.
//  - BM_ExportReportWith1MRows: one export of 50 rows committed to a journal holding a
//    workbook of 1 M rows (what the export's report waits for; aim 20 ms).
//  - BM_RetentionBesideAWriter: a week of one display's polls deleted by the retention's
//    slices while a writer commits a pass every 100 ms: "longest_wait_ms" of the writer (aim
//    100) and "largest_wal_mb" (aim 64).
//  - BM_TrendWeekOfOneDisplay: the Trends window's read of a week of one display polled once
//    a second (604,800 polls; aim 100 ms).
#include "export/ExportJournal.h"
#include "export/WorkbookFile.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace pollara {
namespace {

constexpr int kDisplays = 50;
const QDateTime kStart(QDate(2026, 1, 1), QTime(0, 0));

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The passes of `seconds` seconds of `displays` displays from `first` on, each display two
// counters that change every poll.
std::vector<TPassResultPtr> Passes(int firstSecond, int seconds, int displays) {
    std::vector<TPassResultPtr> passes;
    for (int second = firstSecond; second < firstSecond + seconds; ++second) {
        auto pass = std::make_shared<TPassResult>();
        pass->Time = kStart.addSecs(second);
        for (int d = 0; d < displays; ++d) {
            const QString address = QStringLiteral("%1").arg(d, 3, 10, QChar(u'0'));
            pass->Displays.push_back({"Counting",
                                      0,
                                      address,
                                      "Line " + address,
                                      "Waiting",
                                      "",
                                      {{"Display Value", QString::number(second * 3 + d)},
                                       {"Total", QString::number(100000 + second * 7)}}});
        }
        passes.push_back(std::move(pass));
    }
    return passes;
}

// Records the passes in the writer's batches (a quarter second of passes each).
bool RecordInBatches(THistoryStore& store, const std::vector<TPassResultPtr>& passes,
                     size_t batch) {
    for (size_t i = 0; i < passes.size(); i += batch)
        if (!store.Record({passes.begin() + qsizetype(i),
                           passes.begin() + qsizetype(std::min(passes.size(), i + batch))}))
            return false;
    return true;
}

int64_t FileBytes(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
}

void BM_HistoryBytesPerValue(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir home;
        THistoryStore store;
        if (!store.Open(home.path())) return state.SkipWithError("no store");
        const int seconds = 3600;
        for (int from = 0; from < seconds; from += 600)
            if (!RecordInBatches(store, Passes(from, 600, kDisplays), 1))
                return state.SkipWithError("record failed");
        store.Database().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const double values = double(seconds) * kDisplays * 2;
        const double bytes = double(FileBytes(DatabasePath(home.path())));
        state.counters["bytes_per_value"] = bytes / values;
        const double perDay = bytes / seconds * 86400;
        state.counters["gb_at_retention"] = perDay * 90 / 1e9;
        state.counters["days_in_4096_mb"] = 4096.0 * 1024 * 1024 / perDay;
    }
}
BENCHMARK(BM_HistoryBytesPerValue)->Iterations(1)->Unit(benchmark::kMillisecond);

// A journal holding one workbook of `rows` exported rows over 50 sheets.
bool FillJournal(TExportJournal& journal, int64_t& workbook, int rows) {
    const auto id = journal.CreateWorkbook("/nowhere/Plant.xlsx");
    if (!id) return false;
    workbook = *id;
    const int perSheet = rows / kDisplays;
    const int step = 200; // rows a sheet per commit: the batch in memory stays small
    for (int from = 0; from < perSheet; from += step) {
        TJournalBatch batch;
        for (int sheet = 0; sheet < kDisplays; ++sheet) {
            if (from == 0) {
                TJournalBatch::NewSheet added;
                added.Position = sheet;
                added.Header.Name = QStringLiteral("%1").arg(sheet, 3, 10, QChar(u'0'));
                batch.Sheets.push_back(added);
            }
            for (int r = from; r < std::min(perSheet, from + step); ++r) {
                TSheetRow row;
                row.Cells = {{"", false, TCellKind::Date, 46000.0 + r / 1440},
                             {"", false, TCellKind::Time, (r % 1440) / 1440.0},
                             {"Automatic"},
                             {QString::number(r * 3)},
                             {QString::number(100000 + r)},
                             {"Waiting"}};
                batch.Rows.push_back({sheet, 8 + r, std::move(row), 9 + r});
            }
        }
        if (!journal.Commit(workbook, batch)) return false;
    }
    return true;
}

// The save as it was before it streamed: the whole workbook rendered into memory first.
bool SaveRendered(const QString& database, int64_t workbook, const QString& path) {
    TExportJournal journal;
    TWorkbookSnapshot snapshot;
    int64_t revision = 0;
    QString error;
    return journal.Open(database) && journal.Render(workbook, snapshot, revision) &&
           SaveWorkbookFile(snapshot, path, error);
}

void BM_SaveAtRows(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool rendered = state.range(1) != 0;
    QTemporaryDir home;
    const QString database = DatabasePath(home.path());
    int64_t workbook = 0;
    {
        TExportJournal journal;
        if (!journal.Open(database) || !FillJournal(journal, workbook, rows))
            return state.SkipWithError("journal not filled");
    }
    for (auto _ : state) {
        // The save in a child: its peak memory is its own (the filling's freed heap is given
        // back first, or the child would count it).
        malloc_trim(0);
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            QString error;
            const QString path = home.filePath("Plant.xlsx");
            _exit((rendered ? SaveRendered(database, workbook, path)
                            : SaveJournalWorkbook(database, workbook, path, error))
                      ? 0
                      : 1);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double ms = MsSince(start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("save failed");
        state.counters["peak_mb"] = double(usage.ru_maxrss) / 1024;
        const double cpuUs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e6 +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        state.counters["us_per_row"] = cpuUs / rows;
        state.counters["save_s"] = ms / 1000;
    }
}
// The second argument 1: the whole workbook rendered in memory first, as saves were before.
BENCHMARK(BM_SaveAtRows)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ExportReportWith1MRows(benchmark::State& state) {
    QTemporaryDir home;
    TExportJournal journal;
    int64_t workbook = 0;
    if (!journal.Open(DatabasePath(home.path())) || !FillJournal(journal, workbook, 1000000))
        return state.SkipWithError("journal not filled");
    const int next = 8 + 1000000 / kDisplays;
    double longest = 0;
    int exportIndex = 0;
    for (auto _ : state) {
        TJournalBatch batch;
        for (int sheet = 0; sheet < kDisplays; ++sheet)
            batch.Rows.push_back({sheet, next + exportIndex,
                                  TSheetRow{{{"Automatic"}, {"7"}}, false},
                                  next + exportIndex + 1});
        ++exportIndex;
        const auto start = Clock::now();
        if (!journal.Commit(workbook, batch)) return state.SkipWithError("commit failed");
        longest = std::max(longest, MsSince(start));
    }
    state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_ExportReportWith1MRows)->Iterations(20)->Unit(benchmark::kMillisecond);

// A week of one display polled once a second.
bool FillWeek(THistoryStore& store) {
    for (int day = 0; day < 7; ++day)
        for (int part = 0; part < 8; ++part)
            if (!RecordInBatches(store, Passes(day * 86400 + part * 10800, 10800, 1), 250))
                return false;
    store.Database().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

void BM_TrendWeekOfOneDisplay(benchmark::State& state) {
    QTemporaryDir home;
    THistoryStore store;
    if (!store.Open(home.path()) || !FillWeek(store)) return state.SkipWithError("no week");
    for (auto _ : state) {
        std::vector<TTrendPoint> points;
        if (!store.ReadTrend("000", "Display Value", {}, points))
            return state.SkipWithError("read failed");
        state.counters["points"] = double(points.size());
    }
}
BENCHMARK(BM_TrendWeekOfOneDisplay)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RetentionBesideAWriter(benchmark::State& state) {
    QTemporaryDir home;
    {
        THistoryStore store;
        if (!store.Open(home.path()) || !FillWeek(store)) return state.SkipWithError("no week");
    }
    for (auto _ : state) {
        std::atomic<bool> done{false};
        double longestWait = 0;
        int64_t largestWal = 0;
        std::thread writer([&] {
            THistoryStore store;
            if (!store.Open(home.path())) return;
            for (int pass = 0; !done; ++pass) {
                const auto start = Clock::now();
                store.Record(Passes(8 * 86400 + pass, 1, 1));
                longestWait = std::max(longestWait, MsSince(start));
                largestWal = std::max<int64_t>(
                    largestWal, QFileInfo(DatabasePath(home.path()) + "-wal").size());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        THistoryStore store;
        store.Open(home.path());
        const qint64 cutoff = kStart.addDays(8).toMSecsSinceEpoch();
        // As the recorder does: slices of small transactions, a pause for the writer between.
        for (;;) {
            int64_t deleted = 0;
            const auto slice = Clock::now();
            while (MsSince(slice) < THistoryRecorder::kMaintenanceSliceMs &&
                   store.DeleteSomeBefore(cutoff, THistoryRecorder::kMaintenanceStep, deleted) &&
                   deleted > 0) {
            }
            if (deleted == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        store.Database().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        done = true;
        writer.join();
        state.counters["longest_wait_ms"] = longestWait;
        state.counters["largest_wal_mb"] = double(largestWal) / 1024 / 1024;
    }
}
BENCHMARK(BM_RetentionBesideAWriter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pollara
