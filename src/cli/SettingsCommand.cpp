// pollara-cli settings save|diff|restore|apply: the settings of many displays at once. Each
// display's read or write is one job on the acquisition line (a running program polls between
// two displays); the reads, checks and writes are the settings page's own (fleet/).
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "fleet/FleetOperations.h"
#include "fleet/FleetReport.h"
#include "fleet/SnapshotFolder.h"
#include "programming/Lbk2Com.h"
#include "storage/ProgramHome.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace pollara::cli {

namespace {

// Only notes that the environment was changed. The operations may report this for many displays,
// while the file is written when a command calls TFleetCli::SaveIfChanged near its end.
class TFleetView : public TParamOperationsView {
  public:
    bool EnvironmentChanged = false;
    void MarkEnvironmentChanged() override { EnvironmentChanged = true; }
};

// The operations' own boxes are silent (each display's outcome is printed); a question is
// asked on the terminal unless --yes answered it, and never for a running program.
class TFleetPrompts : public TPrompts {
  public:
    // Set from --yes by RunRestore and RunApply, before either of them can ask anything.
    bool Yes = false;
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    // The order of the tests matters: --yes is honoured first, so a command handed over to a
    // running program can still go ahead, and without it such a command gets No instead of waiting
    // on a terminal it does not have. End of input also counts as No. The typed word is trimmed
    // and lower-cased, so " YES " is accepted, while "yep" or an empty line is No.
    PromptAnswer Confirm(const QString& text) override {
        if (Yes) return PromptAnswer::Yes;
        if (RunningHandedOver()) {
            PrintError(QStringLiteral("the running program cannot ask here: give --yes"));
            return PromptAnswer::No;
        }
        const QByteArray question = text.toUtf8() + " [y/N] ";
        std::fwrite(question.constData(), 1, size_t(question.size()), stderr);
        // The question ends without a line break, so it is pushed out before getline blocks.
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) return PromptAnswer::No;
        const QString word = QString::fromStdString(answer).trimmed().toLower();
        return word == QLatin1String("y") || word == QLatin1String("yes") ? PromptAnswer::Yes
                                                                          : PromptAnswer::No;
    }
};

// Everything a settings command needs to reach the displays. Load must succeed before OnLine or
// ReadNow is used, because it gives the operations their channel and program directory. Pointers
// to displays taken from Environment are usable only as long as this object lives.
struct TFleetCli {
    TCliEnvironment Environment;
    TLbk2Com Session;
    TFleetPrompts Prompts;
    TFleetView View;
    // Built from the three members above it, so it has to stay declared after them: members are
    // constructed in the order of declaration and destroyed in reverse.
    TParamOperations Operations{Session, Prompts, View};

    bool Load() {
        if (!Environment.Load()) return false;
        Operations.Channel = Environment.Data().Acquisition;
        Operations.ProgramDirectory = ProgramHome();
        return true;
    }
    // One job on the acquisition line; false with the refusal when it did not run.
    bool OnLine(const std::function<void()>& work, QString& refusal) {
        // The job holds `work` by reference, and the callers' lambdas write to their own local
        // variables, so the job must not outlive this call. The outcome {true, {}} says only that
        // the work ran. Whether the display was read or written is told by what the work stored in
        // the caller's variables.
        TLineJob job;
        job.Work = [&](bool) {
            work();
            return TJobOutcome{true, {}};
        };
        // Gives back the port the session used for this display. Since each display is a job of
        // its own, the line is not held from the first display to the last.
        job.Cleanup = [this] { Session.ReleasePort(); };
        const TJobOutcome outcome = Environment.RunOnLine(std::move(job), Prompts);
        refusal = outcome.Message;
        return outcome.Ok;
    }
    // Gives a snapshot in every case. When the job was refused, the read never filled it in, so
    // address, type and reason are set by hand. Callers test Read first and then print Address and
    // Reason, whichever way the read failed.
    TDisplaySnapshot ReadNow(TTarsaSeriesDisplay& display) {
        TDisplaySnapshot snapshot;
        QString refusal;
        if (!OnLine([&] { snapshot = ReadDisplaySnapshot(Operations, Session, display); },
                    refusal)) {
            snapshot.Address = display.Snapshot().DisplayAddress;
            snapshot.Type = display.Snapshot().DisplayType;
            snapshot.Reason = refusal;
        }
        return snapshot;
    }
    // True when there was nothing to save or the save worked. The flag is not cleared, so a second
    // call would save again; each path through a command calls this at most once.
    bool SaveIfChanged() { return !View.EnvironmentChanged || Environment.Save(); }
};

