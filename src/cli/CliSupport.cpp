/*
 * Common ground of the subcommands: splitting the command line, claiming the program's directory,
 * reaching environment, logs and line, following a run and printing. Much of it has two paths,
 * chosen by the thread-local hostedCommand. While a THostedScope is alive on the thread, output
 * goes to the command's Reply and environment, logs and line come from its Host; otherwise the
 * process uses its own, and claims the directory before it reads the environment or opens logs. A
 * run goes through StartRun, FollowPasses and EndRuns, and the first two watch the stop flag set
 * by the signal handler.
 */
#include "cli/CliSupport.h"

#include "cli/CliCommand.h"
#include "handover/CommandServer.h"
#include "handover/SingleInstance.h"
#include "lines/LineJobs.h"
#include "storage/ProgramHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pollara::cli {

namespace {
// Set per thread: code that a hosted command causes to run on another thread sees null here and
// takes the path of a separate process, printing included.
thread_local const THostedCommand* hostedCommand = nullptr;
// How often a command that waits for a run's report looks for it and for a stop.
constexpr int kReportPollMs = 20;
} // namespace

bool RunningHandedOver() {
    return hostedCommand != nullptr;
}

// Just the address is kept, so the command must outlive the scope. Scopes do not nest: the
// destructor sets null and does not bring back an earlier command.
THostedScope::THostedScope(const THostedCommand& command) {
    hostedCommand = &command;
}
THostedScope::~THostedScope() {
    hostedCommand = nullptr;
}

// Parsing stops at the first error, which is kept in m_error. Names and values go into two
// parallel lists, in the order given.
CliOptions::CliOptions(const QStringList& arguments, const QStringList& valueOptions,
                       const QStringList& flagOptions) {
    for (qsizetype i = 0; i < arguments.size() && m_error.isEmpty(); ++i) {
        QString name = arguments[i];
        QString value;
        if (!name.startsWith(QLatin1String("--"))) {
            m_error = QStringLiteral("unexpected argument \"") + name + u'"';
            break;
        }
        // The first equals sign splits, so "--home=a=b" gives the name "home" and the value "a=b".
        const qsizetype equals = name.indexOf(u'=');
        const bool inlineValue = equals >= 0;
        if (inlineValue) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        name = name.mid(2);
        // A flag written with a value, such as "--name=1", fails this test and is reported as
        // unknown unless it is also a value option.
        if (flagOptions.contains(name) && !inlineValue) {
            m_flags.append(name);
        } else if (!valueOptions.contains(name)) {
            m_error = QStringLiteral("unknown option --") + name;
        } else if (!inlineValue && i + 1 >= arguments.size()) {
            m_error = QStringLiteral("--") + name + QStringLiteral(" needs a value");
        } else {
            // The next argument is taken as it stands, even when it starts with "--"; the
            // increment keeps the loop from reading it again as an option.
            if (!inlineValue) value = arguments[++i];
            m_names.append(name);
            m_values.append(value);
        }
    }
}

std::optional<QString> CliOptions::Value(const QString& name) const {
    // The last one wins when an option is repeated: "--seconds 5 --seconds 9" gives "9".
    const qsizetype at = m_names.lastIndexOf(name);
    if (at < 0) return std::nullopt;
    return m_values[at];
}

// An absent option is no error: the result is true and number keeps what the caller put there, so
// a default can be set beforehand.
bool CliOptions::PositiveNumber(const QString& name, std::optional<double>& number) {
    const std::optional<QString> text = Value(name);
    if (!text) return true;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !(value > 0)) {
        m_error = QStringLiteral("--") + name + QStringLiteral(" needs a positive number, not \"") +
                  *text + u'"';
        return false;
    }
    number = value;
    return true;
}

// False comes back just for a directory held by another process, with message filled in. The lock
// is static, so later calls ask the same object again.
bool ClaimProgramHome(QString& message) {
    // Held until the process ends; the system lets go of it however the process ends.
    static TProgramHomeLock lock(ProgramHome(),
                                 QString::fromLatin1(TSingleInstanceGuard::CliHolderName));
    switch (lock.Acquire()) {
    case TProgramHomeLock::Result::Held:
        return true;
    case TProgramHomeLock::Result::HeldByOther:
        message = TProgramHomeLock::BusyMessage(ProgramHome());
        return false;
    case TProgramHomeLock::Result::Unavailable:
        // A folder that cannot take the lock file cannot take the logs either; the command
        // reports what it could not write as it goes.
        return true;
    }
    return true;
}

