/*
 * Turns one recorded poll into text: CSV rows, built by CsvLine from fields that CsvField has
 * quoted where needed, or one JSON object. Header and rows are separate calls without line breaks,
 * so the caller puts the header first and ends each line.
 */
#include "history/HistoryText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pollara {

namespace {

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(u',');
}

} // namespace

QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    // Inner quotes are doubled before the outer pair goes on: 5" pipe becomes "5"" pipe".
    // replace() edits in place, hence the copy of the const text.
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString HistoryCsvHeader() {
    return QStringLiteral("time,address,name,type,status,detail,value name,value");
}

QStringList HistoryCsvRows(const THistoryPoll& poll) {
    const TShownDisplay& display = poll.Display;
    // The order must match HistoryCsvHeader(); these six fields repeat on every row of the poll.
    const QStringList head{HistoryTimeText(poll.TimeMs),
                           display.Address,
                           display.Name,
                           display.Type,
                           display.Status,
                           display.Detail};
    QStringList rows;
    // The two empty fields keep the row at the header's eight columns.
    if (display.Values.isEmpty()) rows << CsvLine(head + QStringList{{}, {}});
    for (const auto& [name, text] : display.Values)
        rows << CsvLine(head + QStringList{name, text});
    return rows;
}

QString HistoryJsonLine(const THistoryPoll& poll) {
    QJsonObject line = ShownDisplayJson(poll.Display);
    line.insert("time", HistoryTimeText(poll.TimeMs));
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace pollara
