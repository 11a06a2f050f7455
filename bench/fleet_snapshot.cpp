// What a settings snapshot of N displays costs at 9600 baud, against the line time of one
// display's Read All Settings (its bytes both ways x 10 bits / baud; the link is half duplex):
//  - "elapsed_over_n_wire": the snapshot's wall time over N x that line time, with the poll
//    running beside it; each display is one job of the acquisition line's owner (Scan for
//    Version: its version, then its blocks), given one after the other as the window does;
//  - "poll_share": the part of the snapshot's wall time in which the poll had the line between
//    two displays, and "poll_queries" how many value queries it sent meanwhile.
// The second argument is 1 with the poll running, 0 with it stopped (the fleet's own cost).
#include "fleet/FleetOperations.h"
#include "fleet/FleetRun.h"
#include "programming/Lbk2Com.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"
#include "workspace/Workspace.h"

#include "CountingBackend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace pollara {
namespace {

constexpr int kBaud = 9600;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void BM_SnapshotAt9600BaudWithThePollRunning(benchmark::State& state) {
    test::EnsureCoreApplication();
    const int count = int(state.range(0));
    const bool polling = state.range(1) != 0;
    const QString bin = QCoreApplication::applicationDirPath();
    sim::SimConfig config;
    config.Baud = kBaud;
    config.ParamsDirectory = bin;
    for (int i = 1; i <= count; ++i) {
        sim::SimDisplay display;
        display.Address = QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'));
        config.Displays.push_back(display);
    }
    sim::SimServer server(config);
    QString error;
    if (!server.StartTcp(0, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    QTemporaryDir home;
    for (const QString& file : QDir(bin).entryList({"params.*"}, QDir::Files))
        QFile::copy(QDir(bin).filePath(file), QDir(home.path()).filePath(file));
    const ChannelSettings channel{0,     kBaud, "127.0.0.1", QString::number(server.TcpPort()),
                                  false, {}};

    // The reference: one display's Read All Settings alone, its bytes on the line.
    std::atomic<qint64> bytes{0};
    TNetTarsa reference([&](const ChannelSettings& settings) {
        return std::make_unique<bench::CountingBackend>(MakeDeviceBackend(settings), bytes);
    });
    QString message;
    if (!reference.ReadAllSettings(channel, 1, message)) {
        state.SkipWithError(message.toStdString().c_str());
        return;
    }
    const double wireOne = double(bytes.load()) * 10.0 / kBaud;

    TScriptedPrompts prompts;
    TWorkspace workspace(home.path(), prompts);
    workspace.Environment.Acquisition = channel;
    for (const sim::SimDisplay& display : config.Displays)
        workspace.Environment.AcqDisplays[dtCounting].push_back(
            test::MakeDisplay(dtCounting, display.Address, 1, 3, 3));
    TLbk2Com session;
    TFleetRun run([&](TLineJob job) { return workspace.SubmitAcqJob(std::move(job)); }, session);
    run.Channel = channel;
    run.ProgramDirectory = home.path();
    if (polling) workspace.AcqPlay(dtCounting);
    if (polling && !WaitFor([&] { return workspace.AcqPassCount() >= 1; }, 30000)) {
        state.SkipWithError("the poll did not complete a pass");
        return;
    }

    double elapsed = 0, onLine = 0, polled = 0;
    int read = 0;
    for (auto _ : state) {
        std::atomic<qint64> jobNanoseconds{0};
        std::atomic<int> displaysRead{0};
        std::vector<TFleetStep> steps;
        for (const auto& display : workspace.Environment.AcqDisplays[dtCounting])
            steps.push_back({display->Snapshot().DisplayAddress,
                             [&, target = display.get()](TParamOperations& operations,
                                                         TProgrammingSession& programming) {
                                 QElapsedTimer job;
                                 job.start();
                                 if (ReadDisplaySnapshot(operations, programming, *target).Read)
                                     ++displaysRead;
                                 jobNanoseconds += job.nsecsElapsed();
                             }});
        server.ClearReceived();
        bool finished = false;
        const auto connection =
            QObject::connect(&run, &TFleetRun::Finished, [&](bool, bool) { finished = true; });
        QElapsedTimer clock;
        clock.start();
        run.Start(std::move(steps));
        WaitFor([&] { return finished; }, 600000);
        elapsed += clock.nsecsElapsed() / 1e9;
        onLine += jobNanoseconds.load() / 1e9;
        read += displaysRead.load();
        QObject::disconnect(connection);
        // The poll's queries between the displays (the programming frames begin otherwise).
        for (const QByteArray& frame : server.ReceivedFrames())
            polled += frame.startsWith("\x01T") ? 1 : 0;
    }
    workspace.AcqStop();
    WaitFor([&] { return !workspace.DataPollRunExists(); }, 5000);
    const double iterations = double(state.iterations());
    state.counters["wire_one_read_s"] = wireOne;
    state.counters["seconds_per_snapshot"] = elapsed / iterations;
    state.counters["elapsed_over_n_wire"] = (elapsed / iterations) / (count * wireOne);
    state.counters["poll_share"] = (elapsed - onLine) / elapsed;
    state.counters["displays_read"] = read / iterations;
    state.counters["poll_queries"] = polled / iterations;
}
BENCHMARK(BM_SnapshotAt9600BaudWithThePollRunning)
    ->Args({3, 1})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
} // namespace pollara
