// What the link statistics and the traffic monitor cost the data poll link, against the
// display-network simulator over TCP with answers at once (no line speed, no latency):
//  - BM_PollQueries/insight:0, :1 and :2: time per query with nothing kept, with the
//    statistics kept and the monitor closed, and with a monitor attached that takes and formats
//    every frame as the window does (ten times a second). The ratio :2 over :1 is the monitor's
//    cost (aim: at most 1.05); :1 over :0 that of the statistics.
//  - BM_MonitorShareOf256Displays: the poll thread walks 256 displays at full speed while a
//    monitor follows every frame; "monitor_core_share" is the monitor thread's CPU time over
//    the wall time (1.0 = one whole core), "frames_per_s" what it followed.
#include "BenchSupport.h"
#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/PollExchange.h"
#include "fieldcomm/PollProtocol.h"
#include "lines/TrafficMonitor.h"
#include "sim/SimServer.h"
#include "support/DisplayFixtures.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace pollara {
namespace {

sim::SimDisplay FixedCounter(const QString& address) {
    sim::SimDisplay display;
    display.Type = dtCounting;
    display.Address = address;
    display.Motion = sim::Motion::Fixed;
    for (QString& value : display.Values)
        value = "12345";
    return display;
}

using bench::TcpTo;
using bench::ThreadCpuSeconds;

// A monitor on a thread of its own that takes every frame and formats its line, as the window
// does every 100 ms; it keeps the last lines in a bounded history as the window does.
class FollowingMonitor {
  public:
    explicit FollowingMonitor(TTrafficRing& ring) : m_monitor(ring) {
        m_thread = std::thread([this] {
            const double cpuStart = ThreadCpuSeconds();
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                Take();
            }
            Take();
            m_cpuSeconds = ThreadCpuSeconds() - cpuStart;
        });
    }
    ~FollowingMonitor() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    uint64_t Frames() const { return m_frames; }
    uint64_t Dropped() const { return m_monitor.Dropped(); }
    double CpuSeconds() const { return m_cpuSeconds; }

  private:
    void Take() {
        const size_t arrived = m_monitor.Follow();
        const auto& history = m_monitor.History();
        for (size_t i = history.size() - arrived; i < history.size(); ++i) {
            const QString line = FormatTrafficLine(history[i]);
            benchmark::DoNotOptimize(line.size());
        }
        m_frames += arrived;
    }

    TTrafficMonitor m_monitor;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    uint64_t m_frames = 0;
    double m_cpuSeconds = 0;
};

// range(0): 0 nothing kept, 1 statistics kept and the monitor closed, 2 the monitor following.
void BM_PollQueries(benchmark::State& state) {
    sim::SimConfig config;
    config.Displays.push_back(FixedCounter("01"));
    sim::SimServer server(config);
    if (!bench::StartSimulator(server, state)) return;
    QString error;
    Channel port(TcpTo(server));
    if (!port.Open(error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    TLinkInsight insight;
    TPollExchange poller(port); // no log sinks: nothing is written
    if (state.range(0) >= 1) poller.Insight = &insight;
    std::unique_ptr<FollowingMonitor> monitor;
    if (state.range(0) == 2) monitor = std::make_unique<FollowingMonitor>(insight.Traffic);
    const QByteArray query = BuildQuery("01", "");
    QByteArray value;
    for (auto _ : state) {
        if (poller.Poll(query, value) != TPollExchange::Result::Answered) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    if (monitor) {
        monitor->Stop();
        state.counters["frames_followed"] = double(monitor->Frames());
        state.counters["frames_dropped"] = double(monitor->Dropped());
    }
    port.Close();
}
BENCHMARK(BM_PollQueries)
    ->ArgName("insight")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0)
    ->UseRealTime();

void BM_MonitorShareOf256Displays(benchmark::State& state) {
    bench::TCounterNetwork network = bench::CounterNetwork(256, sim::Motion::Fixed);
    TAcqDisplayLists& lists = network.Lists;
    sim::SimServer server(network.Config);
    if (!bench::StartSimulator(server, state)) return;
    QString error;
    TLogFiles logs;
    std::mutex displayLock;
    TLinkInsight insight;
    TDataPollThread poller(lists, displayLock, logs, TcpTo(server));
    poller.Insight = &insight;
    FollowingMonitor monitor(insight.Traffic);
    const auto start = std::chrono::steady_clock::now();
    if (!poller.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (!poller.WaitForPass(poller.PassCount(), 120000)) {
            state.SkipWithError("pass did not end");
            break;
        }
    }
    poller.StopAndWait();
    monitor.Stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["monitor_core_share"] = monitor.CpuSeconds() / wall;
    state.counters["frames_per_s"] = double(monitor.Frames()) / wall;
    state.counters["frames_dropped"] = double(monitor.Dropped());
}
BENCHMARK(BM_MonitorShareOf256Displays)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
} // namespace pollara