// The words of a command line: options, the flags --all and --yes, and the rest.
struct TSettingsArguments {
    // Null until Parse has run, so the commands use it only after Parse gave true.
    std::unique_ptr<CliOptions> Options;
    QStringList Words;
    bool All = false;
    bool Yes = false;
    bool Parse(const QStringList& arguments, const QStringList& valueOptions) {
        QStringList rest = arguments;
        // The two flags take no value, so they are removed before SplitArguments pairs options
        // with their values. With "--all --from a.json", All becomes true and only "--from a.json"
        // is passed on. A flag given twice counts once.
        All = rest.removeAll(QStringLiteral("--all")) > 0;
        Yes = rest.removeAll(QStringLiteral("--yes")) > 0;
        Options = SplitArguments(rest, QStringList{"home"} + valueOptions, Words);
        if (!Options->Ok()) PrintError(Options->Error());
        return Options->Ok();
    }
};

// A path given on the command line wins, and the newest snapshot in the program home is used only
// without one. Each failure prints its reason here, so callers just return kExitSnapshot.
bool LoadSnapshot(const std::optional<QString>& given, TSettingsSnapshot& snapshot) {
    std::optional<QString> path = given;
    if (!path) path = NewestSnapshot(ProgramHome());
    if (!path) {
        PrintError(QStringLiteral("no snapshot in ") + SnapshotFolder(ProgramHome()) +
                   QStringLiteral("; take one with pollara-cli settings save"));
        return false;
    }
    QString error;
    if (ReadSnapshotFile(*path, snapshot, error)) return true;
    PrintError(error);
    return false;
}

int Outcomes(const std::vector<TFleetOutcome>& outcomes) {
    bool failed = false, refused = false;
    for (const TFleetOutcome& outcome : outcomes) {
        PrintLine(OutcomeLine(outcome));
        failed = failed || outcome.Result == TFleetResult::Failed;
        refused = refused || outcome.Result == TFleetResult::Refused;
    }
    // A failure outranks a refusal, wherever they stand in the list: one Refused and one Failed
    // give kExitCommandFailed, one Refused among successes gives kExitRefused. Every outcome is
    // printed before this is decided.
    return failed ? kExitCommandFailed : refused ? kExitRefused : kExitOk;
}

// --- save ---------------------------------------------------------------------------------------

