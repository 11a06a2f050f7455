// What the poll history costs:
//  - BM_Record256DisplaysAtFullPollRate: the poll thread walks 256 counting displays of the
//    simulator with no line speed and no latency (the fastest a pass can be) while every pass
//    is snapshotted for the history; the snapshots are then written as the writer writes them
//    (one transaction per 250 ms of passes). "record_core_share" is the CPU of the snapshots
//    and of the writes over the wall time of the passes (bound 0.05, five percent of a core).
//  - BM_StoreSizePerDisplayDay: one counting display polled once a second for a day (86,400
//    polls): the bytes the database grows by ("bytes_per_display_day").
#include "BenchSupport.h"
#include "fieldcomm/DataPollThread.h"
#include "history/HistoryRecorder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace pollara {
namespace {

using bench::ThreadCpuSeconds;

// Writes the passes in batches of what the writer gathers in its batch time.
double WriteLikeTheWriter(const QString& home, const std::vector<TPassResultPtr>& passes,
                          double passesPerSecond) {
    THistoryStore store;
    if (!store.Open(home)) return -1;
    const size_t batch =
        std::max<size_t>(1, size_t(passesPerSecond * THistoryRecorder::kBatchMs / 1000));
    const double start = ThreadCpuSeconds();
    for (size_t i = 0; i < passes.size(); i += batch)
        if (!store.Record({passes.begin() + qsizetype(i),
                           passes.begin() + qsizetype(std::min(passes.size(), i + batch))}))
            return -1;
    return ThreadCpuSeconds() - start;
}

void BM_Record256DisplaysAtFullPollRate(benchmark::State& state) {
    bench::TCounterNetwork network = bench::CounterNetwork(256, sim::Motion::CountUp);
    TAcqDisplayLists& lists = network.Lists;
    sim::SimServer server(network.Config);
    if (!bench::StartSimulator(server, state)) return;
    QString error;
    TLogFiles logs;
    std::mutex displayLock;
    TPassListeners listeners;
    std::mutex passLock;
    std::vector<TPassResultPtr> passes;
    listeners.Add([&](const TPassResultPtr& pass) {
        std::lock_guard lock(passLock);
        passes.push_back(pass);
    });
    double snapshotCpu = 0;
    TDataPollThread poller(lists, displayLock, logs, bench::TcpTo(server));
    poller.PassFinished = [&](uint64_t pass) {
        const double start = ThreadCpuSeconds();
        listeners.Publish(pass, lists, displayLock);
        snapshotCpu += ThreadCpuSeconds() - start;
    };
    if (!poller.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    poller.WaitForPass(0, 120000); // the first pass opens the channel and asks the versions
    const uint64_t first = poller.PassCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!poller.WaitForPass(poller.PassCount(), 120000)) {
            state.SkipWithError("pass did not end");
            break;
        }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t timed = poller.PassCount() - first;
    poller.StopAndWait();

    QTemporaryDir home;
    std::vector<TPassResultPtr> recorded(
        passes.end() - qsizetype(std::min<uint64_t>(timed, passes.size())), passes.end());
    const double writeCpu = WriteLikeTheWriter(home.path(), recorded, double(timed) / wall);
    if (writeCpu < 0) state.SkipWithError("the history could not be written");
    state.counters["passes_per_s"] = double(timed) / wall;
    state.counters["snapshot_ms_per_pass"] = 1000 * snapshotCpu / double(passes.size());
    state.counters["write_ms_per_pass"] = 1000 * writeCpu / double(recorded.size());
    state.counters["record_core_share"] =
        (snapshotCpu / double(passes.size()) + writeCpu / double(recorded.size())) * double(timed) /
        wall;
}
BENCHMARK(BM_Record256DisplaysAtFullPollRate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

void BM_StoreSizePerDisplayDay(benchmark::State& state) {
    auto display = test::MakeDisplay(dtCounting, "001");
    const QDateTime midnight(QDate(2026, 12, 14), QTime(0, 0));
    for (auto _ : state) {
        QTemporaryDir home;
        std::vector<TPassResultPtr> day;
        for (int s = 0; s < 86400; ++s) {
            display->LiveValues[0] = QString::number(s * 3);
            display->LiveValues[2] = QString::number(100000 + s / 7);
            display->CommStatus = s % 3600 == 0 ? status::CommFailed : status::Waiting;
            auto pass = std::make_shared<TPassResult>();
            pass->Time = midnight.addSecs(s);
            pass->Displays = {ShowDisplay(*display)};
            day.push_back(std::move(pass));
        }
        THistoryStore store;
        if (!store.Open(home.path())) {
            state.SkipWithError("cannot open the history");
            return;
        }
        const qint64 before = QFileInfo(DatabasePath(home.path())).size();
        for (size_t i = 0; i < day.size(); i += 4) // a pass every 250 ms batch at one a second
            store.Record(
                {day.begin() + qsizetype(i), day.begin() + qsizetype(std::min(day.size(), i + 4))});
        store.Database().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        state.counters["bytes_per_display_day"] =
            double(QFileInfo(DatabasePath(home.path())).size() - before);
        state.counters["values_per_poll"] = double(day.front()->Displays.front().Values.size());
    }
}
BENCHMARK(BM_StoreSizePerDisplayDay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace pollara
