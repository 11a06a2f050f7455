// pollara-cli monitor: polls the acquisition displays of the environment (and sends the
// messages of its message displays, when it has any) and prints every frame on both lines as
// the traffic monitor shows it, until Ctrl-C or the time limit.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "lines/TrafficMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>
#include <utility>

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

    // From here on Ctrl-C and SIGTERM end the command in order, an open under way included.
    InstallStopSignals();
    TLogFiles logs;
    OpenCliLogs(logs);
    TLinkInsight insight;
    TTrafficMonitor monitor(insight.Traffic);
    std::mutex displayLock;
    TLineRun acquisition(TRunLine::Acquisition, environment, displayLock, logs);
    TLineRun distribution(TRunLine::Distribution, environment, displayLock, logs);
    const std::pair<TLineRun*, bool> runs[] = {{&acquisition, anyAcq}, {&distribution, anyDist}};
    bool started = false;
    for (const auto& [run, wanted] : runs) {
        if (!wanted) continue;
        run->Insight = &insight;
        QString failure;
        if (StartRun(*run, failure))
            started = true;
        else if (failure.isEmpty())
            return kExitOk; // stopped before the channel opened
        else
            PrintError(failure);
    }
    if (!started) return kExitChannel;

    int exitCode = kExitOk;
    QElapsedTimer clock;
    clock.start();
    while (!StopRequested() && !(seconds && clock.elapsed() >= qint64(*seconds * 1000))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFollowMs));
        QCoreApplication::processEvents(); // the runs' reports
        PrintNewFrames(monitor);
        if ((acquisition.Exists() && !acquisition.Alive()) ||
            (distribution.Exists() && !distribution.Alive())) {
            PrintError(QStringLiteral("a worker ended unexpectedly; see ") + logs.ErrorLogPath());
            exitCode = kExitFailed;
            break;
        }
    }
    EndRuns({&distribution, &acquisition});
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
