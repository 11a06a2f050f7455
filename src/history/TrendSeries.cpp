/*
 * Thins recorded polls into plot points and finds failure spans and shift starts. DecimateTrend
 * collects the polls of one pixel column in a TColumn and flushes it when the column changes, a
 * poll fails or the points end. It relies on points in time order, which also leaves the gaps
 * sorted for TrendGapAt.
 */
#include "history/TrendSeries.h"

#include "model/AcqDisplay.h"

#include <algorithm>

namespace pollara {

namespace {

// The lowest and highest value of one pixel column, kept with their times.
struct TColumn {
    bool Used = false;
    qint64 MinTime = 0, MaxTime = 0;
    double Min = 0, Max = 0;

    void Add(qint64 time, double value) {
        // Strict comparisons keep the first time of equal values, so a column of 5, 5, 5 has
        // MinTime equal to MaxTime and is flushed as one point.
        if (!Used || value < Min) Min = value, MinTime = time;
        if (!Used || value > Max) Max = value, MaxTime = time;
        Used = true;
    }
    void FlushInto(TTrendSeries& series) {
        if (!Used) return;
        auto add = [&](qint64 time, double value) {
            series.TimesMs.push_back(double(time));
            series.Values.push_back(value);
        };
        if (MinTime == MaxTime) {
            add(MinTime, Min);
        } else if (MinTime < MaxTime) {
            add(MinTime, Min);
            add(MaxTime, Max);
        } else {
            add(MaxTime, Max);
            add(MinTime, Min);
        }
        Used = false;
    }
};

} // namespace

void DecimateTrend(const std::vector<TTrendPoint>& points, qint64 fromMs, qint64 toMs, int columns,
                   TTrendSeries& series) {
    series.TimesMs.clear();
    series.Values.clear();
    series.Gaps.clear();
    const double span = double(std::max<qint64>(1, toMs - fromMs));
    const int count = std::max(1, columns);
    TColumn column;
    int current = -1;
    for (const TTrendPoint& point : points) {
        const bool failed = point.Status == status::CommFailed;
        if (failed) {
            // The values before the failure must be written before the break, or the line would be
            // cut in the wrong place.
            column.FlushInto(series);
            // A ToMs of -1 marks a gap still open; further failures in a row add neither a gap nor
            // a break.
            if (series.Gaps.empty() || series.Gaps.back().ToMs != -1) {
                series.Gaps.push_back({point.TimeMs, -1, point.Status, point.Detail});
                series.TimesMs.push_back(double(point.TimeMs));
                series.Values.push_back(kTrendBreak);
            }
            continue;
        }
        // This comes before the number check because a poll with unplottable text was still read
        // and ends the gap.
        if (!series.Gaps.empty() && series.Gaps.back().ToMs == -1)
            series.Gaps.back().ToMs = point.TimeMs;
        if (!point.Number) continue; // a text that is no number (a time of day) is not drawn
        // With a span of 1000 ms and 10 columns, a poll 250 ms in gives 2.5 and lands in column 2.
        // One exactly at toMs gives 10 and is clamped to 9.
        const int at = std::clamp(int(double(point.TimeMs - fromMs) / span * count), 0, count - 1);
        if (at != current) column.FlushInto(series), current = at;
        column.Add(point.TimeMs, *point.Number);
    }
    column.FlushInto(series);
    if (!series.Gaps.empty() && series.Gaps.back().ToMs == -1)
        series.Gaps.back().ToMs = points.back().TimeMs;
}

const TTrendGap* TrendGapAt(const TTrendSeries& series, qint64 timeMs) {
    // Finds the first gap starting after timeMs; only the one before it can hold that time. With
    // gaps 100-200 and 500-600, 150 yields the first gap and 300 yields null.
    const auto after =
        std::upper_bound(series.Gaps.begin(), series.Gaps.end(), timeMs,
                         [](qint64 time, const TTrendGap& gap) { return time < gap.FromMs; });
    if (after == series.Gaps.begin()) return nullptr;
    const TTrendGap& gap = *std::prev(after);
    return timeMs <= gap.ToMs ? &gap : nullptr;
}

QDateTime ShiftStart(const QDateTime& now) {
    const int hour = now.time().hour();
    const QDate today = now.date();
    if (hour >= 22) return QDateTime(today, QTime(22, 0));
    if (hour >= 14) return QDateTime(today, QTime(14, 0));
    if (hour >= 6) return QDateTime(today, QTime(6, 0));
    // Before 06:00 the night shift of the day before still runs: 05:59 gives yesterday 22:00.
    return QDateTime(today.addDays(-1), QTime(22, 0));
}

} // namespace pollara
