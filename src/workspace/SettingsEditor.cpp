/*
 * Turns the stored settings of a display into the state of a settings page, and supplies the
 * typing and caret rules for its fields. SettingsPageFor drives the first part: it fills texts,
 * masks and lengths by display type, then enables the fields that the type, firmware and preset
 * mode allow. Formatting errors travel as exceptions inside the fill and end up as a failure text
 * on the page, while pacing reports its own failure separately. The key and caret functions work
 * on plain text and positions, so they can be used without a widget.
 */
#include "workspace/SettingsEditor.h"

#include "model/NumberText.h"
#include "model/ValueFormat.h"

#include <cmath>
#include <stdexcept>

namespace pollara {

namespace {

// These prefixes go into the key filters that NumericKeyFilterFor hands out, where the first
// serves the input factors as well as both presets.
const QString kLowPresetFormatFailure =
    QStringLiteral("An error occurred while trying to format the Low Preset for display: ");
const QString kInitialValueFormatFailure =
    QStringLiteral("An error occurred while trying to format the Initial Value for display: ");
const QString kPacingFormatFailure = QStringLiteral(
    "An error occurred while trying to format the Number of Hours for pacing time: ");

// A step of the fill that cannot go on; its text is the reason shown in the warning.
struct FillStop : std::runtime_error {
    using std::runtime_error::runtime_error;
    // The text travels as UTF-8 and is read back the same way in FillSettingsControls, so
    // characters beyond ASCII survive.
    explicit FillStop(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// Turns a missing result into a FillStop, so the fill can be written as straight steps without a
// test after each.
QString Checked(const std::optional<QString>& value, const QString& error) {
    if (!value) throw FillStop(error);
    return *value;
}

// The formatter writes its reason into error when it returns nothing, and that reason becomes the
// text of the exception.
TimerText CheckedTimer(const TTarsaSeriesDisplayFields& display, const QString& stored) {
    QString error;
    const std::optional<TimerText> text = FormatTimerValue(display, stored, &error);
    if (!text) throw FillStop(error);
    return *text;
}

// A timer setting: the mask of its format and the padded text.
void FillTimerField(TSettingFieldState& field, const TimerText& text) {
    field.EditMask = text.EditMask;
    field.Text = PadTimerText(text.Value);
}

// The limit is the largest value as text, and its length becomes the longest entry: "999999"
// allows 6 characters.
void FillScaledField(TSettingFieldState& field, const QString& stored, const QString& limit,
                     const QString& mask, int digits) {
    QString error;
    // Length and mask are set before the formatting, so they stay in place if that stops the fill.
    field.MaxLength = int(limit.size());
    field.EditMask = mask;
    // Checked takes error by reference and therefore sees what the formatter wrote, in whatever
    // order the two arguments are evaluated.
    field.Text = Checked(FormatScaledValue(stored, digits, &error), error);
}

bool IsEfficiencyProduction(const TTarsaSeriesDisplayFields& display) {
    return display.DisplayType == dtProduction && display.ProdMonIsEfficiency;
}

// Drop-off and decimal digits together form the fraction of the shown number. An efficiency
// display has its own pair for its presets.
int PresetDigits(const TTarsaSeriesDisplayFields& display) {
    return IsEfficiencyProduction(display) ? display.EfficiencyDropOff + display.EfficiencyDecimal
                                           : display.DropOff0 + display.Decimal0;
}

// Counting, rate and clock displays can be written with any firmware; the others need a minimum,
// so a parallel display is refused at 123 and accepted at 124. An unknown type is refused.
bool WriteAllowed(const TTarsaSeriesDisplayFields& display) {
    const int firmware = FirmwareNumber(display);
    switch (display.DisplayType) {
    case dtCounting:
    case dtRate:
    case dtClock:
        return true;
    case dtParallel:
        return firmware >= 124;
    case dtAnalog:
        return firmware >= 119;
    case dtTimer:
        return firmware >= 118;
    case dtProduction:
        return firmware >= 130;
    default:
        return false;
    }
}

bool HasInputFactors(int type) {
    return type == dtCounting || type == dtRate || type == dtProduction;
}

void MakeWhite(TSettingFieldState& field) {
    // Touches the flag alone; text, mask and length keep what the fill gave them.
    field.Enabled = true;
}

} // namespace

// The clock offset as the page shows it: the stored byte read as a signed number.
QString ShownClockOffset(const QString& stored) {
    bool ok = false;
    const int value = stored.trimmed().toInt(&ok);
    // Values above 12 are negative offsets held as an unsigned byte: 251 becomes 251 - 256 = -5.
    // Numbers up to 12 and text that isn't a number come back unchanged.
    if (ok && value > 12) return QString::number(value - 0x100);
    return stored;
}

const std::vector<TSettingFieldInfo>& SettingFieldInfos() {
    // SettingFieldInfo uses the enum value as an index, so the entries must keep the order of
    // SettingField.
    static const std::vector<TSettingFieldInfo> infos = {
        {SettingField::Preset1, QStringLiteral("Preset 1:"), {}, 0},
        {SettingField::Preset2, QStringLiteral("Preset 2:"), {}, 0},
        {SettingField::InitialValue, QStringLiteral("Initial Value:"), {}, 0},
        {SettingField::Input1Factor, QStringLiteral("Input 1 Factor:"), {}, 0},
        {SettingField::Input2Factor, QStringLiteral("Input 2 Factor:"), {}, 0},
        {SettingField::ClockOffset, QStringLiteral("Clock Offset"), QStringLiteral("#99; ; "), 3},
        {SettingField::SecondsPerPiece, {}, QStringLiteral("cccccccccc; ; "), 10},
        {SettingField::PiecesPerHours1, {}, QStringLiteral("#cccccccccccc; ; "), 13},
        {SettingField::PiecesPerHours2, {}, QStringLiteral("#ccccccc; ; "), 8},
    };
    return infos;
}

const TSettingFieldInfo& SettingFieldInfo(SettingField field) {
    return SettingFieldInfos()[size_t(field)];
}

// Whatever isn't listed gets the clock offset, the pacing fields included, so callers have to deal
// with those first, as SettingFieldEditable does.
TSettingFieldState& TSettingsPage::Field(SettingField field) {
    switch (field) {
    case SettingField::Preset1:
        return Preset1;
    case SettingField::Preset2:
        return Preset2;
    case SettingField::InitialValue:
        return InitialValue;
    case SettingField::Input1Factor:
        return Input1Factor;
    case SettingField::Input2Factor:
        return Input2Factor;
    default:
        return ClockOffset;
    }
}

QString TimerFormatLabel(const TTarsaSeriesDisplayFields& display) {
    return settingtext::TimerFormatPrefix + TimerFormatText(display);
}

void FillSettingsControls(const TTarsaSeriesDisplayFields& display, TSettingsPage& page) {
    const int type = display.DisplayType;
    const bool timer = type == dtTimer;
    // This comparison and the range test for the factors depend on the numeric order of the dt
    // constants.
    const bool scaled = type <= dtProduction && !timer;
    // The steps share one try block: the first FillStop skips all the steps after it, and what was
    // filled before stays on the page.
    try {
        // 1. Initial value.
        if (!display.InitialValue.isEmpty()) {
            if (timer) {
                FillTimerField(page.InitialValue, CheckedTimer(display, display.InitialValue));
            } else if (type == dtProduction) {
                // A production display's initial value is a whole number, hence the integer mask
                // and no fraction digits; the other scaled types use the digits of the display.
                FillScaledField(page.InitialValue, display.InitialValue, display.HLReload,
                                IntegerEditMask(display.HLReload), 0);
            } else if (scaled) {
                const int digits = display.DropOff0 + display.Decimal0;
                FillScaledField(page.InitialValue, display.InitialValue, display.HLReload,
                                NumericEditMask(display.HLReload, digits), digits);
            }
        }
        // 2. Presets.
        if (!display.Preset1.isEmpty()) {
            // Preset1 alone decides whether the two presets are filled.
            if (timer) {
                FillTimerField(page.Preset1, CheckedTimer(display, display.Preset1));
                FillTimerField(page.Preset2, CheckedTimer(display, display.Preset2));
            } else if (scaled) {
                const int digits = PresetDigits(display);
                const QString mask = NumericEditMask(display.HLHighPreset, digits);
                FillScaledField(page.Preset1, display.Preset1, display.HLHighPreset, mask, digits);
                FillScaledField(page.Preset2, display.Preset2, display.HLHighPreset, mask, digits);
            }
        }
        // 3. Input factors, each on its own.
        const struct {
            // References, so the loop below writes into the page itself and doesn't copy the
            // stored texts.
            TSettingFieldState& Field;
            const QString& Stored;
            const QString& Limit;
        } factors[] = {{page.Input1Factor, display.Input1Factor, display.HLCounterScale1},
                       {page.Input2Factor, display.Input2Factor, display.HLCounterScale2}};
        for (const auto& factor : factors) {
            // The types from timer to analog take no input factors. The field is reset as a whole,
            // which also clears its enabled flag, and shows 0.
            if (type >= dtTimer && type <= dtAnalog) {
                factor.Field = TSettingFieldState{};
                factor.Field.Text = QStringLiteral("0");
            } else if (HasInputFactors(type) && !factor.Stored.isEmpty()) {
                const int digits = display.DropOff0 + display.Decimal0;
                // Enabled before formatting, so the field stays enabled even if its value can't be
                // shown.
                MakeWhite(factor.Field);
                FillScaledField(factor.Field, factor.Stored, factor.Limit,
                                NumericEditMask(factor.Limit, digits), digits);
            }
        }
        // 4. Pacing.
        page.PacingEnabled = type == dtProduction;
        // A pacing problem is returned through the pointer and not thrown, so the clock offset and
        // timer label are still filled.
        if (page.PacingEnabled) page.Pacing = FillPacingControls(display, &page.PacingFailure);
        // 5. Clock offset.
        page.ClockOffset = TSettingFieldState{};
        if (type == dtClock && FirmwareNumber(display) >= 133) {
            MakeWhite(page.ClockOffset);
            page.ClockOffset.Text = ShownClockOffset(display.ClockOffset);
        }
        // 6. Timer format label.
        if (timer) {
            page.TimerFormatVisible = true;
            page.TimerFormatLabel = TimerFormatLabel(display);
        }
    } catch (const std::exception& failure) {
        page.Failure = QString::fromStdString(failure.what());
    }
}

TSettingsPage SettingsPageFor(const TTarsaSeriesDisplayFields& display) {
    TSettingsPage page;
    // Type and firmware aren't known before the version information has arrived, so the page stays
    // at its defaults.
    if (!display.VersionInfoObtained) return page;
    FillSettingsControls(display, page);
    // Without loaded settings the page shows what the fill found, but the enabling below is
    // skipped.
    if (!display.SettingsLoaded) return page;
    const int type = display.DisplayType;
    if (WriteAllowed(display)) {
        page.WriteEnabled = true;
        // Mode 0 enables neither preset, modes 3 to 5 enable both, and any other mode enables the
        // first alone.
        if (display.PresetMode != 0) MakeWhite(page.Preset1);
        if (display.PresetMode >= 3 && display.PresetMode <= 5) MakeWhite(page.Preset2);
        MakeWhite(page.InitialValue);
        if (HasInputFactors(type)) {
            MakeWhite(page.Input1Factor);
            MakeWhite(page.Input2Factor);
        }
    }
    // The fill makes the same decision in its later steps, which a FillStop can skip. Deciding
    // again here keeps the offset and the pacing group usable in that case.
    if (type == dtClock && FirmwareNumber(display) >= 133) MakeWhite(page.ClockOffset);
    page.PacingEnabled = type == dtProduction;
    return page;
}

bool SettingFieldEditable(const TTarsaSeriesDisplayFields& display, SettingField field) {
    // Works on a copy marked as fully loaded, so the answer depends on type, firmware and settings
    // and not on how far loading has come; the caller's record isn't touched.
    TTarsaSeriesDisplayFields known = display;
    known.VersionInfoObtained = true;
    known.SettingsLoaded = true;
    TSettingsPage page = SettingsPageFor(known);
    switch (field) {
    case SettingField::SecondsPerPiece:
    case SettingField::PiecesPerHours1:
    case SettingField::PiecesPerHours2:
        return page.PacingEnabled;
    default:
        return page.Field(field).Enabled;
    }
}

std::optional<TPacingView> FillPacingControls(const TTarsaSeriesDisplayFields& display,
                                              QString* failure) {
    // No stored time means nothing to show and is no failure. Unreadable text and zero do set a
    // failure text, if the caller passed a pointer for one.
    if (display.PacingTime.isEmpty()) return std::nullopt;
    double p = 0;
    if (!ParseNumber(display.PacingTime, p)) {
        if (failure) *failure = NotANumberMessage(display.PacingTime);
        return std::nullopt;
    }
    const double hours = display.PacingTimeNumHours;
    TPacingView view;
    view.UnitIndex = display.PacingTimeMinSec != 0 ? 1 : 0;
    view.PiecesPerHours = display.PacingTimeType == 1;
    // Reverses the conversion done when the field is left: 9000 hundredths show as 1.5 minutes or
    // 90 seconds.
    view.SecondsPerPiece =
        FormatGeneralNumber(RoundToTwoDecimals(view.UnitIndex == 1 ? p / 100 / 60 : p / 100));
    // Has to come before the pieces are worked out, which divides by the time.
    if (p == 0) {
        if (failure)
            *failure = QStringLiteral("A pacing time of 0 cannot be shown as pieces per hours.");
        return std::nullopt;
    }
    // With 1 hour and a time of 3000 this is 3600 / 30 = 120 pieces.
    view.PiecesPerHours1 = FormatGeneralNumber(RoundToTwoDecimals(hours * 3600 / (p / 100)));
    view.PiecesPerHours2 = FormatGeneralNumber(RoundToTwoDecimals(hours));
    return view;
}

// --- Typing ---------------------------------------------------------------------------------

std::optional<TNumericKeyFilter> NumericKeyFilterFor(const TTarsaSeriesDisplayFields& display,
                                                     SettingField field) {
    const int type = display.DisplayType;
    const bool efficiency = IsEfficiencyProduction(display);
    const bool factorsType = HasInputFactors(type);
    switch (field) {
    case SettingField::Preset1:
    case SettingField::Preset2: {
        // No filter for timer and clock presets: their text isn't a plain scaled number.
        if (!(factorsType || type == dtParallel || type == dtAnalog)) return std::nullopt;
        TNumericKeyFilter filter;
        filter.LimitText =
            field == SettingField::Preset1 ? display.HLLowPreset : display.HLHighPreset;
        // The same digit pair that PresetDigits adds up for the mask, so typing and mask agree on
        // the fraction.
        filter.DropOffDigits = efficiency ? display.EfficiencyDropOff : display.DropOff0;
        filter.DecimalDigits = efficiency ? display.EfficiencyDecimal : display.Decimal0;
        filter.FailurePrefix = kLowPresetFormatFailure;
        return filter;
    }
    case SettingField::InitialValue: {
        if (!factorsType) return std::nullopt;
        // Whole numbers again, to match the integer mask set by the fill.
        const bool production = type == dtProduction;
        return TNumericKeyFilter{display.HLReload, production ? 0 : display.DropOff0,
                                 production ? 0 : display.Decimal0, kInitialValueFormatFailure};
    }
    case SettingField::Input1Factor:
    case SettingField::Input2Factor:
        if (!factorsType) return std::nullopt;
        return TNumericKeyFilter{field == SettingField::Input1Factor ? display.HLCounterScale1
                                                                     : display.HLCounterScale2,
                                 display.DropOff0, display.Decimal0, kLowPresetFormatFailure};
    case SettingField::SecondsPerPiece:
    case SettingField::PiecesPerHours1:
    case SettingField::PiecesPerHours2: {
        if (type != dtProduction) return std::nullopt;
        // FilterNumericKey uses just the length of a limit. With "999999" and 2 drop-off digits
        // the whole part is full at 4 characters, so after "1234" only the point is accepted.
        static const QString limits[] = {QStringLiteral("9999999999999999999999"),
                                         QStringLiteral("999999999999"), QStringLiteral("999999")};
        // Requires the three pacing fields to follow one another in the enum, in the order of the
        // limits.
        const int index = int(field) - int(SettingField::SecondsPerPiece);
        return TNumericKeyFilter{limits[index], 2, 0, kPacingFormatFailure};
    }
    case SettingField::ClockOffset:
        break;
    }
    return std::nullopt;
}

char16_t FilterNumericKey(const QString& text, int pointPos, const QString& limitText,
                          int dropOffDigits, int decimalDigits, char16_t key, int caretPos) {
    // The editing keys pass whatever the text holds; otherwise a full field couldn't be shortened.
    // A result of 0 means that the key is swallowed.
    if (key == kBackspaceKey || key == kDeleteKey) return key;
    const bool digit = key >= u'0' && key <= u'9';
    if (!digit && key != u'-' && key != u'.') return 0;
    // Positions count from 1, and a pointPos of 0 means no point. In "12.34" with two fraction
    // digits the point is at 3 and the length is 5, so 3 <= 5 - 2 holds: a key at caret 4 is
    // refused, while one at caret 3, before the point, passes.
    const int length = int(text.size());
    // The decimals are full and the caret stands behind the point.
    if (pointPos > 0 && pointPos <= length - (dropOffDigits + decimalDigits) && pointPos < caretPos)
        return 0;
    // No point yet and the whole part is full: only the point may come.
    if (pointPos == 0 && length >= int(limitText.size()) - dropOffDigits && key != u'.') return 0;
    return key;
}

char16_t FilterNumericKey(const TNumericKeyFilter& filter, const QString& fieldText, char16_t key,
                          int selectionStart) {
    // Adding 1 turns the zero-based index into the position the other overload expects, and the -1
    // for a missing point into its 0.
    const QString text = fieldText.trimmed();
    return FilterNumericKey(text, int(text.indexOf(u'.')) + 1, filter.LimitText,
                            filter.DropOffDigits, filter.DecimalDigits, key, selectionStart + 1);
}

// --- Caret rules ------------------------------------------------------------------------------

TCaretPlace CaretOnEnter() {
    // Selects the first character, so the first key typed replaces it.
    return {0, 1};
}

bool SwallowRightArrow(const QString& shownText, int position, QChar blank) {
    // True when the caret stands on an unfilled place, so it can't wander to the right past the
    // typed text. At or past the end the answer is false.
    return position >= 0 && position < shownText.size() && shownText[position] == blank;
}

int CaretForEndKey(const QString& shownText, QChar blank) {
    if (shownText.isEmpty()) return 0;
    // With "_" as blank, "12__" puts the caret at 2, the next free place; a full "1234" puts it at
    // 3, on the last character and not behind it.
    const qsizetype firstBlank = shownText.indexOf(blank);
    return int(firstBlank >= 0 ? firstBlank : shownText.size() - 1);
}

TDeleteShift ShiftAfterDelete(const QString& shownText, int caret, QChar blank) {
    TDeleteShift result{shownText, {caret, 1}};
    // Nothing to delete at this position: the text comes back unchanged and nothing is selected.
    if (caret < 0 || caret >= shownText.size()) {
        result.Caret.SelectionLength = 0;
        return result;
    }
    // The blank added at the end keeps the length, which a masked field needs: deleting at 1 in
    // "1234" gives "134_", with the "3" that moved up selected.
    result.Text = shownText.left(caret) + shownText.mid(caret + 1) + blank;
    return result;
}

} // namespace pollara
