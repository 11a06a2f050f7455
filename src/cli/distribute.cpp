// pollara-cli distribute: runs the message send thread on the distribution channel of the
// environment, with the data poll thread on the acquisition channel when messages show live
// values, and prints every frame sent ("W400 001 | top line | bottom line").
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MsgSendThread.h"

#include <memory>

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

    TLogFiles logs;
    OpenCliLogs(logs);
    std::mutex displayLock;
    std::unique_ptr<TDataPollThread> poller;
    if (MessagesUseLiveValues(environment.DistDisplays)) {
        poller = std::make_unique<TDataPollThread>(environment.AcqDisplays, displayLock, logs,
                                                   environment.Acquisition);
        QString failure;
        if (!StartWorker(*poller, QStringLiteral("acquisition"), failure)) {
            // The messages are still sent; their live values stay empty.
            PrintError(failure + "; live values stay empty");
            poller.reset();
        }
    }

    TMsgSendThread sender(environment.AcqDisplays, environment.DistDisplays, displayLock, logs,
                          environment.Distribution);
    sender.FrameSent = [](const W400Frame& frame, bool sent) {
        PrintLine(sent ? frame.Readable() : frame.Readable() + QStringLiteral("  (not sent)"));
    };
    QString failure;
    if (!StartWorker(sender, QStringLiteral("distribution"), failure)) {
        PrintError(failure);
        return kExitChannel;
    }
    InstallStopSignals();

    const int exitCode = FollowPasses(sender, QStringLiteral("message send thread"), seconds, logs,
                                      [](uint64_t) { return true; });
    sender.StopAndWait();
    if (poller) poller->StopAndWait();
    return exitCode;
}

const CliCommandRegistration registration{
    {"distribute", "[--home DIR] [--seconds S]",
     "Sends the messages of the environment's message displays, polling the acquisition "
     "displays when messages show their values, and prints every frame sent until Ctrl-C.",
     &RunDistribute}};

} // namespace

} // namespace pollara::cli