int RunSave(const QStringList& arguments) {
    TSettingsArguments parsed;
    if (!parsed.Parse(arguments, {"to"})) return kExitUsage;
    if (parsed.All && !parsed.Words.isEmpty()) {
        PrintError(QStringLiteral("give the addresses of the displays or --all, not both"));
        return kExitUsage;
    }
    TFleetCli cli;
    if (!cli.Load()) return kExitEnvironment;
    std::vector<TTarsaSeriesDisplay*> chosen;
    QString error;
    // The -1 stands for no choice by type, as in RunApply when --type is absent.
    if (!ChooseDisplays(cli.Environment.Data().AcqDisplays, {parsed.Words, parsed.All, -1}, chosen,
                        error)) {
        PrintError(error);
        return kExitCommandFailed;
    }
    if (chosen.empty()) {
        PrintError(QStringLiteral("no displays to work on"));
        return kExitNothingToDo;
    }
    TSettingsSnapshot snapshot;
    snapshot.Taken = QDateTime::currentDateTimeUtc();
    bool everyOneRead = true;
    for (TTarsaSeriesDisplay* display : chosen) {
        // A display that could not be read is kept in the snapshot with its reason. RunRestore can
        // then tell "not read" apart from "not in the snapshot".
        snapshot.Displays.push_back(cli.ReadNow(*display));
        const TDisplaySnapshot& read = snapshot.Displays.back();
        if (!read.Read) {
            PrintError(read.Address + QStringLiteral(" not read: ") + read.Reason);
            everyOneRead = false;
        }
    }
    const QString path =
        parsed.Options->Value("to").value_or(NewSnapshotPath(ProgramHome(), snapshot.Taken));
    // The write does not have to create the folder for a --to path or for the first snapshot. If
    // the folder cannot be made, the write below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!WriteSnapshotFile(path, snapshot, error)) {
        PrintError(QStringLiteral("the snapshot was not saved: ") + error);
        cli.SaveIfChanged();
        return kExitCommandFailed;
    }
    PrintLine(QDir::toNativeSeparators(path));
    // SaveIfChanged stands first so that it runs even when a display was not read; the other way
    // round, && would skip it. The file is written with the displays that did answer, yet one
    // unread display still makes the exit code a failure.
    return cli.SaveIfChanged() && everyOneRead ? kExitOk : kExitCommandFailed;
}

// --- diff ---------------------------------------------------------------------------------------

int RunDiff(const QStringList& arguments) {
    TSettingsArguments parsed;
    if (!parsed.Parse(arguments, {"from", "against", "format"})) return kExitUsage;
    const QString format = parsed.Options->Value("format").value_or("table");
    if (format != QLatin1String("table") && format != QLatin1String("jsonl")) {
        PrintError(QStringLiteral("--format is table or jsonl"));
        return kExitUsage;
    }
    if (parsed.All && !parsed.Words.isEmpty()) {
        PrintError(QStringLiteral("give the addresses of the displays or --all, not both"));
        return kExitUsage;
    }
    TSettingsSnapshot was;
    if (!LoadSnapshot(parsed.Options->Value("from"), was)) return kExitSnapshot;
    TSettingsSnapshot now;
    bool everyOneRead = true;
    // The displays compared: those named, every one (--all), else the snapshot's.
    QStringList addresses = parsed.Words;
    // With --against both sides come from files: no environment is loaded and the acquisition line
    // is not touched.
    if (const std::optional<QString> against = parsed.Options->Value("against")) {
        QString error;
        if (!ReadSnapshotFile(*against, now, error)) {
            PrintError(error);
            return kExitSnapshot;
        }
    } else {
        TFleetCli cli;
        if (!cli.Load()) return kExitEnvironment;
        const TAcqDisplayLists& lists = cli.Environment.Data().AcqDisplays;
        // Two lists are kept from here: `choice` says which displays to read now, `addresses`
        // which ones to compare. They differ when the snapshot names a display that is no longer
        // in the environment. If the snapshot has 05 and 06 and only 05 is left, 05 is read and
        // both are compared, so 06 shows up as absent.
        TFleetChoice choice{parsed.Words, parsed.All, -1};
        if (!parsed.All && parsed.Words.isEmpty()) {
            // The snapshot's displays that the list still has; the others show as absent.
            for (const TDisplaySnapshot& display : was.Displays)
                if (FindAcqDisplay(lists, display.Address).Display)
                    choice.Addresses << display.Address;
            for (const TDisplaySnapshot& display : was.Displays)
                addresses << display.Address;
            // An empty choice would mean the default displays, as it does for save. A type that no
            // display has keeps the choice empty instead.
            if (choice.Addresses.isEmpty()) choice.Type = kAcqTypeCount; // none
        }
        std::vector<TTarsaSeriesDisplay*> chosen;
        QString error;
        if (!ChooseDisplays(lists, choice, chosen, error)) {
            PrintError(error);
            return kExitCommandFailed;
        }
        now.Taken = QDateTime::currentDateTimeUtc();
        for (TTarsaSeriesDisplay* display : chosen) {
            now.Displays.push_back(cli.ReadNow(*display));
            if (!now.Displays.back().Read) {
                PrintError(now.Displays.back().Address + QStringLiteral(" not read: ") +
                           now.Displays.back().Reason);
                everyOneRead = false;
            }
        }
        cli.SaveIfChanged();
    }
    const std::vector<TSettingsDifference> differences = CompareSnapshots(was, now, addresses);
    if (format == QLatin1String("jsonl")) {
        for (const TSettingsDifference& difference : differences)
            PrintLine(DifferenceJsonLine(difference));
    } else if (!differences.empty()) {
        PrintLine(DifferenceTable(differences));
    }
    // An unread display outranks the differences, because the comparison is then incomplete.
    // kExitDifferences and kExitOk are given only when every chosen display was read.
    if (!everyOneRead) return kExitCommandFailed;
    return differences.empty() ? kExitOk : kExitDifferences;
}

