// pollara-cli displays: the acquisition display list of the environment as the "All Displays"
// page edits it: list, add a display of a type, delete one, change its address, name or
// Active flag. The same rules as the page (unique addresses, the lowest free address for a
// new display, the refusals of Apply); "Pollara.ini" is saved after every change.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "storage/ProgramHome.h"
#include "workspace/AcqDisplayList.h"

#include <mutex>

namespace pollara::cli {

namespace {

// A type given as its index (0..6) or its model name ("140" .. "490").
int TypeOf(const QString& text) {
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber && number >= 0 && number < kAcqTypeCount) return number;
    return AcqTypeFromModelName(text);
}

void PrintList(const TAcqDisplayLists& lists) {
    PrintLine(QStringLiteral(
        "Type              Addr  Name                              Version  Active"));
    for (int type = 0; type < kAcqTypeCount; ++type)
        for (const auto& display : lists[type]) {
            const TTarsaSeriesDisplayFields fields = display->Snapshot();
            const QString version =
                fields.VersionInfoObtained ? FirmwareText(fields) : QStringLiteral("-");
            PrintLine(AcqTypeBoxLabel(type).leftJustified(18) +
                      fields.DisplayAddress.leftJustified(6) +
                      fields.DisplayName.leftJustified(34) + version.leftJustified(9) +
                      (fields.Active ? QStringLiteral("yes") : QStringLiteral("no")));
        }
}

int RunDisplays(const QStringList& arguments) {
    QStringList words;
    const std::unique_ptr<CliOptions> options =
        SplitArguments(arguments, {"home", "address", "name", "active"}, words);
    const QString action = words.value(0, QStringLiteral("list"));
    const std::optional<QString> active = options->Value("active");
    const bool usage =
        !options->Ok() || (action == QLatin1String("list") && words.size() > 1) ||
        (action == QLatin1String("add") && words.size() != 2) ||
        (action == QLatin1String("delete") && words.size() != 2) ||
        (action == QLatin1String("set") && words.size() != 2) ||
        !QStringList{"list", "add", "delete", "set"}.contains(action) ||
        (active && *active != QLatin1String("yes") && *active != QLatin1String("no"));
    if (usage) {
        PrintError(options->Ok()
                       ? QStringLiteral("usage: pollara-cli displays [--home DIR] list | add TYPE "
                                        "[--name NAME] | delete ADDR | set ADDR [--address A] "
                                        "[--name NAME] [--active yes|no]")
                       : options->Error());
        return kExitUsage;
    }
    // A name the environment file cannot keep is refused before anything is loaded or saved.
    if (const std::optional<QString> name = options->Value("name")) {
        if (const QString problem = DisplayNameProblem(name->left(kMaxDisplayNameLength));
            !problem.isEmpty()) {
            PrintError(problem);
            return kExitUsage;
        }
    }
    TCliEnvironment environment;
    if (!environment.Load()) return kExitEnvironment;
    TAcqDisplayLists& lists = environment.Data().AcqDisplays;
    std::mutex displayLock; // no worker runs beside the command line
    TStderrPrompts prompts; // a refusal shown is a failure

    if (action == QLatin1String("list")) {
        PrintList(lists);
        return kExitOk;
    }
    if (action == QLatin1String("add")) {
        const int type = TypeOf(words[1]);
        if (type < 0) {
            PrintError(QStringLiteral("the type is 0 to 6 or a model name (140, 260, ...), not ") +
                       words[1]);
            return kExitUsage;
        }
        TTarsaSeriesDisplay* added = AddDisplay(lists, displayLock, type, prompts);
        if (!added) return kExitCommandFailed;
        if (const std::optional<QString> name = options->Value("name"))
            ApplyAddressAndName(lists, *added, added->Snapshot().DisplayAddress,
                                name->left(kMaxDisplayNameLength), prompts);
        if (!environment.Save()) return kExitCommandFailed;
        PrintLine(QStringLiteral("Added ") + added->Snapshot().DisplayAddress + u' ' +
                  added->Snapshot().DisplayName);
        return kExitOk;
    }
    const TFoundDisplay found = FindDisplayOrReport(lists, words[1]);
    if (!found.Display) return kExitCommandFailed;
    if (action == QLatin1String("delete")) {
        const QString address = found.Display->Snapshot().DisplayAddress;
        if (!DeleteDisplay(lists, displayLock, found.Type, found.Index, prompts) ||
            !environment.Save())
            return kExitCommandFailed;
        PrintLine(QStringLiteral("Deleted ") + address);
        return kExitOk;
    }
    // set
    const TTarsaSeriesDisplayFields before = found.Display->Snapshot();
    const QString address = options->Value("address").value_or(before.DisplayAddress);
    const QString name =
        options->Value("name").value_or(before.DisplayName).left(kMaxDisplayNameLength);
    if (address != before.DisplayAddress || name != before.DisplayName)
        ApplyAddressAndName(lists, *found.Display, address, name, prompts);
    if (active) {
        std::lock_guard lock(found.Display->FieldLock);
        found.Display->Active = *active == QLatin1String("yes");
    }
    // What was taken is kept even when a part was refused, as Apply keeps the name.
    if (!environment.Save()) return kExitCommandFailed;
    PrintList(lists);
    return prompts.Shown > 0 ? kExitCommandFailed : kExitOk;
}

const CliCommandRegistration registration{
    {"displays",
     "[--home DIR] list | add TYPE [--name NAME] | delete ADDR | set ADDR [--address A] [--name "
     "NAME] [--active yes|no]",
     "Lists or edits the acquisition displays as the All Displays page does (unique addresses, "
     "the lowest free address for a new display); TYPE is 0 to 6 or the model name.",
     &RunDisplays}};

} // namespace

} // namespace pollara::cli
