#pragma once
// What the benchmarks that run the poll thread against the simulator share: a network of many
// counting displays, the channel to the simulator, and a thread's CPU clock.
#include "fieldcomm/ChannelSettings.h"
#include "model/AcqDisplay.h"
#include "sim/SimServer.h"
#include "support/DisplayFixtures.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace pollara::bench {

inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Starts the simulator on a free TCP port; a benchmark that cannot have it is skipped.
inline bool StartSimulator(sim::SimServer& server, benchmark::State& state) {
    QString error;
    if (server.StartTcp(0, &error)) return true;
    state.SkipWithError(error.toStdString().c_str());
    return false;
}

inline ChannelSettings TcpTo(const sim::SimServer& server) {
    return {0, 9600, "127.0.0.1", QString::number(server.TcpPort()), false, {}};
}

// `count` counting displays at addresses "000", "001", ...: the simulator's side (`motion`
// moves their values) and the poller's list.
struct TCounterNetwork {
    sim::SimConfig Config;
    TAcqDisplayLists Lists;
};

inline TCounterNetwork CounterNetwork(int count, sim::Motion motion) {
    TCounterNetwork network;
    for (int i = 0; i < count; ++i) {
        sim::SimDisplay display;
        display.Type = dtCounting;
        display.Address = QString::number(i).rightJustified(3, u'0');
        display.Motion = motion;
        for (QString& value : display.Values)
            value = "12345";
        network.Config.Displays.push_back(display);
        network.Lists[dtCounting].push_back(test::MakeDisplay(dtCounting, display.Address));
    }
    return network;
}

} // namespace pollara::bench
