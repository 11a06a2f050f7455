// pollara-cli poll: runs the acquisition line as the window does, on the channel of the
// environment, and prints every display's type, address, name, status and live values after
// each pass.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "fieldcomm/PollProtocol.h"
#include "linklog/LinkStatistics.h"
#include "linklog/TrafficText.h"
#include "model/DistDisplay.h"
#include "publishing/PassListeners.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace pollara::cli {

namespace {

// Polls the acquisition line and prints each finished pass as a table or as one JSON line. A
// listener puts finished passes into a queue, and the callback given to FollowPasses empties that
// queue and prints, with a lock guarding the handover. The callback also ends the run once the
// wanted number of passes is reached. The statistics are printed last, after the run has ended.
enum class Format { Table, Jsonl };

// Pads but does not cut: a name of 25 characters in a column of 20 is printed whole and shifts the
// rest of its row.
QString Column(const QString& text, int width) {
    return text.leftJustified(width);
}

void PrintTable(const TPassResult& pass) {
    PrintLine(QStringLiteral("Pass ") + QString::number(pass.Pass) + QStringLiteral(" at ") +
              pass.Time.toString(Qt::ISODate));
    // The widths 17, 8, 20 and 14 are repeated in the rows below and have to be changed in both
    // places. The values come last because their number and length vary.
    PrintLine(Column("Type", 17) + Column("Address", 8) + Column("Name", 20) +
              Column("Status", 14) + "Values");
    for (const TShownDisplay& display : pass.Displays) {
        QStringList values;
        for (const auto& [name, value] : display.Values)
            values.append(name + u'=' + value);
        PrintLine(Column(display.Type, 17) + Column(display.Address, 8) + Column(display.Name, 20) +
                  Column(display.Status, 14) + values.join(QStringLiteral("  ")));
    }
    PrintLine({});
}

void PrintJsonLine(const TPassResult& pass) {
    QJsonArray list;
    for (const TShownDisplay& display : pass.Displays)
        list.append(ShownDisplayJson(display));
    const QJsonObject line{
        {"pass", qint64(pass.Pass)}, {"time", pass.Time.toString(Qt::ISODate)}, {"displays", list}};
    // The compact form has no line breaks, which is what keeps a pass on one line.
    PrintLine(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
}

// The link statistics of every display after the last pass, one row (or JSON line) each.
void PrintStatistics(Format format, const std::vector<const TTarsaSeriesDisplay*>& displays,
                     const TLinkStatistics& statistics) {
    if (format == Format::Table) {
        PrintLine(Column("Address", 8) + Column("Name", 20) +
                  QStringLiteral("Queries  Answers  Time-outs  Checksum  Bad status  Other   Last "
                                 "ms   Mean ms    Max ms  Last failure"));
    }
    for (const TTarsaSeriesDisplay* display : displays) {
        const TTarsaSeriesDisplayFields fields = display->Snapshot();
        // A display with no counters yet gets zeros, so it still has its row or line.
        TLinkCounters counters =
            statistics.Find(TrafficLine::Poll, fields.DisplayAddress).value_or(TLinkCounters{});
        counters.Address = fields.DisplayAddress;
        if (format == Format::Table) {
            // The widths place each number's last digit under the last letter of its heading.
            // Queries ends at column 7 and Answers at 7 + 1 + 8 = 16, just as in the heading text,
            // so a changed heading needs a changed width.
            auto number = [](double value, int width) {
                return QString::number(value).rightJustified(width) + u' ';
            };
            auto ms = [](double value) {
                return QString::number(value, 'f', 1).rightJustified(9) + u' ';
            };
            // The failure text is made printable for the table only; in the JSON form below, the
            // JSON writer escapes control characters itself.
            PrintLine(Column(fields.DisplayAddress, 8) + Column(fields.DisplayName, 20) +
                      number(counters.QueriesSent, 7) + number(counters.AnswersTaken, 8) +
                      number(counters.TimeOuts, 10) + number(counters.ChecksumFailures, 9) +
                      number(counters.BadStatusAnswers, 11) + number(counters.OtherFailures, 6) +
                      ms(counters.LastAnswerMs) + ms(counters.MeanAnswerMs) +
                      ms(counters.MaxAnswerMs) + u' ' +
                      TrafficPrintable(counters.LastFailureText.toLatin1()));
            continue;
        }
        // The keys are the same for every display; one without a failure time has an empty string
        // there. The outer "stats" key tells these lines from those of the passes, which start
        // from other keys.
        QJsonObject line{{"address", fields.DisplayAddress},
                         {"name", fields.DisplayName},
                         {"queries_sent", qint64(counters.QueriesSent)},
                         {"answers_taken", qint64(counters.AnswersTaken)},
                         {"time_outs", qint64(counters.TimeOuts)},
                         {"checksum_failures", qint64(counters.ChecksumFailures)},
                         {"bad_status_answers", qint64(counters.BadStatusAnswers)},
                         {"other_failures", qint64(counters.OtherFailures)},
                         {"last_answer_ms", counters.LastAnswerMs},
                         {"mean_answer_ms", counters.MeanAnswerMs},
                         {"max_answer_ms", counters.MaxAnswerMs},
                         {"last_failure", counters.LastFailureText},
                         {"last_failure_time",
                          counters.LastFailureTime > 0
                              ? FromDateTime(counters.LastFailureTime).toString(Qt::ISODateWithMs)
                              : QString()}};
        PrintLine(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"stats", line}}).toJson(QJsonDocument::Compact)));
    }
}

