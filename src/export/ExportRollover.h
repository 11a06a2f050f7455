#pragma once
// Rollover of the export workbook: at each boundary (midnight, the start of a week, the start
// of a shift) the workbook is closed and the next one, named after the period it holds, opens.
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pollara {

struct TRollover {
    enum class Kind { None, Daily, Weekly, Shifts };
    Kind Type = Kind::None;
    std::vector<QTime> Shifts; // the shift starts, in order, no two alike

    bool On() const { return Type != Kind::None; }
    bool operator==(const TRollover&) const = default;
};

// "" (none), "daily", "weekly" or "shift=HH:MM,HH:MM[,...]" (24-hour times, at least one).
// None when the text is anything else.
std::optional<TRollover> ParseRollover(const QString& text);
QString RolloverText(const TRollover& rollover);

// The period that `now` lies in: [start, end). Days begin at midnight, weeks on Monday.
struct TRolloverPeriod {
    QDateTime Start;
    QDateTime End;
};
TRolloverPeriod RolloverPeriod(const TRollover& rollover, const QDateTime& now);

// name + "-YYYY-MM-DD" of the period's start, + "-HHMM" for shifts; the name alone without
// rollover.
QString RolloverFileName(const QString& name, const TRollover& rollover, const QDateTime& start);

} // namespace pollara