// Separates plain words from options so that they may be mixed: "read --home X 12" gives the words
// "read" and "12" and the options "--home X". An option without an equals sign takes the following
// argument with it, so flags cannot be used here. Errors show up in the returned object.
std::unique_ptr<CliOptions> SplitArguments(const QStringList& arguments,
                                           const QStringList& valueOptions, QStringList& words) {
    QStringList optionArguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("--"))) {
            optionArguments << arguments[i];
            if (!arguments[i].contains(u'=') && i + 1 < arguments.size())
                optionArguments << arguments[++i];
        } else {
            words << arguments[i];
        }
    }
    return std::make_unique<CliOptions>(optionArguments, valueOptions);
}

// The result is returned even when nothing was found; the caller tests Display and need not print
// anything itself.
TFoundDisplay FindDisplayOrReport(const TAcqDisplayLists& lists, const QString& address) {
    const TFoundDisplay found = FindAcqDisplay(lists, address);
    if (!found.Display)
        PrintError(QStringLiteral("no acquisition display has the address ") + address);
    return found;
}

bool LoadCliEnvironment(TEnvironmentData& environment) {
    QString message;
    // The claim comes first, and a failed claim skips the read. Whichever step fails has filled
    // message.
    if (ClaimProgramHome(message) && LoadEnvironment(EnvironmentFilePath(), environment, message))
        return true;
    PrintError(message);
    return false;
}

bool TCliEnvironment::Load() {
    // A hosted command neither claims the directory nor reads the file: it works with the
    // environment its host already has.
    if (!hostedCommand) return LoadCliEnvironment(m_own);
    m_data = hostedCommand->Host->Environment;
    return true;
}

bool TCliEnvironment::Save() {
    QString error;
    // The host is told of the change and does what follows from it; a separate process writes the
    // file itself.
    const bool saved = hostedCommand ? hostedCommand->Host->EnvironmentChanged(error)
                                     : SaveEnvironment(EnvironmentFilePath(), *m_data, error);
    if (!saved) PrintError(error);
    return saved;
}

TLogFiles& TCliEnvironment::Logs() {
    if (hostedCommand) return *hostedCommand->Host->Logs;
    // Opened on first use, so a command that never asks for logs does not touch the log files.
    if (!m_ownLogs) {
        m_ownLogs = std::make_unique<TLogFiles>();
        OpenCliLogs(*m_ownLogs);
    }
    return *m_ownLogs;
}

// Empty outside a host, so the caller must test it before the call; calling an empty std::function
// throws.
std::function<void(TTarsaSeriesDisplay&)> TCliEnvironment::ExportOnReset() const {
    return hostedCommand ? hostedCommand->Host->ExportOnReset : nullptr;
}

TJobOutcome TCliEnvironment::RunOnLine(TLineJob job, TPrompts& prompts) {
    if (hostedCommand) {
        TJobOutcome outcome;
        TLineOwner::RunHere(job, hostedCommand->LentByRun, outcome);
        return outcome;
    }
    // The line owner is made for the first job and kept, so later jobs of the same command go
    // through the same one.
    if (!m_ownLine) m_ownLine = std::make_unique<TLineOwner>(QStringLiteral("Data Poll"));
    return RunAndWait(*m_ownLine, std::move(job), prompts);
}

void OpenCliLogs(TLogFiles& logs) {
    QString error;
    if (!ClaimProgramHome(error)) {
        PrintError(error);
        // A directory in use ends the process here, before a log file is touched. Logs that cannot
        // be opened are merely reported, and the command goes on without them.
        std::exit(kExitEnvironment);
    }
    if (!logs.Open(ProgramHome(), &error))
        PrintError(QStringLiteral("logs not written: ") + error + u'\n' +
                   HomeNotWritableAdvice(ProgramHome()));
}

