// The checks made when a field of the "Operation Parameters" group is left, and the pacing
// time model of a production display with its three views.
#include "workspace/SettingsEditor.h"

#include "model/NumberText.h"
#include "model/ValueFormat.h"

#include <cmath>

namespace pollara {

namespace {

// A whole integer, or nothing.
std::optional<long long> ReadInteger(const QString& text) {
    // Surrounding blanks are accepted, so " 12 " reads as 12. Empty text, "1.5" and numbers too
    // big for the type give nothing.
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// The pacing time a number of hundredths stands for, as the record keeps it.
QString PacingText(double hundredths) {
    // Callers pass a value already rounded and checked against kPacingTimeLimit, so the cast drops
    // no fraction.
    return QString::number((long long)hundredths);
}

// For a number that was read but breaks a rule, such as zero or too large.
TPacingChange Refusal(const QString& text, SettingField focus) {
    return {TPacingChange::Outcome::Refused, text, focus};
}

// For text that can't be read as a number; the prefix names the step that was under way.
TPacingChange Failure(const QString& prefix, const QString& reason, SettingField focus) {
    return {TPacingChange::Outcome::Failed, prefix + reason, focus};
}

// Zero and negative numbers are refused in every pacing field: the display cannot count
// pieces against a pacing time that is not positive.
std::optional<TPacingChange> RefuseNotPositive(double x, SettingField focus) {
    // Callers run this before converting, since the pieces views divide by the number.
    if (x == 0) return Refusal(settingtext::ValueZero, focus);
    if (x < 0) return Refusal(settingtext::ValueNegative, focus);
    return std::nullopt;
}

// Unit 1 means minutes, any other value seconds: 1.5 gives 150 hundredths as seconds and 9000 as
// minutes.
double SecondsPerPieceHundredths(int unit, double x) {
    return RoundHalfEven(unit == 1 ? x * 60 / 0.01 : x / 0.01);
}

} // namespace

// --- Checks on leaving --------------------------------------------------------------------------

QString SettingName(SettingField field) {
    // The names go into the messages of ValidateTimerText, so only the fields that can hold a
    // timer value have one.
    switch (field) {
    case SettingField::Preset1:
        return QStringLiteral("Preset 1");
    case SettingField::Preset2:
        return QStringLiteral("Preset 2");
    case SettingField::InitialValue:
        return QStringLiteral("Initial Value");
    default:
        return {};
    }
}

// Checks the text by the layout of the timer type and gathers the messages, so one call can report
// both the minutes and the seconds. Blank text is refused at once.
TTimerCheck ValidateTimerText(int timerType, const QString& text, const QString& name) {
    TTimerCheck check;
    const QString x = text.trimmed();
    auto refuse = [&](const QString& message) {
        check.Ok = false;
        if (!message.isEmpty()) check.Information << message;
    };
    if (x.isEmpty()) {
        refuse(settingtext::TimeMissing);
        return check;
    }
    const QString secondsMessage = QStringLiteral("The seconds place of the ") + name +
                                   QStringLiteral(" must be between 0 and 59.");
    const QString minutesMessage = QStringLiteral("The minutes place of the ") + name +
                                   QStringLiteral(" must be between 0 and 59.");
    // A part up to the first "." (or the end), checked below 60; not an integer: refused
    // without a message.
    auto checkPart = [&](const QString& part, const QString& message) {
        const std::optional<long long> value = ReadInteger(part);
        if (!value)
            refuse(QString());
        else if (*value >= 60)
            refuse(message);
    };
    // Drops a fraction, so "05.25" is checked as "05".
    auto upToPoint = [](const QString& rest) {
        const qsizetype point = rest.indexOf(u'.');
        return point < 0 ? rest : rest.left(point);
    };
    const qsizetype colon = x.indexOf(u':');
    switch (timerType) {
    // Single-unit timers have no places to check; whatever ParseNumber accepts will do.
    case ttSeconds:
    case ttMinutes:
    case ttHours:
    case ttDays: {
        double number = 0;
        if (!ParseNumber(x, number)) refuse(settingtext::TimeInvalid);
        break;
    }
    case ttMinSec:
        // The part ahead of the colon isn't checked, and text without a colon passes.
        if (colon >= 0) checkPart(upToPoint(x.mid(colon + 1)), secondsMessage);
        break;
    case ttHourMinSec:
        if (colon >= 0) {
            // The places are found by position, which relies on two-digit minutes: in "1:30:45"
            // the colon is at 1, the minutes are the two characters from 2, and the seconds start
            // at 5, past the second colon.
            checkPart(x.mid(colon + 1, 2), minutesMessage);
            checkPart(upToPoint(x.mid(colon + 4)), secondsMessage);
        }
        break;
    case ttHourMin:
        if (colon >= 0) checkPart(upToPoint(x.mid(colon + 1)), minutesMessage);
        break;
    default:
        break;
    }
    return check;
}

TFieldCheck CheckSettingField(const TTarsaSeriesDisplayFields& display, SettingField field,
                              const QString& text) {
    // Two kinds of outcome meet here: a refusal holds the focus in the field, while a replacement
    // in Text tells the page what to show instead.
    TFieldCheck check;
    const QString trimmed = text.trimmed();
    auto refuse = [&](const QString& message) {
        check.Ok = false;
        check.KeepFocus = true;
        check.Information << message;
    };
    double number = 0;
    switch (field) {
    case SettingField::Preset1:
    case SettingField::Preset2:
    case SettingField::InitialValue:
        // Timer presets and initial values follow the time layout, not the number rules. The focus
        // is held for a refusal without a message too.
        if (display.DisplayType == dtTimer) {
            const TTimerCheck timer =
                ValidateTimerText(display.TimerType, text, SettingName(field));
            check.Ok = timer.Ok;
            check.KeepFocus = !timer.Ok;
            check.Information = timer.Information;
        } else if (trimmed.isEmpty()) {
            // A blank number counts as 0 here, but as 1 for the input factors below, where 0 would
            // be refused.
            check.Text = QStringLiteral("0");
        } else if (!ParseNumber(trimmed, number)) {
            refuse(NotANumberMessage(trimmed));
        }
        break;
    case SettingField::Input1Factor:
    case SettingField::Input2Factor:
        if (trimmed.isEmpty())
            check.Text = QStringLiteral("1");
        else if (!ParseNumber(trimmed, number))
            refuse(NotANumberMessage(trimmed));
        else if (number <= 0)
            refuse(settingtext::FactorNotPositive);
        break;
    case SettingField::ClockOffset: {
        // A blank offset brings back the one the display holds.
        if (trimmed.isEmpty()) {
            check.Text = ShownClockOffset(display.ClockOffset);
            break;
        }
        // Text that isn't an integer yields a warning and no replacement text. An integer out of
        // range yields an information message and the old offset: 12 passes, 13 is put back.
        const std::optional<long long> value = ReadInteger(trimmed);
        if (!value) {
            check.Ok = false;
            check.Warning = settingtext::ClockOffsetFailure + QStringLiteral("The value ") +
                            trimmed + QStringLiteral(" is not a valid integer.");
        } else if (*value < -12 || *value > 12) {
            // The field goes back to what the display holds; the focus stays where it went.
            check.Ok = false;
            check.Information << settingtext::ClockOffsetRange;
            check.Text = ShownClockOffset(display.ClockOffset);
        }
        break;
    }
    // The pacing fields end up here unchecked; the functions below validate and store them in one
    // go.
    default:
        break;
    }
    return check;
}

// --- Pacing time model --------------------------------------------------------------------

TPacingChange LeaveSecondsPerPiece(TTarsaSeriesDisplayFields& display, const QString& text) {
    const SettingField field = SettingField::SecondsPerPiece;
    // A blank field is no change: the default result is returned and the record stays as it was.
    if (text.trimmed().isEmpty()) return {};
    double x = 0;
    if (!ParseNumber(text, x))
        return Failure(settingtext::SecondsFailure, NotANumberMessage(text.trimmed()), field);
    if (auto refusal = RefuseNotPositive(x, field)) return *refusal;
    // The unit comes from the record, so a change of unit has to go through ChangePacingUnit
    // before this reads it.
    const double t = SecondsPerPieceHundredths(display.PacingTimeMinSec, x);
    // The limits apply to the rounded hundredths: 0.004 seconds rounds to 0 and is too small. Both
    // tests come before the store, so a refused entry leaves the old pacing time in place.
    if (t > kPacingTimeLimit) return Refusal(settingtext::TooLarge, field);
    if (t < 1) return Refusal(settingtext::TooSmall, field);
    display.PacingTime = PacingText(t);
    return {TPacingChange::Outcome::Stored, {}, field};
}

TPacingChange ChangePacingUnit(TTarsaSeriesDisplayFields& display, int unitIndex,
                               const QString& secondsText) {
    const SettingField field = SettingField::SecondsPerPiece;
    // Every index but 1, including -1 for no selection, counts as seconds.
    const uint8_t unit = unitIndex == 1 ? 1 : 0;
    if (secondsText.trimmed().isEmpty()) {
        // Nothing to convert: only the preferred unit changes.
        display.PacingTimeMinSec = unit;
        return {};
    }
    double x = 0;
    if (!ParseNumber(secondsText, x))
        return Failure(settingtext::UnitFailure, NotANumberMessage(secondsText.trimmed()), field);
    if (auto refusal = RefuseNotPositive(x, field)) return *refusal;
    // The number stays and takes the new unit's meaning.
    const double t = SecondsPerPieceHundredths(unit, x);
    if (t > kPacingTimeLimit) return Refusal(settingtext::TooLarge, field);
    // Unit and time are stored together once the checks have passed. Changing the unit alone would
    // give the stored time a different figure on the page.
    display.PacingTimeMinSec = unit;
    display.PacingTime = PacingText(t);
    return {TPacingChange::Outcome::Stored, {}, field};
}

TPacingChange LeavePiecesPerHours1(TTarsaSeriesDisplayFields& display, const QString& text) {
    const SettingField field = SettingField::PiecesPerHours1;
    if (text.trimmed().isEmpty()) return {};
    double x = 0;
    if (!ParseNumber(text, x))
        return Failure(settingtext::PiecesFailure, NotANumberMessage(text.trimmed()), field);
    if (auto refusal = RefuseNotPositive(x, field)) return *refusal;
    // The hours in hundredths of a second, shared out among the pieces: 1 hour and 120 pieces give
    // 360000 / 120 = 3000, or 30 seconds a piece.
    const double t = RoundHalfEven(display.PacingTimeNumHours * 3600 / 0.01 / x);
    // Few pieces in many hours make a pacing time too long to store.
    if (!(t <= kPacingTimeLimit)) return Refusal(settingtext::TooSmall, field);
    // The messages speak of the number typed, which runs against the time: a time below one
    // hundredth means too many pieces.
    if (t < 1) return Refusal(settingtext::TooLarge, field);
    display.PacingTime = PacingText(t);
    return {TPacingChange::Outcome::Stored, {}, field};
}

TPacingChange LeavePiecesPerHours2(TTarsaSeriesDisplayFields& display, const QString& text,
                                   const QString& piecesText) {
    const SettingField field = SettingField::PiecesPerHours2;
    if (text.trimmed().isEmpty()) return {};
    double x = 0;
    if (!ParseNumber(text, x))
        return Failure(settingtext::HoursFailure, NotANumberMessage(text.trimmed()), field);
    if (auto refusal = RefuseNotPositive(x, field)) return *refusal;
    double pieces = 0;
    // The piece count belongs to the neighbouring field, but a failure to read it is reported with
    // the focus on the hours, the field being left.
    if (!ParseNumber(piecesText, pieces))
        return Failure(settingtext::HoursFailure, NotANumberMessage(piecesText.trimmed()), field);
    const double t = RoundHalfEven(x * 3600 / 0.01 / pieces);
    // Pieces haven't been checked for sign yet. Zero or a negative count is refused here, whatever
    // quotient it gave, and the negated comparison also refuses a result that isn't a number.
    if (!(t <= kPacingTimeLimit) || pieces <= 0) return Refusal(settingtext::TooLarge, field);
    if (t < 1) return Refusal(settingtext::TooSmall, field);
    // Hours and time change together because FillPacingControls works out the pieces from both.
    // With 8 hours and 960 pieces the time is 2880000 / 960 = 3000.
    display.PacingTimeNumHours = x;
    display.PacingTime = PacingText(t);
    return {TPacingChange::Outcome::Stored, {}, field};
}

void SetPacingTimeType(TTarsaSeriesDisplayFields& display, int pacingType) {
    // Value 1 selects the pieces-per-hours view in FillPacingControls; anything else is stored as
    // 0.
    display.PacingTimeType = pacingType == 1 ? 1 : 0;
}

} // namespace pollara
