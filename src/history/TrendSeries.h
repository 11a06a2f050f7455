#pragma once
// One display's value over a time span, cut down to what a plot of `columns` pixels can show:
// in each pixel column the lowest and the highest value (in the order they came), and a break
// wherever the display could not be read. A week at one poll a second is 600,000 polls; a plot
// 1,000 pixels wide shows at most 2,000 of them and loses nothing a pixel could show.
#include "history/HistoryStore.h"

#include <limits>
#include <vector>

namespace pollara {

// A span of polls that failed, with the status of its first failure.
struct TTrendGap {
    qint64 FromMs = 0; // first failed poll
    qint64 ToMs = 0;   // the next good poll (or the last failed one)
    QString Status;
    QString Detail;
};

struct TTrendSeries {
    QString Address;
    QString Name;
    QString ValueName;
    // Plot points; a NaN value breaks the line (a failure).
    std::vector<double> TimesMs;
    std::vector<double> Values;
    std::vector<TTrendGap> Gaps;
};

inline constexpr double kTrendBreak = std::numeric_limits<double>::quiet_NaN();

// Cuts `points` (in time order) down to `columns` pixel columns between fromMs and toMs.
void DecimateTrend(const std::vector<TTrendPoint>& points, qint64 fromMs, qint64 toMs, int columns,
                   TTrendSeries& series);

// The start of the shift that `now` falls in: 06:00-14:00, 14:00-22:00 or 22:00-06:00.
QDateTime ShiftStart(const QDateTime& now);

// The gap of `series` at `timeMs`, or null.
const TTrendGap* TrendGapAt(const TTrendSeries& series, qint64 timeMs);

} // namespace pollara