// --- restore ------------------------------------------------------------------------------------

int RunRestore(const QStringList& arguments) {
    TSettingsArguments parsed;
    if (!parsed.Parse(arguments, {"from"})) return kExitUsage;
    // Exactly one of the two must be given. Neither gives false == false and both give true ==
    // true, and each of these is refused. Unlike save and diff there is no default, since this
    // command writes.
    if (parsed.All == !parsed.Words.isEmpty()) {
        PrintError(QStringLiteral("give the addresses of the displays or --all"));
        return kExitUsage;
    }
    TSettingsSnapshot saved;
    if (!LoadSnapshot(parsed.Options->Value("from"), saved)) return kExitSnapshot;
    TFleetCli cli;
    cli.Prompts.Yes = parsed.Yes;
    if (!cli.Load()) return kExitEnvironment;
    QStringList addresses = parsed.Words;
    if (parsed.All)
        for (const TDisplaySnapshot& display : saved.Displays)
            addresses << display.Address;

    // What each display holds now, and what the snapshot would change.
    struct Target {
        // Both pointers are borrowed, from the environment in `cli` and from `saved`, so neither
        // list may be changed before the writing loop is done.
        TTarsaSeriesDisplay* Display = nullptr;
        const TDisplaySnapshot* Saved = nullptr;
    };
    std::vector<Target> targets;
    std::vector<TFleetOutcome> outcomes;
    std::vector<TSettingsDifference> differences;
    const auto settle = [&](const QString& address, TFleetResult result, const QString& reason) {
        outcomes.push_back({address, result, reason, {}});
    };
    // Sorts each address into a settled outcome or a target without writing anything. The
    // snapshot's entry and the display are checked before ReadNow, so no time on the line is spent
    // on an address that cannot be restored.
    for (const QString& address : addresses) {
        const TDisplaySnapshot* entry = saved.FindDisplay(address);
        TTarsaSeriesDisplay* display =
            FindAcqDisplay(cli.Environment.Data().AcqDisplays, address).Display;
        if (!entry) {
            settle(address, TFleetResult::Refused,
                   QStringLiteral("the snapshot has no display ") + address);
        } else if (!entry->Read) {
            settle(address, TFleetResult::Refused,
                   QStringLiteral("the snapshot holds no settings of it (not read: ") +
                       entry->Reason + u')');
        } else if (!display) {
            settle(address, TFleetResult::Failed,
                   QStringLiteral("no acquisition display has the address ") + address);
        } else {
            const TDisplaySnapshot now = cli.ReadNow(*display);
            if (!now.Read) {
                settle(address, TFleetResult::Failed, now.Reason);
                continue;
            }
            const QString refusal = RestoreRefusal(*entry, now, display->Snapshot());
            // Differences are collected for refused displays too, so the table shows what was held
            // back. Only a display that is not refused and does differ becomes a target. With 05
            // equal, 06 different and 07 refused, the question asks about one display.
            const auto own = CompareDisplay(*entry, now);
            differences.insert(differences.end(), own.begin(), own.end());
            if (!refusal.isEmpty())
                settle(address, TFleetResult::Refused, refusal);
            else if (own.empty())
                settle(address, TFleetResult::Unchanged, {});
            else
                targets.push_back({display, entry});
        }
    }
    if (!differences.empty()) PrintLine(DifferenceTable(differences));
    // Without targets nothing is asked, and the command goes on to print the settled outcomes.
    if (!targets.empty() &&
        !cli.Prompts.ConfirmYes(fleettext::RestoreQuestion.arg(targets.size()))) {
        PrintError(QStringLiteral("nothing was written"));
        cli.SaveIfChanged();
        return kExitCommandFailed;
    }
    for (const Target& target : targets) {
        TFleetOutcome outcome;
        QString refusal;
        // When the line refuses the job, RestoreDisplay never ran and `outcome` is still empty, so
        // a failure with the refusal as its reason is put in its place. The loop then goes on with
        // the next display.
        if (!cli.OnLine(
                [&] {
                    outcome =
                        RestoreDisplay(cli.Operations, cli.Session, *target.Display, *target.Saved);
                },
                refusal))
            outcome = {target.Saved->Address, TFleetResult::Failed, refusal, {}};
        outcomes.push_back(outcome);
    }
    // In the order the displays were named.
    std::stable_sort(outcomes.begin(), outcomes.end(), [&](const auto& a, const auto& b) {
        // Settled outcomes were added before the written ones, so the list is out of order here.
        // For "07 05" with 05 unchanged, 05 was added first, but its index 1 puts it after 07 with
        // index 0. An address named twice has the same index for both outcomes, and the stable
        // sort keeps them as they came.
        return addresses.indexOf(a.Address) < addresses.indexOf(b.Address);
    });
    // The outcomes are printed before the environment is saved, so they are shown even when the
    // save fails. A failed save then replaces their exit code.
    const int exitCode = Outcomes(outcomes);
    return cli.SaveIfChanged() ? exitCode : kExitCommandFailed;
}

