// pollara-cli history: the recorded polls of some displays, in time order, as CSV (one row per
// value) or as JSON lines (one object per poll, as `poll --format jsonl` shows a display, with
// its time). It only reads the database, which is safe beside a running window or
// `pollara-cli run`, so it does not claim the program's directory.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "history/HistoryStore.h"
#include "history/HistoryText.h"
#include "storage/ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace pollara::cli {

namespace {

const QString kUsage =
    QStringLiteral("usage: pollara-cli history [--home DIR] ADDR... [--from TIME] [--to TIME] "
                   "[--format csv|jsonl]");

// The offset a time ends with ("+02:00", "-0530") is one a place on earth has: from -12:00 to
// +14:00, minutes under 60. True when the time has none.
bool PlausibleOffset(const QString& time) {
    static const QRegularExpression offset(QStringLiteral("T.*([+-])(\\d\\d):?(\\d\\d)$"));
    const QRegularExpressionMatch match = offset.match(time);
    if (!match.hasMatch()) return true;
    const int hours = match.captured(2).toInt();
    const int minutes = match.captured(3).toInt();
    const int total = (hours * 60 + minutes) * (match.captured(1) == u'-' ? -1 : 1);
    return minutes < 60 && total >= -12 * 60 && total <= 14 * 60;
}

// Reads --from/--to; false with `error` on a time that is not ISO 8601. A date alone as the
// end of the range (--to 2026-12-16) takes in the whole of that day.
bool ReadTime(const CliOptions& options, const QString& name, std::optional<qint64>& time,
              QString& error) {
    const std::optional<QString> given = options.Value(name);
    if (!given) return true;
    const QString text = given->trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10) {
        time =
            (name == QLatin1String("to") ? date.endOfDay() : date.startOfDay()).toMSecsSinceEpoch();
        return true;
    }
    if (!PlausibleOffset(text)) {
        error = QStringLiteral("--%1 \"%2\" has an offset from UTC no place has (from -12:00 to "
                               "+14:00)")
                    .arg(name, *given);
        return false;
    }
    time = ParseHistoryTime(text);
    if (!time) error = QStringLiteral("--%1 \"%2\" is not an ISO 8601 time").arg(name, *given);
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
    // Read-only: a user who may only read the file can, and the file is never changed.
    THistoryStore store;
    if (!store.OpenToRead(home)) {
        PrintError(store.LastError());
        return kExitEnvironment;
    }
    // A range that starts before the kept history is told where the history starts.
    if (const std::optional<qint64> oldest = store.OldestTimeMs();
        range.FromMs && oldest && *oldest > *range.FromMs)
        PrintError(QStringLiteral("the kept history starts at ") + HistoryTimeText(*oldest));
    const bool csv = format == QLatin1String("csv");
    if (csv) PrintLine(HistoryCsvHeader());
    const bool read = store.Read(range, [csv](const THistoryPoll& poll) {
        if (!csv) PrintLine(HistoryJsonLine(poll));
        for (const QString& row : csv ? HistoryCsvRows(poll) : QStringList())
            PrintLine(row);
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
     "time when it has no zone; a date alone as --to takes in that whole day. Only reads the "
     "database (beside a running window or `run`, or as a user who may only read it).",
     &RunHistory}};

} // namespace

} // namespace pollara::cli
