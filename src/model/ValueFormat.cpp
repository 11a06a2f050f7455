/*
 * Turns the stored texts of a display record into the labels, values and edit masks the user sees,
 * and typed texts back into stored ones. For timers, TimerFieldWidths unpacks the field sizes into
 * digit counts, FormatTimerValue splits the hundredths into parts, and ParseTimerText adds the
 * parts up again with the same unit constants. For scaled settings, ScaleDigits gives the power of
 * ten that FormatScaledValue divides by and UnscaleValue multiplies by. These conversions read
 * numbers through ReadNumber, so an unreadable text ends them with an empty optional and a reason.
 */
#include "model/ValueFormat.h"

#include "model/NumberText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace pollara {

namespace {

// The position of a text is its DisplayType code, so inserting one in the middle would relabel
// every type after it.
const std::array<const char*, 7> kDisplayTypeTexts = {
    "140 (Counter)", "260 (Rate Monitor)",      "330 (Timer)", "375 (Clock)", "380 (Parallel)",
    "385 (Analog)",  "490 (Production Monitor)"};
// Indexed by TimerType, so the order has to follow TimerTypeCode: ttMinSec is 4 and finds
// "(MM:SS)".
const std::array<const char*, 7> kTimerFormatTexts = {"(SS)",    "(MM)",       "(HH)",   "(DD)",
                                                      "(MM:SS)", "(HH:MM:SS)", "(HH:MM)"};
const std::array<const char*, 7> kAnalogRangeTexts = {"1mA", "20mA", "20mV", "1V",
                                                      "5V",  "10V",  "100V"};
const std::array<const char*, 3> kRateUnitTexts = {"(RPS)", "(RPM)", "(RPH)"};

// The range check comes before the indexing because the codes come from record fields; a code
// outside the table gives an empty label instead of a read past the array.
template <size_t N> QString Label(const std::array<const char*, N>& table, int index) {
    if (index < 0 || index >= int(N)) return {};
    return QString::fromLatin1(table[index]);
}

// Timer values beyond this cannot be split into whole parts as 64-bit integers; no
// display holds a value anywhere near it.
constexpr double kLargestTimerValue = 1e18;

void SetError(QString* error, const QString& message) {
    if (error) *error = message;
}

// `error` is written on failure only, so callers test the optional and not the error text.
std::optional<double> ReadNumber(const QString& text, QString* error) {
    double value = 0;
    if (!ParseNumber(text, value)) {
        SetError(error, NotANumberMessage(text));
        return std::nullopt;
    }
    return value;
}

// Counts derived from the field sizes can be negative, and those have to give an empty text rather
// than reach the QString constructor.
QString Repeat(char c, int count) {
    return count > 0 ? QString(count, QChar(c)) : QString();
}

// x written with exactly `decimals` decimals (the shown forms pad to a width and trim
// again, which leaves just this).
QString Fixed(double x, int decimals) {
    // Large enough for any finite double: 309 digits before the point, a sign, the point and the
    // at most 15 decimals that a nibble can ask for.
    char buffer[400];
    // A negative precision would make printf fall back to six decimals, so it is raised to 0.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals > 0 ? decimals : 0, x);
    return QString::fromLatin1(buffer);
}

// An integer with at least `digits` digits, "0" in front as needed.
QString ZeroPadded(long long value, int digits) {
    char buffer[64];
    // The precision, unlike a field width, pads the digits and not the sign. It must be at least
    // 1, because printf writes nothing at all for the value 0 with precision 0.
    std::snprintf(buffer, sizeof buffer, "%.*lld", digits > 0 ? digits : 1, value);
    return QString::fromLatin1(buffer);
}

// The last part of a compound timer text gets one leading "0" when its whole part is below
// 10, so that seconds and minutes always show two digits before any point.
QString LastPart(double x, int decimals) {
    // The test uses the rounded text and not x: 9.996 with two decimals prints as "10.00" and
    // needs no zero, while testing x would give "010.00".
    const QString text = Fixed(x, decimals);
    double shown = 0;
    ParseNumber(text, shown);
    return (shown >= 0 && shown < 10) ? QStringLiteral("0") + text : text;
}

// The text is read as a decimal number even though its nibbles carry the meaning: "37" is 25h,
// which means 2 decimals in a width of 5.
int ReadFieldSize(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0; // an empty (or unreadable) field size counts as 0
}

int HighNibble(int value) {
    return (value >> 4) & 0xF;
}
int LowNibble(int value) {
    return value & 0xF;
}

// Digits left for a part once its decimals and, when there are any, its point are taken.
int DigitsBeforePoint(int width, int decimals) {
    // Width 5 with 2 decimals leaves 2 digits, and with 0 decimals it leaves all 5. Width 1 with 2
    // decimals gives -2, which callers must be ready for.
    return width - decimals - (decimals > 0 ? 1 : 0);
}

} // namespace

