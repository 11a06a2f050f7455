// pollara-cli distribute: runs the distribution line as the window does, on the channel of the
// environment, with the acquisition line when messages show live values, and prints every
// frame sent ("W400 001 | top line | bottom line").
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"

#include <mutex>

namespace pollara::cli {

namespace {

// Whether any section of any message shows a value of an acquisition display (every
// variable code but the date, the time and "None").
bool MessagesUseLiveValues(const TDistDisplayLists& lists) {
    for (const TDistDisplayList& list : lists)
        for (const auto& display : list)
            for (const auto& message : display->Messages)
                for (const auto& line : message->Lines)
                    for (const auto& section : line->Sections) {
                        const QString& code = section->DisplayVariable.DisplayVariable;
                        if (section->Type == stVariable && code != "G" && code != "H" &&
                            code != "I")
                            return true;
                    }
    return false;
}

int RunDistribute(const QStringList& arguments) {
    CliOptions options(arguments, {"home", "seconds"});
    std::optional<double> seconds;
    options.PositiveNumber("seconds", seconds);
    if (!options.Ok()) {
        PrintError(options.Error());
        return kExitUsage;
    }

    TEnvironmentData environment;
    if (!LoadCliEnvironment(environment)) return kExitEnvironment;
    if (environment.DistDisplays[0].empty() && environment.DistDisplays[1].empty()) {
        PrintError("no message displays are defined in " + EnvironmentFilePath());
        return kExitNothingToDo;
    }

    // From here on Ctrl-C and SIGTERM end the command in order, an open under way included.
    InstallStopSignals();
    TLogFiles logs;
    OpenCliLogs(logs);
    std::mutex displayLock;
    TLineRun acquisition(TRunLine::Acquisition, environment, displayLock, logs);
    TLineRun distribution(TRunLine::Distribution, environment, displayLock, logs);
    distribution.FrameSent = [](const W400Frame& frame, bool sent) {
        PrintLine(sent ? frame.Readable() : frame.Readable() + QStringLiteral("  (not sent)"));
    };
    QString failure;
    if (MessagesUseLiveValues(environment.DistDisplays) && !StartRun(acquisition, failure)) {
        if (failure.isEmpty()) return kExitOk; // stopped before the channel opened
        // The messages are still sent; their live values stay empty.
        PrintError(failure + "; live values stay empty");
    }
    if (!StartRun(distribution, failure)) {
        if (failure.isEmpty()) return kExitOk;
        PrintError(failure);
        return kExitChannel;
    }

    const int exitCode = FollowPasses(distribution, QStringLiteral("message send thread"), seconds,
                                      logs, [](uint64_t) { return true; });
    EndRuns({&distribution, &acquisition});
    return exitCode;
}

const CliCommandRegistration registration{
    {"distribute", "[--home DIR] [--seconds S]",
     "Sends the messages of the environment's message displays, polling the acquisition "
     "displays when messages show their values, and prints every frame sent until Ctrl-C.",
     &RunDistribute}};

} // namespace

} // namespace pollara::cli
