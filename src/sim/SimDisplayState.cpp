/*
 * Works out the text a simulated display answers for a variable code at a given moment. Nothing
 * ticks in between: the moving values are computed from the time since m_origin, the configured
 * rate and the pulses counted so far, and Restart begins them anew from Values[0]. A code that the
 * chosen motion does not produce falls through to its text in Config.Values. The analog extremes
 * differ, being gathered from the moments at which a value was asked for.
 */
#include "sim/SimDisplayState.h"
#include <QStringList>
#include <QTime>
#include <cmath>
#include <numbers>

namespace pollara::sim {

int MainCode(int type) {
    switch (type) {
    case 0:
    case 1:
    case 6:
        return 2;
    case 3:
        return 15;
    case 4:
        return 10;
    case 5:
        return 7;
    default:
        return -1;
    }
}

// Folds the parts from left to right in base 60: "1:02:03" goes 1, 62, 3723. An empty text is one
// empty part and fails. On false, seconds may hold a partial sum, so the caller has to set it
// again.
bool ParseSeconds(const QString& text, double& seconds) {
    const QStringList parts = text.trimmed().split(':');
    if (parts.size() > 3) return false;
    seconds = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const double number = part.toDouble(&ok);
        if (!ok || number < 0) return false;
        seconds = seconds * 60 + number;
    }
    return true;
}

// Hours are not wrapped, so 360000 s reads "100:00:00"; a negative time reads "00:00:00".
QString SecondsText(double seconds) {
    const long long whole = std::max(0LL, (long long)std::floor(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QChar('0'))
        .arg(whole / 60 % 60, 2, 10, QChar('0'))
        .arg(whole % 60, 2, 10, QChar('0'));
}

// Config is declared before m_random, so the seed comes from the member already filled and not
// from the moved-from parameter.
SimDisplayState::SimDisplayState(SimDisplay config, Clock::time_point now)
    : Config(std::move(config)), m_random(qHash(Config.Address)) {
    Restart(now);
}

void SimDisplayState::Restart(Clock::time_point now) {
    m_origin = now;
    m_pulses = 0;
    m_analogSeen = false;
    m_start = 0;
    const QString& start = Config.Values[0];
    // A timer may start from "M:SS", but a count must be a whole number, since toLongLong turns
    // "12.5" into 0. A negative count is raised to 0 too.
    if (Config.Motion == Motion::TimerRunning) {
        if (!ParseSeconds(start, m_start)) m_start = 0;
    } else
        m_start = std::max(0LL, start.trimmed().toLongLong());
}

double SimDisplayState::SecondsSinceOrigin(Clock::time_point now) const {
    return std::chrono::duration<double>(now - m_origin).count();
}

long long SimDisplayState::Count(Clock::time_point now) const {
    return (long long)m_start + m_pulses +
           (long long)std::floor(SecondsSinceOrigin(now) * Config.Rate);
}

QString SimDisplayState::ValueText(int code, Clock::time_point now) {
    if (code < 0 || code > 15) return {};
    const bool mainValue = code == 0 || code == MainCode(Config.Type);
    const double seconds = SecondsSinceOrigin(now);
    switch (Config.Motion) {
    case Motion::Fixed:
        break;
    case Motion::CountUp: {
        const long long count = Count(now);
        const QString perMinute = QString::number(std::llround(Config.Rate * 60));
        if (Config.Type == 1 && code == 0) return perMinute; // a rate display shows its rate
        if (mainValue) return QString::number(count);
        if (code == 3 && (Config.Type == 0 || Config.Type == 1 || Config.Type == 6))
            return perMinute;
        if (Config.Type == 6) {
            // The pace count runs a twentieth faster than the real rate: the line is a little
            // behind its pacing, at an efficiency of about 95 %.
            const long long pace =
                (long long)m_start + (long long)std::floor(seconds * Config.Rate * 21 / 20);
            // With start 0 and Rate 1, after 100 s the count is 100 and the pace 105: code 14
            // gives -5 and code 6 gives 952. Pulses raise the count but not the pace.
            if (code == 11) return QString::number(pace);
            if (code == 14) return QString::number(count - pace);
            if (code == 6) // efficiency in tenths of a percent
                return QString::number(pace > 0 ? std::llround(count * 1000.0 / pace) : 1000);
        }
        break;
    }
    case Motion::TimerRunning:
        if (code == 0) return SecondsText(m_start + seconds * Config.Rate);
        break;
    case Motion::ClockTime:
        if (mainValue) return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        break;
    case Motion::Analog: {
        // 4 to 20 (a current loop in mA), Rate full swings a minute.
        const double value = 12 + 8 * std::sin(2 * std::numbers::pi * seconds * Config.Rate / 60);
        // The first query seeds both extremes; the zero they are declared with would otherwise
        // stay as the minimum of a value that runs from 4 to 20.
        if (!m_analogSeen) m_analogMin = m_analogMax = value;
        m_analogSeen = true;
        m_analogMin = std::min(m_analogMin, value);
        m_analogMax = std::max(m_analogMax, value);
        if (mainValue) return QString::number(value, 'f', 2);
        if (code == 8) return QString::number(m_analogMin, 'f', 2);
        if (code == 9) return QString::number(m_analogMax, 'f', 2);
        break;
    }
    case Motion::Random:
        if (mainValue)
            return QString::number(std::uniform_int_distribution<int>(0, 9999)(m_random));
        break;
    }
    return Config.Values[code];
}

void SimDisplayState::Reset(Clock::time_point now) {
    Restart(now);
}

void SimDisplayState::Trigger(int input) {
    ++m_pulses;
}

void SimDisplayState::SetValue(int code, const QString& value, Clock::time_point now) {
    if (code < 0 || code > 15) return;
    Config.Values[code] = value;
    // Code 0 is the start value of the moving ones, so changing it also clears the pulses and the
    // analog extremes.
    if (code == 0) Restart(now);
}

} // namespace pollara::sim
