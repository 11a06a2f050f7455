// pollara-cli scan, read and write: the parameter operations of the single display page on
// the environment's acquisition channel. Exit 0 on success, 1 on any failure with the
// operation's message on standard error; "Pollara.ini" is saved when a display changed.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "fleet/PageFields.h"
#include "lines/LineJobs.h"
#include "lines/ParamOperations.h"
#include "model/ValueFormat.h"
#include "programming/Lbk2Com.h"
#include "storage/ProgramHome.h"
#include "workspace/AcqDisplayList.h"
#include "workspace/SettingsEditor.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace pollara::cli {

namespace {

// Runs the scan, read, write and constant-read commands on one shared frame. Each Run function
// checks its words first, then builds a TCliParams, loads the environment into it and finds the
// display. Work that needs the port goes through OnLine, one job at a time, and the result is
// printed from a fresh snapshot of the display. Read, write and constant-read also need the
// definitions of the display's version loaded before their first job. This view only remembers
// that an operation reported a change, which SaveIfChanged later weighs together with a comparison
// of the records.
class TCliView : public TParamOperationsView {
  public:
    bool EnvironmentChanged = false;
    void MarkEnvironmentChanged() override { EnvironmentChanged = true; }
};

// The environment, the session and the operations of one command.
struct TCliParams {
    TCliEnvironment CliEnvironment;
    TEnvironmentData& Environment() { return CliEnvironment.Data(); }
    TLbk2Com Session;
    // Each command prints its outcome's message itself.
    TStderrPrompts Prompts{TStderrPrompts::Notices::Silent};
    TCliView View;
    // Built on the three members above it, so it has to stay declared after them: members are
    // constructed in the order of declaration and destroyed in reverse.
    TParamOperations Operations{Session, Prompts, View};

    // Runs the operation as a job on the acquisition line, as the window does, and waits for
    // it; the session's port is closed after it however it ended.
    TParamOutcome OnLine(const std::function<TParamOutcome()>& operation) {
        // The job captures the operation by reference. That holds only because this function does
        // not return before the job has ended, so the job must not be made to outlive the call.
        TLineJob job;
        job.Work = [&](bool) {
            const TParamOutcome outcome = operation();
            return TJobOutcome{outcome.Ok, outcome.Message};
        };
        job.Cleanup = [this] { Session.ReleasePort(); };
        const TJobOutcome outcome = CliEnvironment.RunOnLine(std::move(job), Prompts);
        return {outcome.Ok, outcome.Message};
    }
    // The records as loaded, before any operation has run; SaveIfChanged compares against them.
    std::vector<TTarsaSeriesDisplayFields> Before;

