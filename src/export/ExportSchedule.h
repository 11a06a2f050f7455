#pragma once
// Time arithmetic of the automatic export.
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace pollara {

constexpr int kSecondsPerDay = 86400;

// Hours x 3600 + minutes x 60 + seconds of the time of day, hours taken modulo 24.
int SecondsOfDay(const QTime& time);

// A start time in 12-hour form: one or two hour digits (1 to 12), ":", two minute digits,
// then "AM" or "PM" (either case), blanks around allowed ("08:00AM", " 8:00pm").
// None when the text is anything else.
std::optional<QTime> ParseStartTime(const QString& text);

// Seconds from `from` to `to` on the calendar, so that an interval of a day or more comes
// round; a clock set back (`to` earlier) counts across midnight as the time of day would.
qint64 SecondsSince(const QDateTime& from, const QDateTime& to);

} // namespace pollara