QString DisplayTypeText(const TTarsaSeriesDisplayFields& display) {
    return Label(kDisplayTypeTexts, display.DisplayType);
}

QString RateUnitText(const TTarsaSeriesDisplayFields& display) {
    return Label(kRateUnitTexts, display.RateType);
}

QString TimerFormatText(const TTarsaSeriesDisplayFields& display) {
    return Label(kTimerFormatTexts, display.TimerType);
}

QString AnalogRangeText(const TTarsaSeriesDisplayFields& display) {
    return Label(kAnalogRangeTexts, display.AnalogType);
}

// PacingTime counts hundredths of a second per piece. "3000" is 30 seconds: with PacingTimeType 1
// and 8 hours that makes 8 * 3600 / 30 = 960 pieces; otherwise PacingTimeMinSec chooses between
// 0.5 minutes and 30 seconds per piece.
QString PacingTimeText(const TTarsaSeriesDisplayFields& display) {
    if (display.DisplayType != dtProduction) return {};
    double pacing = 0;
    if (!ParseNumber(display.PacingTime, pacing)) return {};
    const double hours = display.PacingTimeNumHours;
    const double secondsPerPiece = pacing * 0.01;

    QString text;
    if (display.PacingTimeType == 1) {
        // No piece count exists for a zero pacing time; dividing by it would give infinity or
        // not-a-number.
        if (secondsPerPiece == 0) return {};
        const double pieces = hours * 3600 / secondsPerPiece;
        // A tiny pacing time can still overflow the quotient, so the sentence is dropped rather
        // than shown with an infinite count.
        if (!std::isfinite(pieces) || !std::isfinite(hours)) return {};
        text = FormatGeneralNumber(RoundToTwoDecimals(pieces)) + QStringLiteral(" pieces in ") +
               FormatGeneralNumber(RoundToTwoDecimals(hours)) + QStringLiteral(" hour(s)");
    } else if (display.PacingTimeMinSec != 0) {
        text = FormatGeneralNumber(RoundToTwoDecimals(secondsPerPiece / 60)) +
               QStringLiteral(" minutes per piece");
    } else {
        text = FormatGeneralNumber(RoundToTwoDecimals(secondsPerPiece)) +
               QStringLiteral(" seconds per piece");
    }
    return text;
}

TimerWidths TimerFieldWidths(const TTarsaSeriesDisplayFields& display) {
    const int f0 = ReadFieldSize(display.FieldSize0);
    const int f1 = ReadFieldSize(display.FieldSize1);
    TimerWidths widths;
    // Relies on the enum order: codes 0 to 3 are the single-unit forms. Any higher code takes the
    // compound branch, even an unknown one, which FormatTimerValue then refuses.
    if (display.TimerType <= ttDays) {
        // One unit: the first field holds the whole value, point and decimals included.
        widths.Decimals = HighNibble(f0);
        // FieldSize0 "37" is 25h, so Decimals is 2 and Lead is 5 - 2 - 1 = 2.
        widths.Lead = DigitsBeforePoint(LowNibble(f0), widths.Decimals);
        // Kept as read, without unpacking; the single-unit forms in FormatTimerValue use only Lead
        // and Decimals.
        widths.Trail = f1;
    } else {
        // Two or three parts: the first field is the leading part, the second the last one.
        widths.Lead = LowNibble(f0);
        widths.Decimals = HighNibble(f1);
        // FieldSize1 "37" gives 2 decimals and 2 digits before the point, enough for seconds such
        // as "07.50".
        widths.Trail = DigitsBeforePoint(LowNibble(f1), widths.Decimals);
    }
    return widths;
}