    // The order matters: the channel is copied out of the loaded environment, and the records are
    // taken before an operation can touch them. On false nothing has been set up, and the commands
    // leave with kExitEnvironment.
    bool Load() {
        if (!CliEnvironment.Load()) return false;
        Operations.Channel = Environment().Acquisition;
        Operations.ProgramDirectory = ProgramHome();
        Before = Records();
        return true;
    }
    // Copies every display's fields into one flat list, list after list. Two results can be
    // compared place by place as long as no display is added, removed or moved in between.
    std::vector<TTarsaSeriesDisplayFields> Records() {
        std::vector<TTarsaSeriesDisplayFields> records;
        for (const TAcqDisplayList& list : CliEnvironment.Data().AcqDisplays)
            for (const auto& display : list)
                records.push_back(display->Snapshot());
        return records;
    }
    // Saves "Pollara.ini" when an operation changed a display; false when that fails.
    bool SaveIfChanged() {
        // Either sign of a change is enough. A new pacing, for example, is put into the display by
        // RunWrite itself without telling the view, and shows up only as a difference between the
        // records. With no change the file is left alone and the result is true.
        if (!View.EnvironmentChanged && Records() == Before) return true;
        return CliEnvironment.Save();
    }
    // Null when the address gives no display; the callers then stop or go on without printing a
    // message of their own.
    TTarsaSeriesDisplay* Find(const QString& address) {
        return FindDisplayOrReport(Environment().AcqDisplays, address).Display;
    }
    // Read works with the definitions the display page loads: those of the display's version.
    bool LoadDefinitionsOf(const TTarsaSeriesDisplay& display) {
        // Works on a copy of the fields, so the check, the message and the version all come from
        // the same moment.
        const TTarsaSeriesDisplayFields fields = display.Snapshot();
        if (!fields.VersionInfoObtained) {
            PrintError(
                QStringLiteral("display ") + fields.DisplayAddress +
                QStringLiteral(" has not been scanned for its version; run pollara-cli scan ") +
                fields.DisplayAddress + QStringLiteral(" first"));
            return false;
        }
        const TParamVersion version{fields.MajorVersion, fields.MinorRevision,
                                    fields.RevisionRelease};
        QString failure;
        // The definitions go into Session, which Operations works with, so this has to come before
        // the job that reads or writes.
        if (Session.Definitions.LoadForVersion(ProgramHome(), version, failure)) return true;
        PrintError(failure);
        return false;
    }
};

// --- scan ---------------------------------------------------------------------------------------

int RunScan(const QStringList& arguments) {
    QStringList rest = arguments;
    // Taken out before the split because SplitArguments is told only of "home" here. Given twice,
    // it still counts as once.
    const bool all = rest.removeAll(QStringLiteral("--all")) > 0;
    QStringList addresses;
    const std::unique_ptr<CliOptions> options = SplitArguments(rest, {"home"}, addresses);
    // Exactly one of the two forms is accepted. With --all and an address both sides are true,
    // with neither both are false, and each time they are equal and the command is refused.
    if (!options->Ok() || all == !addresses.isEmpty()) {
        PrintError(options->Ok() ? QStringLiteral("give the addresses of the displays or --all")
                                 : options->Error());
        return kExitCommandFailed;
    }
    TCliParams params;
    if (!params.Load()) return kExitEnvironment;
    bool ok = true;
    // A failure goes to both streams: standard output keeps one line for each reported display,
    // and standard error gets the message. The display pointer is followed only on success.
    const auto report = [&](const QString& address, const TTarsaSeriesDisplay* display,
                            const TParamOutcome& outcome) {
        if (outcome.Ok) {
            PrintLine(address + QStringLiteral(" version ") + FirmwareText(display->Snapshot()));
        } else {
            PrintLine(address + QStringLiteral(" failed: ") + outcome.Message);
            PrintError(address + QStringLiteral(": ") + outcome.Message);
            ok = false;
        }
    };
    if (all) {
        std::vector<TDisplayReadOutcome> perDisplay;
        const TParamOutcome outcome = params.OnLine([&] {
            return params.Operations.ReadAllDisplays(params.Environment().AcqDisplays, &perDisplay);
        });
        // With no display in the list, the message of the whole operation is the only account of
        // the failure. Otherwise the displays report their own outcomes below, and it is not
        // printed.
        if (perDisplay.empty() && !outcome.Message.isEmpty() && !outcome.Ok) {
            PrintError(outcome.Message);
            ok = false;
        }
        for (const TDisplayReadOutcome& display : perDisplay)
            report(display.Address, display.Display, display.Outcome);
    } else {
        // Each address is a job of its own, and an unknown or failing one does not keep the later
        // ones from being scanned.
        for (const QString& address : addresses) {
            TTarsaSeriesDisplay* display = params.Find(address);
            if (!display) {
                ok = false;
                continue;
            }
            report(address, display,
                   params.OnLine([&] { return params.Operations.ScanForVersion(*display); }));
        }
    }
    // Saving stands on the left of && so that it happens even when a display failed. If one of
    // three addresses fails, what was read from the other two is still saved, and the exit code is
    // kExitCommandFailed.
    return params.SaveIfChanged() && ok ? kExitOk : kExitCommandFailed;
}

// --- read ---------------------------------------------------------------------------------------

void PrintSettings(const TTarsaSeriesDisplayFields& fields, bool json) {
    // Both forms print the same fields. The JSON object is keyed by label, sorts its keys and
    // leaves out which fields are read-only; the table keeps the order of the list and marks them.
    const std::vector<TShownField> shown = ShownSettings(fields);
    if (json) {
        QJsonObject object;
        for (const TShownField& field : shown)
            object.insert(*field.Name->Label, field.Text);
        PrintLine(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return;
    }
    for (const TShownField& field : shown) {
        // The label is padded to 16 characters but not cut, so a longer one pushes its text to the
        // right. An empty read-only field shows the mark alone, without a second blank before it.
        QString line = field.Name->Label->leftJustified(16) + field.Text;
        if (!field.Editable)
            line += (field.Text.isEmpty() ? QString() : QStringLiteral(" ")) +
                    QStringLiteral("(read-only)");
        PrintLine(line);
    }
}

int RunRead(const QStringList& arguments) {
    QStringList words;
    const std::unique_ptr<CliOptions> options =
        SplitArguments(arguments, {"home", "format"}, words);
    const bool parsed = options->Ok();
    const QString format = options->Value("format").value_or("table");
    // The texts are judged only here, after the split, and a parse error is reported ahead of a
    // wrong count of words or a wrong format.
    if (!parsed || words.size() != 1 || (format != "table" && format != "json")) {
        PrintError(!parsed             ? options->Error()
                   : words.size() != 1 ? QStringLiteral("give the address of one display")
                                       : QStringLiteral("--format is table or json"));
        return kExitCommandFailed;
    }
    TCliParams params;
    if (!params.Load()) return kExitEnvironment;
    TTarsaSeriesDisplay* display = params.Find(words[0]);
    if (!display || !params.LoadDefinitionsOf(*display)) return kExitCommandFailed;
    const TParamOutcome outcome = params.OnLine([&] { return params.Operations.Read(*display); });
    // A failed read may still have changed the record, so it is saved if it differs. The result of
    // saving is not looked at, as the exit code is a failure already.
    if (!outcome.Ok) {
        PrintError(outcome.Message);
        params.SaveIfChanged();
        return kExitCommandFailed;
    }
    PrintSettings(display->Snapshot(), format == "json");
    return params.SaveIfChanged() ? kExitOk : kExitCommandFailed;
}

// --- write --------------------------------------------------------------------------------------

// Checks a text as the settings page checks it on leaving the field (the same code); false
// with the page's message printed when it refuses.
bool CheckAsThePage(const TTarsaSeriesDisplayFields& fields, const TPageFieldName& field,
                    QString& text) {
    // The text is passed on by reference, so the caller must use it as it stands after the check,
    // not a copy made before.
    const QString refusal = CheckPageText(fields, field, text);
    if (!refusal.isEmpty()) PrintError(refusal);
    return refusal.isEmpty();
}

// Goes from words to the unit in fixed steps: sort the words, read the unit, check every text, set
// the pacing, write once. A word or text refused on the way ends the command before anything is
// written to the display.
int RunWrite(const QStringList& arguments) {
    QStringList words;
    const std::unique_ptr<CliOptions> options = SplitArguments(arguments, {"home"}, words);
    const bool parsed = options->Ok();
    if (!parsed || words.size() < 2) {
        PrintError(!parsed ? options->Error()
                           : QStringLiteral("give the address and at least one FIELD=TEXT"));
        return kExitCommandFailed;
    }
    // Takes the address off the list, so the loop below sees only FIELD=TEXT words; the size check
    // above makes sure there is one.
    const QString address = words.takeFirst();
    std::vector<std::pair<const TPageFieldName*, QString>> named;
    std::optional<QString> pacing;
    for (const QString& word : words) {
        // Splits at the first equals sign, so initial=a=b gives the name "initial" and the text
        // "a=b". A word without the sign gives -1 and one that starts with it gives 0; both are
        // refused below.
        const qsizetype equals = word.indexOf(u'=');
        const QString name = word.left(equals);
        const QString text = equals < 0 ? QString() : word.mid(equals + 1);
        const TPageFieldName* found = FindPageField(name);
        if (equals > 0 && name == QLatin1String("pacing")) {
            // Kept apart from the named fields because it is set in the display's record and not
            // in the edited texts. If it is given more than once, the last one counts.
            pacing = text;
        } else if (equals > 0 && found) {
            named.emplace_back(found, text);
        } else {
            PrintError(QStringLiteral("\"") + word +
                       QStringLiteral("\" is not FIELD=TEXT with FIELD one of preset1, preset2, "
                                      "initial, factor1, factor2, clock-offset, pacing"));
            return kExitCommandFailed;
        }
    }

    TCliParams params;
    if (!params.Load()) return kExitEnvironment;
    TTarsaSeriesDisplay* display = params.Find(address);
    if (!display || !params.LoadDefinitionsOf(*display)) return kExitCommandFailed;
    // The unit's current values: fields not named keep them.
    const TParamOutcome read = params.OnLine([&] { return params.Operations.Read(*display); });
    if (!read.Ok) {
        PrintError(read.Message);
        params.SaveIfChanged();
        return kExitCommandFailed;
    }
    TTarsaSeriesDisplayFields fields = display->Snapshot();
    TSettingsTexts edited;
    // Each name carries a pointer to its member of TSettingsTexts, which picks where the text
    // goes. A field named twice is checked both times and the later text stays.
    for (auto& [writable, text] : named) {
        if (!CheckAsThePage(fields, *writable, text)) return kExitCommandFailed;
        edited.*(writable->Text) = text;
    }
    // The record's pacing as it was: it is kept only when the write succeeds.
    const TTarsaSeriesDisplayFields before = fields;
    // The new pacing is worked out on the local copy first, so a refusal leaves the display's
    // record as it was.
    if (pacing) {
        if (fields.DisplayType != dtProduction) {
            PrintError(QStringLiteral("pacing can only be written to a production display"));
            return kExitCommandFailed;
        }
        // Seconds per piece, as the page takes them.
        fields.PacingTimeType = 0;
        fields.PacingTimeMinSec = 0;
        const TPacingChange change = LeaveSecondsPerPiece(fields, *pacing);
        if (change.Result == TPacingChange::Outcome::Refused ||
            change.Result == TPacingChange::Outcome::Failed) {
            PrintError(QStringLiteral("pacing=") + *pacing + QStringLiteral(": ") + change.Message);
            return kExitCommandFailed;
        }
        // The three pacing fields belong together and change under one hold of the lock. The lock
        // ends with this block, before the write job starts.
        std::lock_guard lock(display->FieldLock);
        display->PacingTime = fields.PacingTime;
        display->PacingTimeType = fields.PacingTimeType;
        display->PacingTimeMinSec = fields.PacingTimeMinSec;
    }
    const TParamOutcome outcome =
        params.OnLine([&] { return params.Operations.Write(*display, edited); });
    // The old pacing has to be back before SaveIfChanged compares the records, or a value the
    // display did not take would count as a change and be saved.
    if (!outcome.Ok) {
        if (pacing) {
            std::lock_guard lock(display->FieldLock);
            display->PacingTime = before.PacingTime;
            display->PacingTimeType = before.PacingTimeType;
            display->PacingTimeMinSec = before.PacingTimeMinSec;
        }
        PrintError(outcome.Message);
        params.SaveIfChanged();
        return kExitCommandFailed;
    }
    // Shows the display's record after the write, not the texts that were typed.
    PrintSettings(display->Snapshot(), false);
    return params.SaveIfChanged() ? kExitOk : kExitCommandFailed;
}

// --- constant-read ------------------------------------------------------------------------------

// The hidden "StartConstantRead" test: reads the display's settings COUNT times and logs each
// read to "ConstantReadLog.txt" in the program's directory.
int RunConstantRead(const QStringList& arguments) {
    QStringList words;
    const std::unique_ptr<CliOptions> options = SplitArguments(arguments, {"home"}, words);
    if (!options->Ok() || words.size() != 2) {
        PrintError(options->Ok() ? QStringLiteral("give the address of one display and the count")
                                 : options->Error());
        return kExitCommandFailed;
    }
    TCliParams params;
    if (!params.Load()) return kExitEnvironment;
    TTarsaSeriesDisplay* display = params.Find(words[0]);
    if (!display || !params.LoadDefinitionsOf(*display)) return kExitCommandFailed;
    // COUNT is handed over as typed; this command checks only that it was given, not that it is a
    // number.
    const TParamOutcome outcome =
        params.OnLine([&] { return params.Operations.ConstantRead(*display, words[1]); });
    const QString log = QDir(ProgramHome()).filePath(paramtext::ConstantReadLogName);
    if (!outcome.Ok) {
        PrintError(outcome.Message);
        return kExitCommandFailed;
    }
    PrintLine(QStringLiteral("Logged to ") + log);
    return kExitOk;
}

// Nothing here calls this object or the three after it. Each is built as the program starts and
// ties a command word and its help text to the function that runs it.
const CliCommandRegistration scanRegistration{
    {"scan", "[--home DIR] ADDR...|--all",
     "Reads the firmware version and the settings of displays (Scan for Version; with --all, "
     "Read All Displays) and prints each display's version.",
     &RunScan}};
const CliCommandRegistration readRegistration{
    {"read", "[--home DIR] ADDR [--format table|json]",
     "Reads a display's settings and prints every field of the single display page with its "
     "text; the table marks greyed fields (read-only).",
     &RunRead}};
const CliCommandRegistration writeRegistration{
    {"write", "[--home DIR] ADDR FIELD=TEXT...",
     "Checks the texts as the settings page does and writes them to the display; FIELD is "
     "preset1, preset2, initial, factor1, factor2, clock-offset or pacing (seconds per piece).",
     &RunWrite}};
const CliCommandRegistration constantReadRegistration{
    {"constant-read", "[--home DIR] ADDR COUNT",
     "Reads a display's settings COUNT times (the hidden StartConstantRead test) and logs each "
     "read to ConstantReadLog.txt in the program's directory.",
     &RunConstantRead}};

} // namespace

} // namespace pollara::cli
