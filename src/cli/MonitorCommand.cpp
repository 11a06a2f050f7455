// pollara-cli monitor: polls the acquisition displays of the environment (and sends the
// messages of its message displays, when it has any) and prints every frame on both lines as
// the traffic monitor shows it, until Ctrl-C or the time limit.
#include "app/TrafficMonitor.h"
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MsgSendThread.h"

#include <QElapsedTimer>

#include <memory>
#include <thread>

namespace pollara::cli {

namespace {

constexpr int kFollowMs = 100;

// Prints the frames that came since the last call.
void PrintNewFrames(TTrafficMonitor& monitor) {
    for (const TTrafficFrame& frame : monitor.TakeFrames())
        PrintLine(FormatTrafficLine(frame));
}

int RunMonitor(const QStringList& arguments) {
    CliOptions options(arguments, {"home", "seconds"});
    std::optional<double> seconds;
    options.PositiveNumber("seconds", seconds);
    if (!options.Ok()) {
        PrintError(options.Error());
        return kExitUsage;
    }
    TEnvironmentData environment;
    if (!LoadCliEnvironment(environment)) return kExitEnvironment;
    bool anyAcq = false;
    for (const TAcqDisplayList& list : environment.AcqDisplays)
        anyAcq = anyAcq || !list.empty();
    const bool anyDist =
        !environment.DistDisplays[0].empty() || !environment.DistDisplays[1].empty();
    if (!anyAcq && !anyDist) {
        PrintError("no displays are defined in " + EnvironmentFilePath());
        return kExitNothingToDo;
    }

    TLogFiles logs;
    OpenCliLogs(logs);
    TLinkInsight insight;
    TTrafficMonitor monitor(insight.Traffic);
    std::mutex displayLock;
    std::unique_ptr<TDataPollThread> poller;
    std::unique_ptr<TMsgSendThread> sender;
    QString failure;
    if (anyAcq) {
        poller = std::make_unique<TDataPollThread>(environment.AcqDisplays, displayLock, logs,
                                                   environment.Acquisition);
        poller->Insight = &insight;
        if (!StartWorker(*poller, QStringLiteral("acquisition"), failure)) {
            PrintError(failure);
            poller.reset();
        }
    }
    if (anyDist) {
        sender = std::make_unique<TMsgSendThread>(environment.AcqDisplays, environment.DistDisplays,
                                                  displayLock, logs, environment.Distribution);
        sender->Insight = &insight;
        if (!StartWorker(*sender, QStringLiteral("distribution"), failure)) {
            PrintError(failure);
            sender.reset();
        }
    }
    if (!poller && !sender) return kExitChannel;
    InstallStopSignals();

    int exitCode = kExitOk;
    QElapsedTimer clock;
    clock.start();
    while (!StopRequested() && !(seconds && clock.elapsed() >= qint64(*seconds * 1000))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFollowMs));
        PrintNewFrames(monitor);
        if ((poller && !poller->IsRunning()) || (sender && !sender->IsRunning())) {
            PrintError(QStringLiteral("a worker ended unexpectedly; see ") + logs.ErrorLogPath());
            exitCode = kExitFailed;
            break;
        }
    }
    if (sender) sender->StopAndWait();
    if (poller) poller->StopAndWait();
    PrintNewFrames(monitor);
    if (monitor.Dropped() > 0)
        PrintError(QString::number(monitor.Dropped()) + QStringLiteral(" frames were dropped"));
    return exitCode;
}

const CliCommandRegistration registration{
    {"monitor", "[--home DIR] [--seconds S]",
     "Polls the acquisition displays (and sends the messages) of the environment and prints every "
     "frame sent and received on both lines until Ctrl-C.",
     &RunMonitor}};

} // namespace

} // namespace pollara::cli
