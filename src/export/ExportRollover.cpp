/*
 * Turns rollover text into a value and back, finds the period a moment lies in, and names a file
 * after that period's start. Nothing is stored between calls, and period bounds are built in local
 * time. Parsing sorts the shift starts once, and the period search relies on that order.
 */
#include "export/ExportRollover.h"

#include <QStringList>

#include <algorithm>

namespace pollara {

std::optional<TRollover> ParseRollover(const QString& text) {
    const QString trimmed = text.trimmed().toLower();
    TRollover rollover;
    if (trimmed.isEmpty()) return rollover;
    if (trimmed == QLatin1String("daily")) {
        rollover.Type = TRollover::Kind::Daily;
        return rollover;
    }
    if (trimmed == QLatin1String("weekly")) {
        rollover.Type = TRollover::Kind::Weekly;
        return rollover;
    }
    if (!trimmed.startsWith(QLatin1String("shift="))) return std::nullopt;
    rollover.Type = TRollover::Kind::Shifts;
    // A bare "shift=" or a trailing comma leaves an empty part, which is refused below, so a
    // parsed shift rollover has at least one start.
    for (const QString& part : trimmed.mid(6).split(u',')) {
        const QTime start = QTime::fromString(part.trimmed(), QStringLiteral("HH:mm"));
        // The length check insists on two-digit hours: "6:00" is refused, "06:00" taken.
        if (!start.isValid() || part.trimmed().size() != 5) return std::nullopt;
        rollover.Shifts.push_back(start);
    }
    std::sort(rollover.Shifts.begin(), rollover.Shifts.end());
    // unique drops only neighbours that are equal, so the sort must come first: 22:00,06:00,06:00
    // becomes 06:00,22:00.
    rollover.Shifts.erase(std::unique(rollover.Shifts.begin(), rollover.Shifts.end()),
                          rollover.Shifts.end());
    return rollover;
}

QString RolloverText(const TRollover& rollover) {
    switch (rollover.Type) {
    case TRollover::Kind::None:
        return {};
    case TRollover::Kind::Daily:
        return QStringLiteral("daily");
    case TRollover::Kind::Weekly:
        return QStringLiteral("weekly");
    case TRollover::Kind::Shifts:
        break;
    }
    QStringList starts;
    for (const QTime& start : rollover.Shifts)
        starts << start.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("shift=") + starts.join(u',');
}

TRolloverPeriod RolloverPeriod(const TRollover& rollover, const QDateTime& now) {
    const QDate today = now.date();
    switch (rollover.Type) {
    case TRollover::Kind::None:
        return {};
    case TRollover::Kind::Daily:
        return {QDateTime(today, QTime(0, 0)), QDateTime(today.addDays(1), QTime(0, 0))};
    case TRollover::Kind::Weekly: {
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so a Sunday goes back six days.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        return {QDateTime(monday, QTime(0, 0)), QDateTime(monday.addDays(7), QTime(0, 0))};
    }
    case TRollover::Kind::Shifts:
        break;
    }
    // The boundaries of yesterday, today and tomorrow, in order: the period is between the
    // last one not after now and the next.
    std::vector<QDateTime> boundaries;
    // With starts 06:00 and 22:00, 03:00 needs yesterday's 22:00 and 23:00 needs tomorrow's 06:00.
    for (int day = -1; day <= 1; ++day)
        for (const QTime& start : rollover.Shifts)
            boundaries.emplace_back(today.addDays(day), start);
    // upper_bound finds the first boundary strictly after now, so a moment exactly on a boundary
    // already belongs to the new period.
    const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), now);
    return {*(next - 1), *next};
}

QString RolloverFileName(const QString& name, const TRollover& rollover, const QDateTime& start) {
    if (!rollover.On()) return name;
    QString file = name + u'-' + start.date().toString(QStringLiteral("yyyy-MM-dd"));
    // Shifts starting on one day share its date, so the time tells them apart; it has no colon,
    // which Windows forbids in file names.
    if (rollover.Type == TRollover::Kind::Shifts)
        file += u'-' + start.time().toString(QStringLiteral("HHmm"));
    return file;
}

} // namespace pollara