// False with an empty failure means that a stop was requested before the open was reported; false
// with a text means that the open failed.
bool StartRun(TLineRun& run, QString& failure) {
    failure.clear();
    std::optional<bool> opened;
    QString openError;
    // Connected before Play so that an early report is not missed. The lambda writes to locals of
    // this function, so the connection must be cut before returning.
    const QMetaObject::Connection connection =
        QObject::connect(&run, &TLineRun::ChannelOpened, [&](bool ok, const QString& error) {
            opened = ok;
            openError = error;
        });
    run.Play();
    // The open's report comes through this thread's events; a stop interrupts the open (a
    // TCP connect that hangs included).
    while (!opened) {
        if (StopRequested()) {
            run.Stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kReportPollMs));
        QCoreApplication::processEvents();
    }
    QObject::disconnect(connection);
    if (opened.value_or(false)) return true;
    const QString channelName = run.Line() == TRunLine::Acquisition
                                    ? QStringLiteral("acquisition")
                                    : QStringLiteral("distribution");
    if (opened)
        failure = QStringLiteral("cannot open the ") + channelName + QStringLiteral(" channel (") +
                  run.ChannelDescription() + QStringLiteral("): ") + openError;
    return false;
}

// A time limit, a stop and onPass returning false all end with kExitOk; just a worker that died
// gives kExitFailed. The limit is tested between waits, so the call can last somewhat longer than
// asked.
int FollowPasses(const TLineRun& run, const QString& workerName, std::optional<double> seconds,
                 const TLogFiles& logs, const std::function<bool(uint64_t passes)>& onPass) {
    QElapsedTimer clock;
    clock.start();
    uint64_t seenPasses = 0;
    while (!StopRequested()) {
        if (seconds && clock.elapsed() >= qint64(*seconds * 1000)) break;
        const bool passed = run.WaitForPass(seenPasses, 200);
        QCoreApplication::processEvents(); // the run's reports
        if (passed) {
            // More than one pass may have finished since the last look, so onPass gets the total
            // so far and is not called once per pass.
            seenPasses = run.PassCount();
            if (!onPass(seenPasses)) break;
        } else if (!run.Alive()) {
            PrintError(QStringLiteral("the ") + workerName +
                       QStringLiteral(" ended unexpectedly; see ") + logs.ErrorLogPath());
            return kExitFailed;
        }
    }
    return kExitOk;
}

// Returns even when a worker is stuck, so the caller's own clean-up still runs; the exit code left
// in the run takes effect later.
void EndRuns(std::initializer_list<TLineRun*> runs) {
    if (CloseRuns(runs, kRunStopBoundMs)) return;
    for (TLineRun* run : runs) {
        run->ReportNotEnded(kRunStopBoundMs);
        // What the worker uses is the command's own: the process ends, as a failure, when the
        // run goes away rather than free it under the worker.
        run->StuckExitCode = kExitFailed;
    }
}

namespace {
// Nothing clears it: after the first signal each later StopRequested is true, so a command's
// following loops end too. The handler does no more than set it, since little else is allowed
// inside a signal handler.
std::atomic<bool> stopRequested{false};
extern "C" void OnStopSignal(int) {
    stopRequested = true;
}
} // namespace

void InstallStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopRequested() {
    return stopRequested.load();
}

void PrintLine(const QString& text) {
    if (hostedCommand) {
        hostedCommand->Reply->Out(text);
        return;
    }
    // Text and newline go out in one write and are flushed, so a program reading through a pipe
    // gets the line at once.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

std::unique_ptr<THistoryRecorder> StartCliHistory(const TEnvironmentData& environment,
                                                  TLogFiles& logs, TPassListeners& listeners) {
    // The failure callback holds a reference to logs, so logs must outlive the returned recorder.
    auto history = std::make_unique<THistoryRecorder>(
        ProgramHome(), environment.History.RetentionDays, [&logs](const QString& failure) {
            logs.WriteError(failure, false);
            PrintError(failure);
        });
    // The size limit is set before the recorder is attached to the listeners, so it already holds
    // for the first pass recorded.
    history->SetMaxSizeMB(environment.History.MaxSizeMB);
    history->Attach(listeners);
    return history;
}

void PrintError(const QString& text) {
    // The prefix is added on both paths, so callers pass the bare message; the newline is added
    // just for stderr.
    if (hostedCommand) {
        hostedCommand->Reply->Err(QStringLiteral("pollara-cli: ") + text);
        return;
    }
    const QByteArray bytes = "pollara-cli: " + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace pollara::cli