// Takes the largest unit out first and passes the remainder down. For HH:MM:SS with Lead 2 and
// Decimals 2, "366050" gives 1 hour with 6050 left, 1 minute with 50 left and 0.5 seconds, shown
// as "01:01:00.50".
std::optional<TimerText> FormatTimerValue(const TTarsaSeriesDisplayFields& display,
                                          const QString& stored, QString* error) {
    const std::optional<double> number = ReadNumber(stored, error);
    if (!number) return std::nullopt;
    const double v = *number;
    // Must come before the split, because casting a double that does not fit into long long is
    // undefined behaviour.
    if (std::fabs(v) >= kLargestTimerValue) {
        SetError(error, QStringLiteral("The value ") + stored + QStringLiteral(" is too large."));
        return std::nullopt;
    }
    const TimerWidths w = TimerFieldWidths(display);
    const QString decimalsMask = w.Decimals > 0 ? Repeat('9', w.Decimals) : QString();

    TimerText result;
    switch (display.TimerType) {
    case ttSeconds:
    case ttMinutes:
    case ttHours:
    case ttDays: {
        // Indexed by TimerType, which the case labels above limit to 0 to 3; the order must match
        // those codes.
        static constexpr double kUnit[] = {kHundredthsPerSecond, kHundredthsPerMinute,
                                           kHundredthsPerHour, kHundredthsPerDay};
        result.Value = Fixed(v / kUnit[display.TimerType], w.Decimals);
        result.EditMask = Repeat('c', w.Lead);
        // The point takes a "c" of its own: Lead 2 and Decimals 2 give 2 + 1 + 2 characters,
        // "ccccc;0; ".
        if (w.Decimals > 0) result.EditMask += Repeat('c', 1 + w.Decimals);
        result.EditMask += QStringLiteral(";0; ");
        break;
    }
    case ttMinSec: {
        const long long minutes = (long long)std::trunc(v / kHundredthsPerMinute);
        // Only the last part keeps a fraction: 9050 is 1 minute with 3050 left, which is 30.5
        // seconds.
        const double seconds = (v - double(minutes) * kHundredthsPerMinute) / kHundredthsPerSecond;
        result.Value = ZeroPadded(minutes, w.Lead) + u':' + LastPart(seconds, w.Decimals);
        result.EditMask = u'!' + Repeat('0', w.Lead) + u':' + Repeat('0', w.Trail);
        if (w.Decimals > 0) result.EditMask += u'.' + decimalsMask;
        break;
    }
    case ttHourMinSec: {
        const long long hours = (long long)std::trunc(v / kHundredthsPerHour);
        const double rest = v - double(hours) * kHundredthsPerHour;
        const long long minutes = (long long)std::trunc(rest / kHundredthsPerMinute);
        const double seconds =
            (rest - double(minutes) * kHundredthsPerMinute) / kHundredthsPerSecond;
        // No field size describes the middle part; as a remainder of an hour it stays below 60, so
        // two digits always hold it.
        result.Value = ZeroPadded(hours, w.Lead) + u':' + ZeroPadded(minutes, 2) + u':' +
                       LastPart(seconds, w.Decimals);
        result.EditMask =
            u'!' + Repeat('0', w.Lead) + QStringLiteral(":00:") + Repeat('0', w.Trail);
        if (w.Decimals > 0) result.EditMask += u'.' + decimalsMask;
        break;
    }
    case ttHourMin: {
        const long long hours = (long long)std::trunc(v / kHundredthsPerHour);
        // The rest is counted in minutes with a fraction, not in seconds: 363000 is 1 hour and 0.5
        // minutes, shown as "01:00.5" with one decimal.
        const double minutes = (v - double(hours) * kHundredthsPerHour) / kHundredthsPerMinute;
        result.Value = ZeroPadded(hours, w.Lead) + u':' + LastPart(minutes, w.Decimals);
        // This form marks the point's place with "c" (any character), not a literal ".".
        result.EditMask = u'!' + Repeat('0', w.Lead) + u':' + Repeat('0', w.Trail);
        if (w.Decimals > 0) result.EditMask += u'c' + decimalsMask;
        break;
    }
    default:
        SetError(error, QStringLiteral("The timer format %1 is not known.").arg(display.TimerType));
        return std::nullopt;
    }
    result.Value = result.Value.trimmed();
    return result;
}

QString PadTimerText(const QString& text) {
    qsizetype separator = text.indexOf(u':');
    if (separator < 0) separator = text.indexOf(u'.');
    // A separator at position 2 or later already has its two characters. At position 0 both are
    // added, so ":30" becomes "00:30".
    if (separator < 0 || separator >= 2) return text;
    return QString(2 - separator, u'0') + text;
}

