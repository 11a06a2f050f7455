/*
 * Converts between QDateTime and a day count in a double, and formats dates and times by the
 * system locale. Both conversions measure from the same local midnight, so they must keep sharing
 * Epoch().
 */
#include "model/DateTime.h"

#include <QLocale>

#include <cmath>

namespace pollara {

namespace {
const QDateTime& Epoch() {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return epoch;
}
} // namespace

TDateTime ToDateTime(const QDateTime& when) {
    // Local wall-clock time, as the logs and the grid show it.
    const QDateTime local = when.toLocalTime();
    // Calendar days are counted, not elapsed hours, so a clock change does not shift the result.
    // 1900-01-01 06:00 gives 2 + 0.25 = 2.25.
    const qint64 days = Epoch().date().daysTo(local.date());
    const double dayFraction = local.time().msecsSinceStartOfDay() / kMillisecondsPerDay;
    return double(days) + dayFraction;
}

QDateTime FromDateTime(TDateTime value) {
    // floor, unlike a cast, keeps the fraction non-negative before the epoch: -0.75 becomes day -1
    // plus 0.25, which is 06:00.
    const qint64 days = qint64(std::floor(value));
    const double fraction = value - double(days);
    const int msecs = int(std::llround(fraction * kMillisecondsPerDay));
    return QDateTime(Epoch().date().addDays(days), QTime(0, 0), Qt::LocalTime).addMSecs(msecs);
}

TDateTime NowDateTime() {
    return ToDateTime(QDateTime::currentDateTime());
}

QString SystemShortDateFormat() {
    return QLocale::system().dateFormat(QLocale::ShortFormat);
}

QString SystemLongTimeFormat() {
    // Drop every unquoted time-zone letter ("t") of the format, then the blanks it leaves.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : format) {
        // A doubled quote flips the flag twice and so leaves it unchanged. "HH:mm:ss t" ends up as
        // "HH:mm:ss".
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        withoutZone += c;
    }
    return withoutZone.simplified();
}

QString SystemShortDateText(const QDate& date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString SystemLongTimeText(const QTime& time) {
    return QLocale::system().toString(time, SystemLongTimeFormat());
}

} // namespace pollara
