// pollara-cli: Pollara's work without its windows, one subcommand at a time.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "cli/HandOver.h"
#include "storage/ProgramHome.h"

#include <QCoreApplication>

namespace pollara::cli {

namespace {
// Commands and exit codes are read from CliCommands() and kExitCodes, so a new entry shows up by
// itself. The paragraph on what runs in the holding program is fixed text and must be edited by
// hand when that changes.
void PrintUsage() {
    QString usage = QStringLiteral("usage: pollara-cli <command> [options]\n\ncommands:");
    for (const CliCommand& command : CliCommands())
        usage += QStringLiteral("\n  ") + command.Name + u' ' + command.Usage +
                 QStringLiteral("\n      ") + command.Summary;
    usage += QStringLiteral(
        "\n\nThe program's directory (environment file and logs) is --home DIR, "
        "else $POLLARA_HOME, else the directory of the executable.\n"
        "While a window or pollara-cli run holds it, reset, trigger, uservalue, "
        "scan, read, write, constant-read, version, dump, query, settings and displays "
        "list run in that program, between its polls; the other commands exit "
        "with 2.\n\nexit codes:");
    for (const ExitCodeText& exitCode : kExitCodes)
        usage += QStringLiteral("\n  ") + QString::number(exitCode.Code) + QStringLiteral("  ") +
                 QLatin1String(exitCode.Meaning);
    PrintLine(usage);
}
} // namespace

} // namespace pollara::cli

int main(int argc, char** argv) {
    using namespace pollara::cli;
    QCoreApplication application(argc, argv);
    // Tested on the raw argv before the home is set, so a bad home option ends here and no command
    // starts.
    if (const QString problem = pollara::HomeOptionProblem(argc, argv); !problem.isEmpty()) {
        PrintError(problem);
        return kExitUsage;
    }
    pollara::SetProgramHomeFromArgs(argc, argv);
    // With the program name dropped, the command has to come first: "distribute --seconds 5"
    // leaves "--seconds" and "5" for Run once takeFirst has taken the name.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--help") ||
        arguments[0] == QLatin1String("-h") || arguments[0] == QLatin1String("help")) {
        PrintUsage();
        // The same text counts as a usage error when nothing was typed and as success when help
        // was asked for.
        return arguments.isEmpty() ? kExitUsage : kExitOk;
    }
    const QString name = arguments.takeFirst();
    for (const CliCommand& command : CliCommands()) {
        if (name != QLatin1String(command.Name)) continue;
        // A folder held by a running program: the command runs there, or is refused.
        if (const std::optional<int> exitCode = RunInHolder(QStringList{name} + arguments))
            return *exitCode;
        // Reached only when RunInHolder gave no exit code. Run gets the arguments without the
        // name, which RunInHolder was handed in front of them.
        return command.Run(arguments);
    }
    PrintError(QStringLiteral("unknown command \"") + name + u'"');
    PrintUsage();
    return kExitUsage;
}
