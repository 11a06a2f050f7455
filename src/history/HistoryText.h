#pragma once
// The recorded polls as text, one form for every reader: `pollara-cli history` prints it and
// the web page downloads it. CSV has one row per value (a poll without values one row with
// the last two fields empty); JSON lines have one object per poll, a display as
// `poll --format jsonl` shows it with its "time".
#include "history/HistoryStore.h"

#include <QString>
#include <QStringList>

namespace pollara {

// "time,address,name,type,status,detail,value name,value"
QString HistoryCsvHeader();
// The CSV rows of one poll, each without its line break.
QStringList HistoryCsvRows(const THistoryPoll& poll);
// The poll as one compact JSON object.
QString HistoryJsonLine(const THistoryPoll& poll);
// One CSV field: quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& text);

} // namespace pollara
