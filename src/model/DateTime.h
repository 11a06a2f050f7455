#pragma once
// Date-times are kept as the plant's Windows program kept them: a double counting days
// since 1899-12-30, the fraction being the time of day. 0 means "never".
#include <QDateTime>

namespace pollara {

using TDateTime = double;

constexpr double kMillisecondsPerDay = 86400000.0;

TDateTime ToDateTime(const QDateTime& when);
QDateTime FromDateTime(TDateTime value);
TDateTime NowDateTime();

// Today's date in the system's short date format and a time in its long time format, as the
// message displays and the logs show them. The long time format is used without its
// time-zone field: the plant's displays and logs never showed one.
QString SystemShortDateText(const QDate& date);
QString SystemLongTimeText(const QTime& time);
// The format texts (Qt's letters) the two use.
QString SystemShortDateFormat();
QString SystemLongTimeFormat();

} // namespace pollara
