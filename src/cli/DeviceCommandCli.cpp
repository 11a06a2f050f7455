// pollara-cli reset, trigger and uservalue: the device commands on the environment's
// acquisition channel. Exit 0 when the display acknowledged, 1 on any failure, with the
// program's own message on standard error.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "lines/DeviceCommands.h"
#include "lines/LineJobs.h"
#include "storage/ProgramHome.h"
#include "workspace/AcqDisplayList.h"

namespace pollara::cli {

namespace {

// The words that are not options; "--home DIR" is taken by the program's directory, `flags`
// are options without a value. False with the message on a word it does not know.
bool ReadArguments(const QStringList& arguments, const QStringList& flags, QStringList& positional,
                   QStringList& givenFlags) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // The folder option is only stepped over here, in both spellings, so that its value does
        // not end up among the words: "--home D 12" leaves just "12". These two tests stand before
        // the general "--" tests, which would refuse it as unknown.
        if (word == QLatin1String("--home")) {
            if (++i >= arguments.size()) {
                PrintError(QStringLiteral("--home needs a folder after it"));
                return false;
            }
        } else if (word.startsWith(QLatin1String("--home="))) {
        } else if (word.startsWith(QLatin1String("--")) && flags.contains(word.mid(2))) {
            // Flags are matched and stored without their dashes: "--all" is looked up as "all" in
            // `flags`, and callers ask for it under that name.
            givenFlags << word.mid(2);
        } else if (word.startsWith(QLatin1String("--"))) {
            // Any other word with two dashes ends here, so a user value such as "--5" is refused
            // while "-5" passes as a plain word.
            PrintError(QStringLiteral("unknown option ") + word);
            return false;
        } else {
            positional << word;
        }
    }
    return true;
}

// Runs the command as a job on the acquisition line, as the window does, and waits for it.
bool OnLine(TCliEnvironment& cliEnvironment, const std::function<bool()>& command,
            TPrompts& prompts) {
    // RunOnLine returns only once the job is over, which is what lets the callers' lambdas capture
    // their locals by reference.
    return cliEnvironment.RunOnLine(CommandJob(TCommandTiming{}, command, {}), prompts).Ok;
}

// Null means the reason has already been printed, so callers just return their exit code. The
// display belongs to the environment's lists; callers must not free it.
TTarsaSeriesDisplay* FindOrReport(TEnvironmentData& environment, const QString& address) {
    TTarsaSeriesDisplay* display = FindAcqDisplay(environment.AcqDisplays, address).Display;
    if (!display)
        PrintError(QStringLiteral("no acquisition display with the address ") + address +
                   QStringLiteral(" in ") + EnvironmentFilePath());
    return display;
}

// Sends either one ResetAll job or a separate job for each named display. The command line is
// checked before Load, so a malformed one never gets as far as the environment.
int RunReset(const QStringList& arguments) {
    QStringList addresses;
    QStringList flags;
    if (!ReadArguments(arguments, {"all"}, addresses, flags)) return kExitCommandFailed;
    const bool all = flags.contains(QStringLiteral("all"));
    // Exactly one of the two forms must be given. With "--all 12" both sides are true, with no
    // word at all both are false; either way they are equal and the command is refused.
    if (all == !addresses.isEmpty()) {
        PrintError(QStringLiteral("give the displays' addresses or --all"));
        return kExitCommandFailed;
    }
    TCliEnvironment cliEnvironment;
    if (!cliEnvironment.Load()) return kExitEnvironment;
    TEnvironmentData& environment = cliEnvironment.Data();
    TStderrPrompts prompts;
    TDeviceCommands commands(environment.Acquisition, prompts);
    commands.ExportOnReset = cliEnvironment.ExportOnReset();
    if (all) {
        // One display that is both active and scanned is enough. An empty list, or one with
        // unscanned displays only, ends with a message instead of a claim that all were reset.
        bool any = false;
        for (const TAcqDisplayList& list : environment.AcqDisplays)
            for (const auto& display : list)
                any = any || (display->Active && display->VersionInfoObtained);
        if (!any) {
            PrintError(QStringLiteral("no active, scanned acquisition display to reset"));
            return kExitCommandFailed;
        }
        if (!prompts.ConfirmYes(commandtext::ConfirmResetAll) ||
            !OnLine(
                cliEnvironment, [&] { return commands.ResetAll(environment.AcqDisplays); },
                prompts))
            return kExitCommandFailed;
        PrintLine(QStringLiteral("All active, scanned displays were reset."));
        return kExitOk;
    }
    // Every address is resolved before the first reset: for "12 99" with 99 unknown, the command
    // fails here and display 12 is left alone. An address given twice gets two entries and goes
    // through the loop below twice.
    std::vector<TTarsaSeriesDisplay*> displays;
    for (const QString& address : addresses) {
        TTarsaSeriesDisplay* display = FindOrReport(environment, address);
        if (!display) return kExitCommandFailed;
        displays.push_back(display);
    }
    bool allReset = true;
    for (TTarsaSeriesDisplay* display : displays) {
        // The && keeps a display that MayResetRow refuses from getting a job on the line. A
        // failure does not end the loop; the remaining displays are still tried.
        const bool reset =
            commands.MayResetRow(*display) &&
            OnLine(
                cliEnvironment, [&] { return commands.ResetFromRow(*display); }, prompts);
        if (reset)
            PrintLine(QStringLiteral("Display ") + display->DisplayAddress +
                      QStringLiteral(" was reset."));
        // One failure decides the exit code: if the second of three displays fails, two success
        // lines are printed and the result is still kExitCommandFailed.
        allReset = allReset && reset;
    }
    return allReset ? kExitOk : kExitCommandFailed;
}

