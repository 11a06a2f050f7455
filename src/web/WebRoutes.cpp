// The answers that read the link statistics and the poll history.
#include "history/HistoryStore.h"
#include "history/HistoryText.h"
#include "history/TrendSeries.h"
#include "linklog/TrafficText.h"
#include "model/DateTime.h"
#include "web/WebRequest.h"
#include "web/WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace pollara {

namespace {

// The pixel columns a trend is cut down to (the page asks for its width).
constexpr int kMinTrendColumns = 100;
// Bounds the size of the answer whatever the page asks for: columns=9000 gives 4000, while text
// that is no number reads as 0 and gives 100. Without the field it is 1000.
constexpr int kMaxTrendColumns = 4000;
// Bytes gathered before a write of a long answer.
constexpr qsizetype kWriteChunk = 64 * 1024;

// A JSON document holds an array or an object; any other value would come out as {}.
QByteArray Compact(const QJsonValue& value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The range of ?address=...&from=...&to=... or ?range=hour|shift|today (up to now); false
// with the reason.
bool ReadRange(const TWebRequest& request, THistoryRange& range, QString& error) {
    // Repeated fields add up: ?address=3&address=7 gives both. A named range wins over from and
    // to, which are then not read at all.
    range.Addresses = request.QueryValues(QStringLiteral("address"));
    if (const std::optional<QString> named = request.Query(QStringLiteral("range"))) {
        // Read once, so that both ends of the range come from the same instant.
        const QDateTime now = QDateTime::currentDateTime();
        range.ToMs = now.toMSecsSinceEpoch();
        if (*named == QLatin1String("hour"))
            range.FromMs = *range.ToMs - 3600 * 1000LL;
        else if (*named == QLatin1String("shift"))
            range.FromMs = ShiftStart(now).toMSecsSinceEpoch();
        else if (*named == QLatin1String("today"))
            range.FromMs = now.date().startOfDay().toMSecsSinceEpoch();
        else
            error = QStringLiteral("range is hour, shift or today");
        // The error text doubles as the result, so it must be empty on entry; both callers see to
        // that.
        return error.isEmpty();
    }
    // Either end may be missing or empty, as a form sends a blank field, and then stays unset.
    for (const char* name : {"from", "to"}) {
        const std::optional<QString> text = request.Query(QString::fromLatin1(name));
        if (!text || text->isEmpty()) continue;
        const std::optional<qint64> time = ParseHistoryTime(*text);
        if (!time) {
            error = QStringLiteral("%1 \"%2\" is not an ISO 8601 time").arg(name, *text);
            return false;
        }
        (qstrcmp(name, "from") == 0 ? range.FromMs : range.ToMs) = time;
    }
    return true;
}

// A reader slot of the few the history may have at once; false when all are taken.
class TReaderSlot {
  public:
    // Counts itself in first and looks afterwards, in one atomic step, so two threads cannot both
    // take the last slot. With a limit of 2, a third reader gets 3, is refused and takes its count
    // back. The count may pass the limit for a moment, which can refuse a reader but never admit
    // one too many.
    TReaderSlot(std::atomic<int>& readers, int limit) : m_readers(readers) {
        m_held = ++m_readers <= limit;
        if (!m_held) --m_readers;
    }
    // A refused slot has already given its count back. A slot must not be copied, or it would be
    // released twice.
    ~TReaderSlot() {
        if (m_held) --m_readers;
    }
    bool Held() const { return m_held; }

  private:
    std::atomic<int>& m_readers;
    bool m_held = false;
};

} // namespace

void TWebServer::ServeLinks(TWebRequest& request) {
    // Without link statistics the answer is still 200, with the headings and no rows.
    std::vector<TLinkCounters> links =
        m_sources.Links ? m_sources.Links->Snapshot() : std::vector<TLinkCounters>();
    std::map<QString, QString> names; // of the acquisition displays
    // The shared pointer keeps this grid alive through the loop, even if the poll thread publishes
    // a new one meanwhile. If an address comes twice, the first name stays.
    if (const std::shared_ptr<const TWebGrid> grid = m_feed.LatestGrid())
        for (const TWebGridRow& row : grid->Rows)
            names.emplace(row.Address, row.Name);
    const std::map<QString, QString> messageNames = m_feed.MessageNames();
    QJsonArray rows;
    for (const TLinkCounters& row : links) {
        // Before the first good answer the three times are left blank, as a 0 would look like a
        // measured time.
        const bool answered = row.AnswersTaken > 0;
        const auto ms = [answered](double value) {
            return answered ? AnswerMsText(value) : QString();
        };
        // The names are looked up by line because the same address may stand on both lines for
        // different displays.
        const std::map<QString, QString>& lineNames =
            row.Line == TrafficLine::Poll ? names : messageNames;
        const auto name = lineNames.find(row.Address);
        // The cells have no keys: their order and number must match the fourteen headings below.
        rows.append(QJsonArray{
            TrafficLineName(row.Line), row.Address,
            name != lineNames.end() ? name->second : QString(), QString::number(row.QueriesSent),
            QString::number(row.AnswersTaken), QString::number(row.TimeOuts),
            QString::number(row.ChecksumFailures), QString::number(row.BadStatusAnswers),
            QString::number(row.OtherFailures), ms(row.LastAnswerMs), ms(row.MeanAnswerMs),
            ms(row.MaxAnswerMs),
            row.LastFailureTime > 0
                ? FromDateTime(row.LastFailureTime).toString(QStringLiteral("HH:mm:ss.zzz"))
                : QString(),
            TrafficPrintable(row.LastFailureText.toLatin1())});
    }
    const QJsonArray headings{
        "Line",       "Address", "Name", "Queries", "Answers", "Time-outs",       "Checksum",
        "Bad Status", "Other",   "Last", "Mean",    "Max",     "Last Failure At", "Last Failure"};
    request.Reply(200, "application/json",
                  Compact(QJsonObject{{"headings", headings}, {"rows", rows}}));
}

// The polls of a range as `pollara-cli history` prints them, streamed as they are read.
void TWebServer::ServeHistory(TWebRequest& request, bool csv) {
    THistoryRange range;
    // All that can be refused is checked before Begin, for no other status can follow once the 200
    // has gone out. The range comes first, so a malformed request takes no reader slot.
    if (QString error; !ReadRange(request, range, error))
        return Refuse(request, 400, error.toUtf8().constData());
    TReaderSlot slot(m_historyReaders, kMaxHistoryReaders);
    if (!slot.Held()) return Refuse(request, 503, "The history is busy; try again.");
    THistoryStore store;
    if (m_sources.Home.isEmpty() || !QFile::exists(DatabasePath(m_sources.Home)) ||
        !store.Open(m_sources.Home))
        return Refuse(request, 404, "No poll history here.");
    request.Begin(200, csv ? "text/csv; charset=utf-8" : "application/x-ndjson",
                  csv ? "Content-Disposition: attachment; filename=\"history.csv\"\r\n" : "");
    // By now a HEAD request has passed the same checks as a GET and has the same head, without
    // reading the polls.
    if (request.Head()) return;
    QByteArray out;
    if (csv) out = HistoryCsvHeader().toUtf8() + "\r\n";
    bool open = true;
    store.Read(range, [&](const THistoryPoll& poll) {
        if (csv)
            for (const QString& row : HistoryCsvRows(poll))
                out += row.toUtf8() + "\r\n";
        else
            out += HistoryJsonLine(poll).toUtf8() + '\n';
        // Tested after a whole poll, so the buffer may exceed 64 KB by that poll's text. The
        // server's stop is looked at here as well, so a long download ends at the next chunk and
        // not at the end of its range.
        if (out.size() >= kWriteChunk) {
            open = request.Write(out) && !m_stopping;
            out.clear();
        }
        return open;
    });
    // Sends what is left below a full chunk; for a CSV range without polls that is the heading
    // line alone.
    if (open) request.Write(out);
}

// One value of one display over a range, for the trends page: times in seconds and the
// numbers, a failed poll or a text that is no number as null (a gap in the line).
void TWebServer::ServeTrend(TWebRequest& request) {
    THistoryRange range;
    QString error;
    const std::optional<QString> address = request.Query(QStringLiteral("address"));
    const std::optional<QString> value = request.Query(QStringLiteral("value"));
    if (!address || !value) error = QStringLiteral("address and value are needed");
    // A missing field skips ReadRange, so its message is kept.
    if (!error.isEmpty() || !ReadRange(request, range, error))
        return Refuse(request, 400, error.toUtf8().constData());
    // ReadRange has collected the address here too, but ReadTrend gets it as its own argument.
    range.Addresses.clear();
    TReaderSlot slot(m_historyReaders, kMaxHistoryReaders);
    if (!slot.Held()) return Refuse(request, 503, "The history is busy; try again.");
    THistoryStore store;
    std::vector<TTrendPoint> points;
    // The points are all read before any answer starts, so a failed read can still become a 404.
    if (m_sources.Home.isEmpty() || !QFile::exists(DatabasePath(m_sources.Home)) ||
        !store.Open(m_sources.Home) || !store.ReadTrend(*address, *value, range, points))
        return Refuse(request, 404, "No poll history here.");
    // A plot shows no more than two points per pixel column: a long range is cut down to
    // that, losing nothing a pixel could show.
    const int columns = std::clamp(
        request.Query(QStringLiteral("columns")).value_or(QStringLiteral("1000")).toInt(),
        kMinTrendColumns, kMaxTrendColumns);
    TTrendSeries series;
    // An open end takes the time of the first or last point, which relies on the points being in
    // time order.
    const qint64 fromMs = range.FromMs.value_or(points.empty() ? 0 : points.front().TimeMs);
    const qint64 toMs = range.ToMs.value_or(points.empty() ? 0 : points.back().TimeMs);
    // The end is kept at least 1 ms after the start, so a single point at 5000 spans 5000 to 5001
    // and not an empty range.
    DecimateTrend(points, fromMs, std::max(toMs, fromMs + 1), columns, series);
    // Two lists of equal length, matched by index: a time in "t" belongs to the number at the same
    // place in "v".
    QByteArray times = "[";
    QByteArray numbers = "[";
    for (size_t i = 0; i < series.TimesMs.size(); ++i) {
        if (i > 0) {
            times += ',';
            numbers += ',';
        }
        // Three decimals keep the milliseconds: 1700000000123 becomes 1700000000.123.
        times += QByteArray::number(series.TimesMs[i] / 1000.0, 'f', 3);
        const double number = series.Values[i];
        // JSON has no NaN or infinity, so these must go out as null. Fifteen digits print 0.1 as
        // 0.1, without the rounding tail that seventeen would show.
        numbers += std::isfinite(number) ? QByteArray::number(number, 'g', 15) : "null";
    }
    request.Reply(200, "application/json",
                  "{\"t\":" + times + "],\"v\":" + numbers +
                      "],\"gaps\":" + QByteArray::number(qulonglong(series.Gaps.size())) + "}");
}

void TWebServer::ServeKnown(TWebRequest& request) {
    TReaderSlot slot(m_historyReaders, kMaxHistoryReaders);
    if (!slot.Held()) return Refuse(request, 503, "The history is busy; try again.");
    THistoryStore store;
    std::vector<THistoryStore::TKnownDisplay> displays;
    // Having no history yet is no error here, unlike in the two answers above: the list stays
    // empty and goes out with 200.
    if (!m_sources.Home.isEmpty() && QFile::exists(DatabasePath(m_sources.Home)) &&
        store.Open(m_sources.Home))
        store.KnownDisplays(displays);
    QJsonArray list;
    for (const THistoryStore::TKnownDisplay& display : displays)
        list.append(QJsonObject{{"address", display.Address},
                                {"name", display.Name},
                                {"type", display.Type},
                                {"values", QJsonArray::fromStringList(display.ValueNames)}});
    request.Reply(200, "application/json", Compact(list));
}

} // namespace pollara
