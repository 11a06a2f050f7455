// How fast the programming link reads a unit's two 1 KiB blocks (ReadAllSettings: open,
// four system words, sixteen 80h-byte reads, close) from the simulator over TCP:
//  - at a simulated 9600 baud, against the time the bytes alone need on the line (bytes each
//    way x 10 bits / baud; the link is half duplex, so both ways add up).
//    "elapsed_over_wire" is that ratio;
//  - with no line speed and no latency, the time of one whole read.
#include "programming/NetTarsa.h"
#include "sim/SimServer.h"

#include "CountingBackend.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <atomic>

namespace pollara {
namespace {

sim::SimConfig OneUnit(int baud) {
    sim::SimConfig config;
    config.Baud = baud;
    sim::SimDisplay display;
    display.Address = "01";
    config.Displays.push_back(display);
    return config;
}

void ReadAllSettings(benchmark::State& state, int baud) {
    sim::SimServer server(OneUnit(baud));
    QString error;
    if (!server.StartTcp(0, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::atomic<qint64> bytes{0};
    TNetTarsa session([&](const ChannelSettings& settings) {
        return std::make_unique<bench::CountingBackend>(MakeDeviceBackend(settings), bytes);
    });
    const ChannelSettings channel{0,     9600, "127.0.0.1", QString::number(server.TcpPort()),
                                  false, {}};
    double elapsedSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QString message;
        if (!session.ReadAllSettings(channel, 1, message)) {
            state.SkipWithError(message.toStdString().c_str());
            break;
        }
        elapsedSeconds += clock.nsecsElapsed() / 1e9;
    }
    const double iterations = double(state.iterations());
    const double bytesPerRead = double(bytes.load()) / iterations;
    state.counters["bytes_on_line"] = bytesPerRead;
    state.counters["seconds_per_read"] = elapsedSeconds / iterations;
    if (baud > 0)
        state.counters["elapsed_over_wire"] =
            (elapsedSeconds / iterations) / (bytesPerRead * 10.0 / baud);
}

void BM_ReadAllSettingsAt9600Baud(benchmark::State& state) {
    ReadAllSettings(state, 9600);
}
BENCHMARK(BM_ReadAllSettingsAt9600Baud)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ReadAllSettingsOverTcp(benchmark::State& state) {
    ReadAllSettings(state, 0);
}
BENCHMARK(BM_ReadAllSettingsOverTcp)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
} // namespace pollara