int RunTrigger(const QStringList& arguments) {
    QStringList words;
    QStringList flags;
    if (!ReadArguments(arguments, {}, words, flags)) return kExitCommandFailed;
    // The count is tested first, so words[1] is never read from a shorter list. The input is
    // compared as text, which refuses "01" and leaves toInt below nothing to fail on.
    if (words.size() != 2 || (words[1] != QLatin1String("1") && words[1] != QLatin1String("2"))) {
        PrintError(QStringLiteral("give the display's address and the input, 1 or 2"));
        return kExitCommandFailed;
    }
    TCliEnvironment cliEnvironment;
    if (!cliEnvironment.Load()) return kExitEnvironment;
    TEnvironmentData& environment = cliEnvironment.Data();
    TTarsaSeriesDisplay* display = FindOrReport(environment, words[0]);
    if (!display) return kExitCommandFailed;
    // The success message is the program's own notice; it goes to standard output.
    TStderrPrompts prompts(TStderrPrompts::Notices::InformationToOutput);
    TDeviceCommands commands(environment.Acquisition, prompts);
    const int input = words[1].toInt();
    return OnLine(
               cliEnvironment, [&] { return commands.TriggerInput(display, input); }, prompts)
               ? kExitOk
               : kExitCommandFailed;
}

// Checks the value against the display's limit, stores it, saves the environment and sends it
// last. A refusal by the checks leaves the old value in place; a failed send leaves the new one
// saved, though the exit code reports failure.
int RunUserValue(const QStringList& arguments) {
    QStringList words;
    QStringList flags;
    if (!ReadArguments(arguments, {}, words, flags)) return kExitCommandFailed;
    if (words.size() != 2) {
        PrintError(QStringLiteral("give the display's address and the value"));
        return kExitCommandFailed;
    }
    TCliEnvironment cliEnvironment;
    if (!cliEnvironment.Load()) return kExitEnvironment;
    TEnvironmentData& environment = cliEnvironment.Data();
    TTarsaSeriesDisplay* display = FindOrReport(environment, words[0]);
    if (!display) return kExitCommandFailed;
    // Trimmed before it is measured, so outer spaces do not count: " 123 " has length 3 and fits a
    // limit of 3.
    const QString value = words[1].trimmed();
    const std::optional<int> limit = UserValueLimit(display->Snapshot());
    if (!limit) {
        PrintError(commandtext::UserValueNotTaken(display->DisplayAddress));
        return kExitCommandFailed;
    }
    if (value.size() > *limit) {
        PrintError(commandtext::UserValueTooLong(display->DisplayAddress, value.size(), *limit));
        return kExitCommandFailed;
    }
    {
        // FieldLock guards the field against other threads using the display. The block releases
        // it before the save and the line job, so neither runs with the lock held.
        std::lock_guard lock(display->FieldLock);
        display->UserDefinedValue = value;
    }
    if (!cliEnvironment.Save()) return kExitCommandFailed;
    TStderrPrompts prompts;
    TDeviceCommands commands(environment.Acquisition, prompts);
    // The job is given the display and not the text, so the field has to be set before this point.
    if (!OnLine(
            cliEnvironment, [&] { return commands.WriteUserValue(*display); }, prompts))
        return kExitCommandFailed;
    PrintLine(QStringLiteral("Display ") + display->DisplayAddress +
              QStringLiteral(" shows the user defined value."));
    return kExitOk;
}

// Built during static initialization; the function pointer is the only way to reach RunReset from
// outside the unnamed namespace.
const CliCommandRegistration resetRegistration{
    {"reset", "[--home DIR] ADDR...|--all",
     "Resets the displays with these addresses, or every active, scanned display.", &RunReset}};
const CliCommandRegistration triggerRegistration{
    {"trigger", "[--home DIR] ADDR 1|2", "Triggers input 1 or 2 of the display.", &RunTrigger}};
const CliCommandRegistration userValueRegistration{
    {"uservalue", "[--home DIR] ADDR TEXT",
     "Stores TEXT as the display's user defined value and sends it to the display.",
     &RunUserValue}};

} // namespace

} // namespace pollara::cli