// --- apply --------------------------------------------------------------------------------------

int RunApply(const QStringList& arguments) {
    TSettingsArguments parsed;
    if (!parsed.Parse(arguments, {"type"})) return kExitUsage;
    std::vector<TFieldText> texts;
    QStringList addresses;
    for (const QString& word : parsed.Words) {
        // Any word with an equals sign is a field, any other an address, so the two may be mixed
        // freely. The split is at the first sign: "FIELD=A=B" sets the text "A=B", and "FIELD="
        // sets an empty text.
        const qsizetype equals = word.indexOf(u'=');
        if (equals < 0) {
            addresses << word;
            continue;
        }
        const TPageFieldName* field = FindPageField(word.left(equals));
        if (!field) {
            PrintError(u'"' + word + QStringLiteral("\" is not FIELD=TEXT with FIELD one of ") +
                       PageFieldNameList());
            return kExitUsage;
        }
        texts.push_back({field, word.mid(equals + 1)});
    }
    const std::optional<QString> typeText = parsed.Options->Value("type");
    // -1 comes from a missing --type as well as from an unknown one, so the check below also looks
    // at whether the option was given.
    const int type = typeText ? DisplayTypeFromKey(*typeText) : -1;
    if (typeText && type < 0) {
        PrintError(QStringLiteral("--type is counting, rate, timer, clock, parallel, analog or "
                                  "production"));
        return kExitUsage;
    }
    // The three ways to choose displays are counted and must add up to one. "--all --type rate"
    // gives 2 and a line with fields only gives 0; both are refused.
    if (texts.empty() ||
        int(parsed.All) + int(!addresses.isEmpty()) + int(typeText.has_value()) != 1) {
        PrintError(QStringLiteral("give at least one FIELD=TEXT and the addresses of the displays, "
                                  "--all or --type TYPE"));
        return kExitUsage;
    }
    TFleetCli cli;
    cli.Prompts.Yes = parsed.Yes;
    if (!cli.Load()) return kExitEnvironment;
    std::vector<TTarsaSeriesDisplay*> chosen;
    QString error;
    if (!ChooseDisplays(cli.Environment.Data().AcqDisplays, {addresses, parsed.All, type}, chosen,
                        error)) {
        PrintError(error);
        return kExitCommandFailed;
    }
    if (chosen.empty()) {
        PrintError(QStringLiteral("no displays to work on"));
        return kExitNothingToDo;
    }
    // Every text is checked on every display before any display is written.
    std::vector<TFleetOutcome> outcomes;
    std::vector<TTarsaSeriesDisplay*> checked;
    bool refused = false;
    // A display that cannot be read is set aside as failed and the others go on, whereas a single
    // refused text stops the whole command after this loop. All displays are still gone through
    // first, so the user sees every refusal in one run.
    for (TTarsaSeriesDisplay* display : chosen) {
        const TDisplaySnapshot now = cli.ReadNow(*display);
        if (!now.Read) {
            outcomes.push_back({now.Address, TFleetResult::Failed, now.Reason, {}});
            continue;
        }
        const QStringList refusals = CheckFieldTexts(display->Snapshot(), texts);
        if (!refusals.isEmpty()) {
            outcomes.push_back(
                {now.Address, TFleetResult::Refused, refusals.join(QStringLiteral("  ")), {}});
            refused = true;
        }
        checked.push_back(display);
    }
    // The result of Outcomes is dropped on purpose: the exit code is kExitRefused even if some
    // displays also failed to be read. Nothing in `checked` has been written at this point.
    if (refused) {
        Outcomes(outcomes);
        PrintError(QStringLiteral("nothing was written"));
        cli.SaveIfChanged();
        return kExitRefused;
    }
    if (!checked.empty() &&
        !cli.Prompts.ConfirmYes(
            fleettext::ApplyQuestion.arg(FieldTextsText(texts)).arg(checked.size()))) {
        PrintError(QStringLiteral("nothing was written"));
        cli.SaveIfChanged();
        return kExitCommandFailed;
    }
    // Displays that could not be read are already in `outcomes`, so their lines come first,
    // followed by the written ones in the chosen order.
    for (TTarsaSeriesDisplay* display : checked) {
        TFleetOutcome outcome;
        QString refusal;
        if (!cli.OnLine(
                [&] { outcome = ApplyToDisplay(cli.Operations, cli.Session, *display, texts); },
                refusal))
            outcome = {display->Snapshot().DisplayAddress, TFleetResult::Failed, refusal, {}};
        outcomes.push_back(outcome);
    }
    const int exitCode = Outcomes(outcomes);
    return cli.SaveIfChanged() ? exitCode : kExitCommandFailed;
}

