#pragma once
// What every pollara-cli subcommand shares: option reading, the program's directory and its
// environment file, the logs, the runs of the lines, Ctrl-C, and printing.
#include "handover/CommandJobs.h"
#include "history/HistoryRecorder.h"
#include "lines/LineRun.h"
#include "linklog/LogFiles.h"
#include "storage/Environment.h"
#include "storage/Prompts.h"
#include "workspace/AcqDisplayList.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace pollara {
class TCommandReply;
}

namespace pollara::cli {

// A small reader of "--name value" and "--name=value" options.
class CliOptions {
  public:
    // `valueOptions` take a value, `flagOptions` none; anything else that starts with "--" is
    // refused.
    CliOptions(const QStringList& arguments, const QStringList& valueOptions,
               const QStringList& flagOptions = {});
    bool Ok() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    std::optional<QString> Value(const QString& name) const;
    bool Flag(const QString& name) const { return m_flags.contains(name); }
    // The value as a positive number; false (with Error set) when given but not one.
    bool PositiveNumber(const QString& name, std::optional<double>& number);

  private:
    QStringList m_names;
    QStringList m_values;
    QStringList m_flags;
    QString m_error;
};

// Options ("--home DIR", "--format=json") and plain words mixed on one command line: the words
// go to `words`, the options to the reader returned. Every option given as "--name" takes the
// next argument as its value.
std::unique_ptr<CliOptions> SplitArguments(const QStringList& arguments,
                                           const QStringList& valueOptions, QStringList& words);

// Holds the program's directory for the rest of this process, as the window does: one
// program folder, one writer. False with "Pollara is already running on <folder>: ..." when a
// window or another pollara-cli holds it; the command must then change nothing there and end
// with kExitEnvironment. Asking again after success answers true.
bool ClaimProgramHome(QString& message);

// Claims the program's directory (--home, POLLARA_HOME or the executable's directory), then
// loads its "Pollara.ini". False, with the reason on standard error, when either fails.
bool LoadCliEnvironment(TEnvironmentData& environment);

// The acquisition display a command names by address (see FindAcqDisplay); when there is none,
// "no acquisition display has the address ..." on standard error and no display.
TFoundDisplay FindDisplayOrReport(const TAcqDisplayLists& lists, const QString& address);

// The environment a subcommand works on: the folder's "Pollara.ini", read by the command
// itself after it has claimed the folder; or, for a command handed over to the program that
// holds the folder, that program's own environment and logs.
class TCliEnvironment {
  public:
    // False with the reason on standard error.
    bool Load();
    TEnvironmentData& Data() { return *m_data; }
    // Keeps the command's changes: "Pollara.ini" is saved, or the running program keeps them
    // as it keeps its own. False with the reason on standard error.
    bool Save();
    // The logs: a command of its own recreates them (OpenCliLogs), a handed-over one writes
    // to the running program's.
    TLogFiles& Logs();
    // Writes a display's export row before its reset, when the running program exports on
    // reset; empty otherwise.
    std::function<void(TTarsaSeriesDisplay&)> ExportOnReset() const;
    // Runs `job` on the acquisition line and waits for it: a command of its own gives it to a
    // line owner of its own, as the window gives its commands to its; a handed-over one is on
    // the running program's line already and does it there and then. A refusal is shown
    // through `prompts`.
    TJobOutcome RunOnLine(TLineJob job, TPrompts& prompts);

  private:
    TEnvironmentData m_own;
    TEnvironmentData* m_data = &m_own;
    std::unique_ptr<TLogFiles> m_ownLogs;
    std::unique_ptr<TLineOwner> m_ownLine;
};

// A subcommand run by the program that holds the folder, on behalf of a pollara-cli started
// later: its output goes to that client. Set for the running command's thread only (the
// running program's acquisition line).
struct THostedCommand {
    const TCommandHost* Host = nullptr;
    std::shared_ptr<TCommandReply> Reply;
    // The running program's poll lent the line to the command.
    bool LentByRun = false;
};
// This thread runs a command handed over by a pollara-cli started later: it has no terminal
// of its own to ask on.
bool RunningHandedOver();
class THostedScope {
  public:
    explicit THostedScope(const THostedCommand& command);
    ~THostedScope();
    THostedScope(const THostedScope&) = delete;
    THostedScope& operator=(const THostedScope&) = delete;
};

// Recreates the error and transaction logs in the program's directory. A failure is only
// reported on stderr: the work goes on without them, as the program does. A directory held
// by another copy ends the process with kExitEnvironment before anything is touched.
void OpenCliLogs(TLogFiles& logs);

// Plays `run` and waits until its channel has opened (true). False with `failure` ("cannot open
// the acquisition channel (TCP 127.0.0.1:5000): ...") when it did not open; false with
// `failure` empty when a stop was asked meanwhile (Ctrl-C, SIGTERM): the open is interrupted
// and the run stopped.
bool StartRun(TLineRun& run, QString& failure);

// Follows the run's passes until Ctrl-C, the time limit, or `onPass` (given the passes
// completed so far) returns false. A worker that ends by itself is reported, naming the error
// log, as kExitFailed; otherwise kExitOk. The run is left running.
int FollowPasses(const TLineRun& run, const QString& workerName, std::optional<double> seconds,
                 const TLogFiles& logs, const std::function<bool(uint64_t passes)>& onPass);

// Stops the runs at the end of a command, waiting kRunStopBoundMs at most (shared) for their
// workers; one that has not ended by then is reported in the error log, and the process ends
// with kExitFailed when its run goes away, without freeing what the worker uses.
void EndRuns(std::initializer_list<TLineRun*> runs);
constexpr int kRunStopBoundMs = 1000;

// Records every pass of `listeners` into the poll history of the program's directory, as the
// window does; its failures go to the error log and standard error.
std::unique_ptr<THistoryRecorder> StartCliHistory(const TEnvironmentData& environment,
                                                  TLogFiles& logs, TPassListeners& listeners);

// Ctrl-C and SIGTERM set the stop request instead of ending the process.
void InstallStopSignals();
bool StopRequested();

// A handed-over command prints to its client instead.
void PrintLine(const QString& text);  // stdout, UTF-8, flushed
void PrintError(const QString& text); // stderr, "pollara-cli: " + text

// The prompts of every subcommand: questions are answered Yes, the command line itself being
// the user's confirmation. Notices and warnings go to standard error and are counted, unless
// the command prints its outcome itself (Silent) or its notice is its result (trigger's
// "Input triggered" goes to standard output).
class TStderrPrompts : public TPrompts {
  public:
    enum class Notices { StandardError, InformationToOutput, Silent };
    explicit TStderrPrompts(Notices notices = Notices::StandardError) : m_notices(notices) {}
    int Shown = 0;
    void Information(const QString& text) override {
        if (m_notices == Notices::InformationToOutput)
            PrintLine(text);
        else
            Show(text);
    }
    void Warning(const QString& text) override { Show(text); }
    PromptAnswer Confirm(const QString&) override { return PromptAnswer::Yes; }

  private:
    void Show(const QString& text) {
        if (m_notices == Notices::Silent) return;
        PrintError(text);
        ++Shown;
    }
    Notices m_notices;
};

} // namespace pollara::cli
