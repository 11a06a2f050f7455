// pollara-cli run: the headless service. Polls the acquisition displays and sends the messages
// of the message displays, as the environment defines them, until Ctrl-C, SIGTERM or the
// time limit; with --export it keeps an export workbook open as the window would and exports
// every display on the automatic export's schedule. With --mqtt (or publishing turned on in
// the environment) every pass is published to an MQTT broker. At the end the workbook and the
// environment are saved.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "cli/HandOver.h"
#include "export/ExportController.h"
#include "export/ExportRollover.h"
#include "model/NumberText.h"
#include "publishing/PassListeners.h"
#include "publishing/Publishing.h"
#include "storage/ProgramHome.h"
#include "workspace/WebAccess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pollara::cli {

namespace {

// Nobody can be asked here: notices go to standard error and questions are answered No.
class CliPrompts : public TPrompts {
  public:
    void Information(const QString& text) override { PrintError(text); }
    void Warning(const QString& text) override { PrintError(text); }
    PromptAnswer Confirm(const QString& text) override {
        PrintError(text + QStringLiteral(" -- answered No (no one to ask)"));
        return PromptAnswer::No;
    }
};

QString Now() {
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

// "5 displays: 4 Waiting, 1 Comm. Failed", as the displays stood when the pass ended.
QString PassSummary(const TPassResult& pass) {
    std::map<QString, int> statuses;
    for (const TShownDisplay& display : pass.Displays)
        ++statuses[display.Status.isEmpty() ? QStringLiteral("not polled") : display.Status];
    QStringList parts;
    for (const auto& [status, count] : statuses)
        parts << QString::number(count) + u' ' + status;
    return QString::number(pass.Displays.size()) + QStringLiteral(" displays: ") +
           parts.join(QStringLiteral(", "));
}

int CountDisplays(const TAcqDisplayLists& lists) {
    int count = 0;
    for (const TAcqDisplayList& list : lists)
        count += int(list.size());
    return count;
}

// The environment's publishing settings with the run's own options over them.
TPublishSettings RunPublishSettings(const CliOptions& options, TPublishSettings settings) {
    if (const std::optional<QString> url = options.Value("mqtt")) {
        settings.Enabled = true;
        settings.BrokerUrl = *url;
    }
    const std::pair<const char*, QString TPublishSettings::*> overrides[] = {
        {"mqtt-ca", &TPublishSettings::CaFile},
        {"mqtt-user", &TPublishSettings::UserName},
        {"mqtt-password-file", &TPublishSettings::PasswordFile},
    };
    // A file named on the command line is the working folder's, as a shell user means it.
    for (const auto& [name, field] : overrides)
        if (const std::optional<QString> value = options.Value(QString::fromLatin1(name)))
            settings.*field = field == &TPublishSettings::UserName || value->isEmpty()
                                  ? *value
                                  : QFileInfo(*value).absoluteFilePath();
    return settings;
}

// The environment's web settings with the run's own options over them: --http [ADDR:]PORT
// serves the page, its token file from --http-token-file.
// False with the reason.
bool RunWebSettings(const CliOptions& options, TWebSettings& settings, QString& error) {
    const std::optional<QString> listen = options.Value("http");
    const std::optional<QString> tokenFile = options.Value("http-token-file");
    if (!listen && tokenFile) {
        error = QStringLiteral("--http-token-file needs --http");
        return false;
    }
    if (!listen) return true;
    settings.Enabled = true;
    settings.TokenFile = tokenFile.value_or(settings.TokenFile);
    return ParseWebListen(*listen, settings.Address, settings.Port, error);
}

// The whole stop of a run (SIGTERM to the end) stays within this, under the 15 s the service
// file gives it.
constexpr int kStopBoundMs = 12000;
// The broker is told "offline" in the time that is left; at least this much is given to it.
constexpr int kOfflineLeastMs = 2000;

// Ends publishing ("offline" to the broker) within `boundMs`. A publisher that is still
// connecting (a name lookup that hangs) or waiting on the broker is not waited for longer:
// everything is saved by then, so the process ends at once and the broker's last will says
// "offline" for it.
void StopPublishing(TPublishing& publishing, int boundMs, int exitCode) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> stopped = done->get_future();
    std::thread stopper([&publishing, done] {
        publishing.Stop();
        done->set_value();
    });
    if (stopped.wait_for(std::chrono::milliseconds(std::max(boundMs, kOfflineLeastMs))) ==
        std::future_status::ready) {
        stopper.join();
        return;
    }
    PrintError(QStringLiteral("publishing: the broker was not told \"offline\" in time; the "
                              "run ends without waiting (the broker's last will tells it)"));
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

int RunService(const QStringList& arguments) {
    CliOptions options(arguments,
                       {"home", "seconds", "export", "export-every", "rollover", "mqtt", "mqtt-ca",
                        "mqtt-user", "mqtt-password-file", "http", "http-token-file"},
                       {"replace"});
    std::optional<double> seconds;
    std::optional<double> exportEvery;
    options.PositiveNumber("seconds", seconds) &&
        options.PositiveNumber("export-every", exportEvery);
    const std::optional<QString> exportName = options.Value("export");
    QString usageError = options.Error();
    if (usageError.isEmpty() && exportEvery && !exportName)
        usageError = QStringLiteral("--export-every needs --export NAME");
    if (usageError.isEmpty() && exportName)
        usageError = TExportController::FileNameProblem(*exportName);
    const std::optional<QString> rollover = options.Value("rollover");
    const bool replace = options.Flag("replace");
    if (usageError.isEmpty() && (rollover || replace) && !exportName)
        usageError = QStringLiteral("--rollover and --replace need --export NAME");
    if (usageError.isEmpty() && rollover && !ParseRollover(*rollover))
        usageError = QStringLiteral("--rollover takes daily, weekly or shift=HH:MM,HH:MM[,...]");
    if (TWebSettings checked; usageError.isEmpty()) RunWebSettings(options, checked, usageError);
    if (!usageError.isEmpty()) {
        PrintError(usageError);
        return kExitUsage;
    }

    TEnvironmentData environment;
    if (!LoadCliEnvironment(environment)) return kExitEnvironment;
    TWebSettings webSettings = environment.Web;
    RunWebSettings(options, webSettings, usageError); // checked above
    const bool acquisition = CountDisplays(environment.AcqDisplays) > 0;
    const bool distribution =
        !environment.DistDisplays[0].empty() || !environment.DistDisplays[1].empty();
    if (!acquisition && !distribution) {
        PrintError("no displays are defined in " + EnvironmentFilePath());
        return kExitNothingToDo;
    }

    // Every finished poll pass also goes to these (history, publishing).
    TPassListeners passListeners;
    TPublishing publishing(passListeners);
    publishing.Notice = [](const QString& text) {
        PrintError(QStringLiteral("publishing: ") + text);
    };
    const TPublishSettings publishSettings = RunPublishSettings(options, environment.Publishing);
    if (publishSettings.Enabled) {
        QString error;
        if (!publishing.Apply(publishSettings, error)) {
            PrintError(error);
            return kExitUsage;
        }
    }

    // From here on Ctrl-C and SIGTERM end the command in order, an open under way included.
    InstallStopSignals();
    TLogFiles logs;
    OpenCliLogs(logs);
    std::mutex displayLock;
    CliPrompts prompts;

    // The schedule of this run; the environment's own settings are saved unchanged.
    TWindowSettings exportSettings = environment.Window;
    if (exportEvery) {
        exportSettings.ExportInterval = float(*exportEvery / 60);
        exportSettings.ExportStartTime = QStringLiteral("12:00AM");
    }
    if (rollover) exportSettings.ExportRollover = RolloverText(*ParseRollover(*rollover));
    TExportController exporter(environment.AcqDisplays, exportSettings, prompts, ProgramHome());
    // A service started again goes on with its workbook.
    exporter.Existing = replace ? TExistingWorkbook::Replace : TExistingWorkbook::Continue;
    exporter.JournalDays = [&environment] { return environment.ExportJournal.JournalDays; };
    std::atomic<uint64_t> exportRows{0};
    std::atomic<uint64_t> exportFailures{0};
    exporter.LogError = [&logs, &exportFailures](const QString& line) {
        ++exportFailures;
        logs.WriteError(line, false);
        PrintError(line);
    };
    int exportCount = 0;
    QObject::connect(&exporter, &TExportController::ExportsWritten,
                     [&](TExportKind kind, int rows) {
                         exportRows += uint64_t(std::max(rows, 0));
                         PrintLine(QStringLiteral("Export %1 (%2) at %3: %4 rows, saving %5")
                                       .arg(++exportCount)
                                       .arg(ExportKindText(kind), Now())
                                       .arg(rows)
                                       .arg(QDir::toNativeSeparators(exporter.OpenPath())));
                     });

    // Each line's passes, summed up as they end (the displays change right after).
    std::mutex passLock;
    std::vector<QString> passLines;
    const auto history = StartCliHistory(environment, logs, passListeners);
    // The web page: the passes, the frames sent and the link statistics, on threads of its own.
    // It outlives the runs, whose workers publish to it.
    TLinkInsight insight;
    TWebAccess web(&insight.Statistics, ProgramHome(), [&] {
        TWebServiceCounts counts;
        if (history) counts.History = history->Counts();
        if (publishing.Active()) counts.Publisher = publishing.Counts();
        counts.Exporting = exportName.has_value();
        counts.ExportRows = exportRows;
        counts.ExportFailedSaves = exportFailures;
        return counts;
    });
    passListeners.Add([&](const TPassResultPtr& pass) {
        const QString line = QStringLiteral("DA pass %1 at %2: %3")
                                 .arg(pass->Pass)
                                 .arg(pass->Time.toString(Qt::ISODate), PassSummary(*pass));
        std::lock_guard lock(passLock);
        passLines.push_back(line);
    });
    // The acquisition line's run polls and, between two displays, serves the commands handed
    // over from other pollara-cli processes, as the window's does.
    TLineRun acqRun(TRunLine::Acquisition, environment, displayLock, logs);
    acqRun.PassListeners = &passListeners;
    TLineRun distRun(TRunLine::Distribution, environment, displayLock, logs);
    distRun.PassEnded = [&](uint64_t pass) {
        const QString line = QStringLiteral("DD pass %1 at %2").arg(pass).arg(Now());
        std::lock_guard lock(passLock);
        passLines.push_back(line);
    };

    if (webSettings.Enabled) {
        acqRun.Insight = &insight;
        distRun.Insight = &insight;
        web.Attach(passListeners, environment.AcqDisplays);
        std::map<QString, QString> names;
        for (const TDistDisplayList& list : environment.DistDisplays)
            for (const auto& display : list)
                names.emplace(display->DisplayAddress, display->DisplayName);
        web.Feed().SetMessageNames(std::move(names));
        distRun.FrameSent = [&web](const W400Frame& frame, bool sent) {
            web.Feed().PublishMessage(frame.Address, frame.TopLine, frame.BottomLine, sent);
        };
        if (QString error; !web.Apply(webSettings, error)) {
            PrintError(error);
            return kExitUsage;
        }
        PrintLine(QStringLiteral("Web page at ") + web.Url());
    }
    for (TLineRun* run : {acquisition ? &acqRun : nullptr, distribution ? &distRun : nullptr}) {
        QString failure;
        if (!run || StartRun(*run, failure)) continue;
        if (failure.isEmpty()) return kExitOk; // stopped before the channel opened
        PrintError(failure);
        return kExitChannel;
    }

    // Commands from other pollara-cli processes run between the polls of this one.
    TCommandJobs jobs(acqRun.Owner());
    TCommandHost host;
    host.Environment = &environment;
    host.Logs = &logs;
    // This program has no Save command: a change is saved at once.
    host.EnvironmentChanged = [&](QString& error) {
        return SaveEnvironment(EnvironmentFilePath(), environment, error);
    };
    TCommandServer commandServer(HandOverExecutor(jobs, host));
    commandServer.LogError = [&](const QString& line) {
        logs.WriteError(line, environment.Acquisition.TransLog);
    };
    if (QString listenError; !commandServer.Listen(ProgramHome(), &listenError)) {
        const QString line =
            QStringLiteral("commands from other pollara-cli processes are not taken: ") +
            listenError;
        logs.WriteError(line, false);
        PrintError(line);
    }

    if (exportName) {
        exporter.FileName = *exportName;
        if (!exporter.OpenExportFile()) return kExitExport;
        PrintLine(QStringLiteral("Exporting to %1 every %2 seconds from %3")
                      .arg(QDir::toNativeSeparators(exporter.OpenPath()))
                      .arg(RoundHalfEven(double(exportSettings.ExportInterval) * 60))
                      .arg(exportSettings.ExportStartTime));
    }

    // The lines run on their own; this loop prints their passes and gives the export's
    // one-second timer, its save reports and the runs' reports their turn.
    QElapsedTimer clock;
    clock.start();
    int exitCode = kExitOk;
    const TLineRun& paced = acquisition ? acqRun : distRun;
    uint64_t seen = 0;
    while (!StopRequested()) {
        if (seconds && clock.elapsed() >= qint64(*seconds * 1000)) break;
        paced.WaitForPass(seen, 100);
        seen = paced.PassCount();
        QCoreApplication::processEvents();
        std::vector<QString> lines;
        {
            std::lock_guard lock(passLock);
            lines.swap(passLines);
        }
        for (const QString& line : lines)
            PrintLine(line);
        if ((acqRun.Exists() && !acqRun.Alive()) || (distRun.Exists() && !distRun.Alive())) {
            PrintError(QStringLiteral("a worker ended unexpectedly; see ") + logs.ErrorLogPath());
            exitCode = kExitFailed;
            break;
        }
    }

    // The stop, from here, fits the service manager's stop timeout.
    QElapsedTimer stopClock;
    stopClock.start();
    // No command is taken from here on (a client that comes now is told the program is
    // ending); a command in hand ends first, and every client gets its answer.
    commandServer.StopTaking(QStringLiteral("the program is ending"));
    QElapsedTimer answering;
    answering.start();
    while (jobs.Busy() || (!commandServer.AllAnswered() && answering.elapsed() < 2000)) {
        if (jobs.Busy()) answering.restart();
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    commandServer.Close();
    QCoreApplication::processEvents();
    EndRuns({&distRun, &acqRun});
    web.Stop();
    // What the user cannot get back is saved first: the workbook, then the environment.
    if (exporter.FileOpen()) {
        const QString path = QDir::toNativeSeparators(exporter.OpenPath());
        if (exporter.CloseAtShutdown(QStringLiteral("An error occurred while trying to close this "
                                                    "application: ")))
            PrintLine(QStringLiteral("Saved ") + path);
        else
            exitCode = kExitExport;
    }
    QCoreApplication::processEvents(); // the reports of the last background saves
    if (QString message; !SaveEnvironment(EnvironmentFilePath(), environment, message)) {
        PrintError(message);
        exitCode = kExitEnvironment;
    }
    StopPublishing(publishing, kStopBoundMs - int(stopClock.elapsed()), exitCode);
    return exitCode;
}

const CliCommandRegistration registration{
    {"run",
     "[--home DIR] [--seconds S] [--export NAME [--replace] [--rollover "
     "daily|weekly|shift=HH:MM,...]] "
     "[--export-every SECONDS] [--mqtt mqtt://HOST:PORT/PREFIX] [--mqtt-ca FILE] [--mqtt-user "
     "NAME] "
     "[--mqtt-password-file FILE] [--http [ADDR:]PORT [--http-token-file FILE]]",
     "Polls the acquisition displays and sends the messages of the environment until Ctrl-C, "
     "SIGTERM or S seconds; with --export keeps the workbook NAME and exports every display on "
     "the automatic export's schedule (or every SECONDS); saves the workbook and the "
     "environment at the end. An existing workbook NAME is continued (--replace re-creates "
     "it); with --rollover a new workbook NAME-YYYY-MM-DD[-HHMM] starts at each midnight, "
     "Monday or shift start. With --mqtt (or publishing turned on in the environment) every "
     "display's state is published after each pass, retained, to PREFIX/acq/ADDRESS and the "
     "run's state to PREFIX/status; mqtts:// checks the broker against the CA file. The "
     "password comes from the password file or POLLARA_MQTT_PASSWORD. With --http (or the web page "
     "turned on in the environment) the web page "
     "(live grid, message displays, trends, link statistics), its JSON API under /api/ and "
     "/metrics are served, read-only, on ADDR (127.0.0.1 when none is given); another address "
     "needs a token from the token file or POLLARA_HTTP_TOKEN.",
     &RunService}};

} // namespace

} // namespace pollara::cli