int RunSettings(const QStringList& arguments) {
    // value(0) gives an empty string when there are no arguments, and mid(1) an empty list, so a
    // bare "settings" falls through to the usage error.
    const QString verb = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (verb == QLatin1String("save")) return RunSave(rest);
    if (verb == QLatin1String("diff")) return RunDiff(rest);
    if (verb == QLatin1String("restore")) return RunRestore(rest);
    if (verb == QLatin1String("apply")) return RunApply(rest);
    PrintError(QStringLiteral("settings takes save, diff, restore or apply"));
    return kExitUsage;
}

const CliCommandRegistration registration{
    {"settings",
     "save [--home DIR] [--to FILE] [ADDR...|--all]\n"
     "      | diff [--home DIR] [--from FILE] [--against FILE2] [ADDR...|--all] "
     "[--format table|jsonl]\n"
     "      | restore [--home DIR] [--from FILE] [--yes] ADDR...|--all\n"
     "      | apply [--home DIR] [--yes] FIELD=TEXT... ADDR...|--all|--type TYPE",
     "Snapshots of displays' settings in \"Settings Snapshots\" (save; default: every active "
     "display), the fields that differ from one (diff; exit 7 when any), the snapshot's "
     "editable fields written back and verified (restore), one change written to many displays "
     "(apply; FIELD as for write). Without --from, the newest snapshot.",
     &RunSettings}};

} // namespace

} // namespace pollara::cli