int RunPoll(const QStringList& arguments) {
    CliOptions options(arguments, {"home", "cycles", "seconds", "format"}, {"stats"});
    // Read as a number that may have a fraction: --cycles 2.5 ends after pass 3, the first that is
    // not below it.
    std::optional<double> cycles;
    std::optional<double> seconds;
    const QString formatName = options.Value("format").value_or("table");
    // The first error found is the one reported. The check for both limits has to follow the
    // parsing, since only then are the two values filled in.
    QString usageError = options.Error();
    if (usageError.isEmpty() &&
        (!options.PositiveNumber("cycles", cycles) || !options.PositiveNumber("seconds", seconds)))
        usageError = options.Error();
    else if (usageError.isEmpty() && cycles && seconds)
        usageError = "give --cycles or --seconds, not both";
    else if (usageError.isEmpty() && formatName != "table" && formatName != "jsonl")
        usageError = "--format is table or jsonl, not \"" + formatName + "\"";
    if (!usageError.isEmpty()) {
        PrintError(usageError);
        return kExitUsage;
    }
    const Format format = formatName == "jsonl" ? Format::Jsonl : Format::Table;

    TEnvironmentData environment;
    if (!LoadCliEnvironment(environment)) return kExitEnvironment;
    // Plain pointers into the environment, which owns the displays and has to outlive every use of
    // this list, the statistics at the end included.
    std::vector<const TTarsaSeriesDisplay*> displays;
    for (const TAcqDisplayList& list : environment.AcqDisplays)
        for (const auto& display : list)
            displays.push_back(display.get());
    if (displays.empty()) {
        PrintError("no acquisition displays are defined in " + EnvironmentFilePath());
        return kExitNothingToDo;
    }

    // From here on Ctrl-C and SIGTERM end the command in order, an open under way included.
    InstallStopSignals();
    TLogFiles logs;
    OpenCliLogs(logs);
    // Every finished pass goes to these (the history, and the table printed here).
    TPassListeners passListeners;
    // Held until the function returns, though it is not used again by name. It is started before
    // the run so that it is in place for the first pass.
    const auto history = StartCliHistory(environment, logs, passListeners);
    // Each pass is shown as it ended: the listeners get the displays copied before the first
    // of them is polled again (read later, display 00 would already say "Polling").
    std::mutex endedLock;
    std::deque<TPassResultPtr> endedPasses;
    // Only queues the pass; printing is left to the callback below, so slow output does not hold
    // up whoever reports the pass.
    passListeners.Add([&](const TPassResultPtr& pass) {
        std::lock_guard lock(endedLock);
        endedPasses.push_back(pass);
    });
    std::mutex displayLock;
    TLinkInsight insight;
    // Declared after the locks, the listeners and the insight it is given, so it is destroyed
    // before them. Its two pointers are set before StartRun, so they are in place when polling
    // begins.
    TLineRun run(TRunLine::Acquisition, environment, displayLock, logs);
    run.Insight = &insight;
    run.PassListeners = &passListeners;
    QString failure;
    if (!StartRun(run, failure)) {
        if (failure.isEmpty()) return kExitOk; // stopped before the channel opened
        PrintError(failure);
        return kExitChannel;
    }

    const int exitCode =
        FollowPasses(run, QStringLiteral("data poll thread"), seconds, logs, [&](uint64_t) {
            // Takes all waiting passes in one swap and prints them after the lock is released. The
            // number handed to the callback is ignored, because several passes may have ended
            // since the last call.
            std::deque<TPassResultPtr> ready;
            {
                std::lock_guard lock(endedLock);
                ready.swap(endedPasses);
            }
            for (const TPassResultPtr& pass : ready) {
                format == Format::Table ? PrintTable(*pass) : PrintJsonLine(*pass);
                // Returning false ends the following of passes. Those still waiting behind the
                // last wanted one are dropped: with --cycles 2 and passes 2 and 3 ready, only 2 is
                // printed.
                if (cycles && double(pass->Pass) >= *cycles) return false;
            }
            return true;
        });
    // The run is ended before the statistics are read, so the counters printed are those after its
    // last query.
    EndRuns({&run});
    if (options.Flag("stats")) PrintStatistics(format, displays, insight.Statistics);
    return exitCode;
}

const CliCommandRegistration registration{
    {"poll", "[--home DIR] [--cycles N|--seconds S] [--format table|jsonl] [--stats]",
     "Polls the acquisition displays of the environment and prints their values after each pass "
     "until Ctrl-C; with --stats, each display's link statistics after the last pass.",
     &RunPoll}};

} // namespace

} // namespace pollara::cli
