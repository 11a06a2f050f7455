/*
 * Clock arithmetic for the automatic export, free of state: reads 12-hour start times and measures
 * seconds.
 */
#include "export/ExportSchedule.h"

#include <QRegularExpression>

namespace pollara {

int SecondsOfDay(const QTime& time) {
    return ((time.hour() % 24) * 3600 + time.minute() * 60 + time.second()) % kSecondsPerDay;
}

std::optional<QTime> ParseStartTime(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*([AaPp])[Mm]\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
    const bool afternoon = match.captured(3).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
    // Hour 12 counts as 0 before the afternoon is added: 12:30 AM gives 00:30, 12:30 PM gives
    // 12:30.
    return QTime(hour % 12 + (afternoon ? 12 : 0), minute);
}

qint64 SecondsSince(const QDateTime& from, const QDateTime& to) {
    const qint64 passed = from.secsTo(to);
    // From 10:00:00 back to 09:59:50 is -10 seconds, which becomes 86390.
    return passed < 0 ? passed + kSecondsPerDay : passed;
}

} // namespace pollara
