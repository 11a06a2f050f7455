// The message display grid's refresh, ten times a second while messages are sent: one refresh
// of 100 message displays whose status and current message the send thread moved on (each
// row read under DisplayLock, texts compared, changed cells announced).
//
// "core_pct_at_10Hz" is the share of one core that ten refreshes a second take.
#include "fieldcomm/MsgSendThread.h"
#include "workspace/DistGridModel.h"

#include <benchmark/benchmark.h>

using namespace pollara;

namespace {

constexpr int kDisplays = 100;

void BM_DistGridRefresh(benchmark::State& state) {
    std::mutex displayLock;
    TDistDisplayList list;
    for (int i = 0; i < kDisplays; ++i) {
        auto display = std::make_unique<TDistributionDisplay>();
        display->DisplayAddress = QString::number(i + 1);
        display->DisplayName = QStringLiteral("Board %1").arg(i + 1);
        for (int m = 0; m < 3; ++m) {
            display->Messages.push_back(std::make_unique<TDistributionMessage>());
            display->Messages.back()->AddDefaultLines();
        }
        list.push_back(std::move(display));
    }
    TDistGridModel model(displayLock);
    model.SetDisplayList(&list);
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // What one send pass leaves behind: every status and half the current messages moved.
        ++pass;
        for (int i = 0; i < kDisplays; ++i) {
            TDistributionDisplay& display = *list[std::size_t(i)];
            display.CommStatus = pass % 2 ? diststatus::Sending : diststatus::Waiting;
            if (i % 2 == 0) display.CurrentMessage = pass % 3;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.Refresh());
    }
    // seconds per refresh / 0.001 = percent of one core at ten refreshes a second.
    state.counters["core_pct_at_10Hz"] = benchmark::Counter(
        0.001, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DistGridRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
