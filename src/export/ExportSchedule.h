#pragma once
// Time arithmetic of the automatic export.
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

// Seconds from `from` to `to`, both seconds of a day, counted across midnight when `to` is
// earlier.
int SecondsSince(int from, int to);

} // namespace pollara
