#pragma once
// Conversions between a display's settings in the device's own form (decimal integers,
// timer values in hundredths of a second, scaled integers with implied decimals) and the
// texts the user reads and types, plus the small label tables that go with a display.
// All functions are pure: they read the record and the text given and keep no state.
//
// Conversions that can meet a text that is not a number return an empty optional and,
// when `error` is given, put the reason there ("The value x is not a valid number.");
// the caller shows it in its own message and leaves the field as it was.
#include "model/AcqDisplay.h"

#include <QString>

#include <optional>

namespace pollara {

// Hundredths of a second in one unit of each timer form.
constexpr double kHundredthsPerSecond = 100;
constexpr double kHundredthsPerMinute = 6000;
constexpr double kHundredthsPerHour = 360000;
constexpr double kHundredthsPerDay = 8640000;

enum TimerTypeCode : uint8_t {
    ttSeconds = 0,
    ttMinutes = 1,
    ttHours = 2,
    ttDays = 3,
    ttMinSec = 4,
    ttHourMinSec = 5,
    ttHourMin = 6,
};

// --- Labels (empty outside their tables) -------------------------------------------------

// "140 (Counter)" .. "490 (Production Monitor)", by DisplayType.
QString DisplayTypeText(const TTarsaSeriesDisplayFields& display);
// "(RPS)", "(RPM)", "(RPH)", by RateType.
QString RateUnitText(const TTarsaSeriesDisplayFields& display);
// "(SS)" .. "(HH:MM)", by TimerType.
QString TimerFormatText(const TTarsaSeriesDisplayFields& display);
// "1mA" .. "100V", by AnalogType.
QString AnalogRangeText(const TTarsaSeriesDisplayFields& display);
// The pacing sentence of a production display ("30 seconds per piece", "0.5 minutes per
// piece", "960 pieces in 8 hour(s)"); empty for other types and whenever PacingTime is not
// a usable number.
QString PacingTimeText(const TTarsaSeriesDisplayFields& display);

// --- Timer values ---------------------------------------------------------------------------

// Character counts of a timer value, from FieldSize0 and FieldSize1. They can come out zero
// or negative for odd field sizes; such a count adds no characters.
struct TimerWidths {
    int Lead = 0;     // digits of the first part
    int Trail = 0;    // digits of the last part (compound forms only)
    int Decimals = 0; // decimals of the last part

    bool operator==(const TimerWidths&) const = default;
};
TimerWidths TimerFieldWidths(const TTarsaSeriesDisplayFields& display);

// A timer value as the settings editor and the export show it.
struct TimerText {
    QString EditMask; // edit mask in the VCL syntax ("!00:00", "ccccc;0; "); see EditMask.h
    QString Value;    // shown text, e.g. "01:01:00.50"

    bool operator==(const TimerText&) const = default;
};
// `stored` is the value in hundredths of a second. Fails on a text that is not a number, a
// value too large to split into parts, or a TimerType outside 0..6.
std::optional<TimerText> FormatTimerValue(const TTarsaSeriesDisplayFields& display,
                                          const QString& stored, QString* error = nullptr);

// Puts "0" in front until at least two characters precede the first ":" (or, in a text
// without ":", the first "."): "5:07" -> "05:07", "9.5" -> "09.5", "7" stays "7".
QString PadTimerText(const QString& text);

// The inverse of FormatTimerValue: a shown timer text back to whole hundredths as an integer
// text ("01:30" as MM:SS -> "9000"). Fails when a part is not a number, on a TimerType
// outside 0..6 and when the result does not fit a 64-bit integer.
std::optional<QString> ParseTimerText(const TTarsaSeriesDisplayFields& display,
                                      const QString& shown, QString* error = nullptr);

// --- Scaled settings ------------------------------------------------------------------------

enum class ScaledSetting { Preset1, Preset2, InitialValue, Input1Factor, Input2Factor };

// Implied decimal digits of a scaled setting as the settings editor and the settings write
// use them (the export header uses its own variant).
int ScaleDigits(const TTarsaSeriesDisplayFields& display, ScaledSetting setting);

// The stored integer text divided by 10^digits, in the general number form ("1234", 2 -> "12.34").
std::optional<QString> FormatScaledValue(const QString& stored, int digits,
                                         QString* error = nullptr);

// The shown text multiplied by 10^digits, in the general number form ("12.34", 2 -> "1234").
std::optional<QString> UnscaleValue(const QString& shown, int digits, QString* error = nullptr);

// One "c" per character of the limit text, one more when digits > 0 (the point), then ";0; ".
QString NumericEditMask(const QString& limitText, int digits);

// The integer form used for a production display's initial value: one "9" per character of
// the limit text, then ";0; ".
QString IntegerEditMask(const QString& limitText);

} // namespace pollara