// Without a colon the whole text counts in the leading unit of a compound form: "2" means two
// minutes as MM:SS (12000) and two hours as HH:MM:SS (720000).
std::optional<QString> ParseTimerText(const TTarsaSeriesDisplayFields& display,
                                      const QString& shown, QString* error) {
    const QString x = shown.trimmed();
    // A part of the text times its unit; a part that is not a number ends the conversion.
    bool failed = false;
    // Once a part has failed the others are skipped, so `error` keeps the reason already stored.
    // The 0 returned then never reaches the caller, because `failed` is tested after the switch.
    auto part = [&](const QString& text, double unit) {
        if (failed) return 0.0;
        const std::optional<double> number = ReadNumber(text, error);
        if (!number) failed = true;
        return number.value_or(0) * unit;
    };
    // When there is no colon, the position is -1 and both pieces hold the whole text; the branches
    // below then use x instead.
    const qsizetype colon = x.indexOf(u':');
    const QString before = x.left(colon);
    const QString after = x.mid(colon + 1);

    double sum = 0;
    switch (display.TimerType) {
    case ttSeconds:
        sum = part(x, kHundredthsPerSecond);
        break;
    case ttMinutes:
        sum = part(x, kHundredthsPerMinute);
        break;
    case ttHours:
        sum = part(x, kHundredthsPerHour);
        break;
    case ttDays:
        sum = part(x, kHundredthsPerDay);
        break;
    case ttMinSec:
        sum = colon < 0 ? part(x, kHundredthsPerMinute)
                        : part(before, kHundredthsPerMinute) + part(after, kHundredthsPerSecond);
        break;
    case ttHourMinSec:
        if (colon < 0) {
            sum = part(x, kHundredthsPerHour);
        } else {
            // One colon means hours and minutes, two add seconds: "1:30" gives 360000 + 180000 =
            // 540000, and "1:01:00.5" gives 360000 + 6000 + 50 = 366050.
            const qsizetype second = after.indexOf(u':');
            sum = part(before, kHundredthsPerHour);
            sum += second < 0 ? part(after, kHundredthsPerMinute)
                              : part(after.left(second), kHundredthsPerMinute) +
                                    part(after.mid(second + 1), kHundredthsPerSecond);
        }
        break;
    case ttHourMin:
        sum = colon < 0 ? part(x, kHundredthsPerHour)
                        : part(before, kHundredthsPerHour) + part(after, kHundredthsPerMinute);
        break;
    default:
        // Writing 0 in place of a value the program cannot read would wipe the setting.
        SetError(error, QStringLiteral("The timer format %1 is not known.").arg(display.TimerType));
        return std::nullopt;
    }
    if (failed) return std::nullopt;
    // Written as a negated "less than" so that not-a-number is refused too. It also keeps the cast
    // at the end within 64 bits.
    if (!(std::fabs(sum) < kLargestTimerValue)) {
        SetError(error, QStringLiteral("The value ") + shown + QStringLiteral(" is too large."));
        return std::nullopt;
    }
    // Whole hundredths, truncated toward zero. A typed 1.15 seconds comes out of the binary
    // arithmetic as 114.999...; that is 115, not 114.
    const double nearest = RoundHalfEven(sum);
    // The tolerance grows with the sum, as the rounding error does, and never falls below 1e-9. A
    // typed 1.156 seconds gives 115.6, which is 0.4 from the nearest whole number and so is cut to
    // 115.
    const double whole = std::fabs(sum - nearest) <= 1e-9 * std::max(1.0, std::fabs(sum))
                             ? nearest
                             : std::trunc(sum);
    return QString::number((long long)whole);
}

// With DropOff0 1 and Decimal0 2 the result is 3, so a stored "12340" is shown as 12.34.
// Production displays differ only for efficiency presets and the initial value; their input
// factors use the common sum.
int ScaleDigits(const TTarsaSeriesDisplayFields& display, ScaledSetting setting) {
    const bool isPreset = setting == ScaledSetting::Preset1 || setting == ScaledSetting::Preset2;
    if (display.DisplayType == dtProduction) {
        if (isPreset && display.ProdMonIsEfficiency)
            return display.EfficiencyDropOff + display.EfficiencyDecimal;
        if (setting == ScaledSetting::InitialValue) return 0; // shown as an integer
    }
    return display.DropOff0 + display.Decimal0;
}

std::optional<QString> FormatScaledValue(const QString& stored, int digits, QString* error) {
    const std::optional<double> number = ReadNumber(stored, error);
    if (!number) return std::nullopt;
    return FormatGeneralNumber(*number / std::pow(10.0, digits));
}

// Uses the same `digits` as FormatScaledValue, or the setting changes its size on the way back.
// The product is passed on without rounding to a whole number.
std::optional<QString> UnscaleValue(const QString& shown, int digits, QString* error) {
    const std::optional<double> number = ReadNumber(shown, error);
    if (!number) return std::nullopt;
    const double value = *number * std::pow(10.0, digits);
    // A large number or digit count can overflow to infinity, which must not be stored as a
    // setting.
    if (!std::isfinite(value)) {
        SetError(error, QStringLiteral("The value ") + shown + QStringLiteral(" is too large."));
        return std::nullopt;
    }
    return FormatGeneralNumber(value);
}

// A limit text "9999" with 2 digits gives five "c", leaving room for the point.
QString NumericEditMask(const QString& limitText, int digits) {
    return Repeat('c', int(limitText.size()) + (digits > 0 ? 1 : 0)) + QStringLiteral(";0; ");
}

QString IntegerEditMask(const QString& limitText) {
    return Repeat('9', int(limitText.size())) + QStringLiteral(";0; ");
}

} // namespace pollara
