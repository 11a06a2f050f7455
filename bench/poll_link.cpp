// How fast the data poll link runs against the display-network simulator over TCP:
//  - queries per second with an answer at once (no line speed, no latency);
//  - at a simulated 9600 baud, the time of one full pass of the poll thread over a network
//    of one display per type, against the time the bytes alone need on the line
//    (bytes each way x 10 bits / baud). "cycle_over_wire" is that ratio.
#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/PollExchange.h"
#include "fieldcomm/PollProtocol.h"
#include "sim/SimServer.h"
#include "support/DisplayFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace pollara {
namespace {

const char* const kValue = "12345"; // every display answers this, so answer sizes are known

sim::SimConfig Network(int baud) {
    sim::SimConfig config;
    config.Baud = baud;
    for (int type = 0; type < kAcqTypeCount; ++type) {
        sim::SimDisplay display;
        display.Type = type;
        display.Address = QStringLiteral("0") + QString::number(type);
        display.Firmware = QStringLiteral("1.3.3");
        display.Motion = sim::Motion::Fixed;
        for (QString& value : display.Values)
            value = kValue;
        config.Displays.push_back(display);
    }
    return config;
}

TAcqDisplayLists Lists() {
    TAcqDisplayLists lists;
    for (int type = 0; type < kAcqTypeCount; ++type) {
        lists[type].push_back(test::MakeDisplay(type, QStringLiteral("0") + QString::number(type)));
    }
    return lists;
}

ChannelSettings TcpTo(const sim::SimServer& server) {
    return {0, 9600, "127.0.0.1", QString::number(server.TcpPort()), false, {}};
}

void BM_PollQueriesOverTcp(benchmark::State& state) {
    sim::SimServer server(Network(0));
    QString error;
    if (!server.StartTcp(0, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    Channel port(TcpTo(server));
    if (!port.Open(error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    TPollExchange poller(port); // no log sinks: nothing is written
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
    port.Close();
}
BENCHMARK(BM_PollQueriesOverTcp)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_FullPassAt9600Baud(benchmark::State& state) {
    const int baud = 9600;
    sim::SimServer server(Network(baud));
    QString error;
    if (!server.StartTcp(0, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    // Bytes of one pass: every query frame (with checksum) and its answer
    // (address, ":", status, value, CR, checksum).
    TAcqDisplayLists lists = Lists();
    qint64 bytes = 0;
    for (const TAcqDisplayList& list : lists)
        for (const auto& display : list)
            for (const int code :
                 PollQueryCodes(display->DisplayType, FirmwareNumber(*display), false)) {
                bytes += BuildQuery(display->DisplayAddress, PollCode(code)).size() + 2;
                bytes += display->DisplayAddress.size() + 2 + qsizetype(strlen(kValue)) + 3;
            }
    const double wireSeconds = double(bytes) * 10.0 / baud;

    TLogFiles logs;
    std::mutex displayLock;
    TDataPollThread poller(lists, displayLock, logs, TcpTo(server));
    if (!poller.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    if (!poller.WaitForPass(0, 60000)) {
        state.SkipWithError("no first pass");
        return;
    }
    double totalSeconds = 0;
    for (auto _ : state) {
        const uint64_t before = poller.PassCount();
        const auto start = std::chrono::steady_clock::now();
        if (!poller.WaitForPass(before, 60000)) {
            state.SkipWithError("pass did not end");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        totalSeconds += took.count();
    }
    poller.RunState = rsStopped;
    poller.Wait();
    state.counters["bytes_per_pass"] = double(bytes);
    state.counters["wire_ms"] = wireSeconds * 1000;
    state.counters["cycle_over_wire"] = totalSeconds / double(state.iterations()) / wireSeconds;
}
BENCHMARK(BM_FullPassAt9600Baud)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace pollara
