// pollara-cli history: the recorded polls of some displays, in time order, as CSV (one row per
// value) or as JSON lines (one object per poll, as `poll --format jsonl` shows a display, with
// its time). It only reads the database, which is safe beside a running window or
// `pollara-cli run`, so it does not claim the program's directory.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "history/HistoryStore.h"
#include "storage/ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace pollara::cli {

namespace {

const QString kUsage =
    QStringLiteral("usage: pollara-cli history [--home DIR] ADDR... [--from TIME] [--to TIME] "
                   "[--format csv|jsonl]");

// One CSV field: quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(u',');
}

void PrintCsv(const THistoryPoll& poll) {
    const TShownDisplay& display = poll.Display;
    const QStringList head{HistoryTimeText(poll.TimeMs),
                           display.Address,
                           display.Name,
                           display.Type,
                           display.Status,
                           display.Detail};
    if (display.Values.isEmpty()) PrintLine(CsvLine(head + QStringList{{}, {}}));
    for (const auto& [name, text] : display.Values)
        PrintLine(CsvLine(head + QStringList{name, text}));
}

void PrintJson(const THistoryPoll& poll) {
    QJsonObject line = ShownDisplayJson(poll.Display);
    line.insert("time", HistoryTimeText(poll.TimeMs));
    PrintLine(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
}

// Reads --from/--to; false with `error` on a time that is not ISO 8601.
bool ReadTime(const CliOptions& options, const QString& name, std::optional<qint64>& time,
              QString& error) {
    const std::optional<QString> text = options.Value(name);
    if (!text) return true;
    time = ParseHistoryTime(*text);
    if (!time) error = QStringLiteral("--%1 \"%2\" is not an ISO 8601 time").arg(name, *text);
    return time.has_value();
}

int RunHistory(const QStringList& arguments) {
    QStringList addresses;
    const auto options = SplitArguments(arguments, {"home", "from", "to", "format"}, addresses);
    const QString format = options->Value("format").value_or(QStringLiteral("csv"));
    THistoryRange range{addresses, {}, {}};
    QString error = options->Ok() ? QString() : options->Error();
    if (error.isEmpty() && addresses.isEmpty()) error = kUsage;
    if (error.isEmpty() && format != QLatin1String("csv") && format != QLatin1String("jsonl"))
        error = QStringLiteral("--format is csv or jsonl, not \"%1\"").arg(format);
    if (error.isEmpty())
        ReadTime(*options, "from", range.FromMs, error) &&
            ReadTime(*options, "to", range.ToMs, error);
    if (!error.isEmpty()) {
        PrintError(error);
        return kExitUsage;
    }

    // Reading beside a running writer is what the database's WAL mode is for.
    const QString home = ProgramHome();
    if (!QFile::exists(DatabasePath(home))) {
        PrintError(QStringLiteral("no poll history in ") + QDir::toNativeSeparators(home));
        return kExitNothingToDo;
    }
    THistoryStore store;
    if (!store.Open(home)) {
        PrintError(store.LastError());
        return kExitEnvironment;
    }
    // A range that starts before the kept history is told where the history starts.
    if (const std::optional<qint64> oldest = store.OldestTimeMs();
        range.FromMs && oldest && *oldest > *range.FromMs)
        PrintError(QStringLiteral("the kept history starts at ") + HistoryTimeText(*oldest));
    const bool csv = format == QLatin1String("csv");
    if (csv) PrintLine(QStringLiteral("time,address,name,type,status,detail,value name,value"));
    const bool read = store.Read(range, [csv](const THistoryPoll& poll) {
        csv ? PrintCsv(poll) : PrintJson(poll);
        return true;
    });
    if (!read) {
        PrintError(store.LastError());
        return kExitFailed;
    }
    return kExitOk;
}

const CliCommandRegistration registration{
    {"history", "[--home DIR] ADDR... [--from TIME] [--to TIME] [--format csv|jsonl]",
     "Prints the recorded polls of the displays ADDR... in time order; TIME is ISO 8601, local "
     "time when it has no zone. Reads beside a running window or `run`.",
     &RunHistory}};

} // namespace

} // namespace pollara::cli
