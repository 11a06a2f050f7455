/*
 * Copies unit parameters, read by name through the codec, into a display record. The order of the
 * steps in Run matters: the firmware number decides which parameters are read, the sub-display
 * sizes must be stored before the display list is scanned, and the list before a production
 * display looks up its process variable. A value of the wrong form throws, and
 * FillDisplayFromParameters turns that into a last warning; a format digit that cannot be derived
 * only adds a warning and counts as 0. StoreDeviceFields is separate: it copies a filled record
 * into the shared one under its lock.
 */
#include "programming/RecordFill.h"

#include "model/FailureText.h"
#include "model/NumberText.h"

#include <stdexcept>

namespace pollara {

namespace {

// The list holds these codes as raw characters, so the comparisons go through uchar: 0xFF has to
// become U+00FF even where char is signed and holds -1.
constexpr char kDisplayListEntryUserDefined = char(0xFF);
constexpr char kDisplayListEntryAverageRate = char(0x0C);
// Compared with a list character's code, so it means U+0006 and not the digit '6'.
constexpr int kEfficiencySubDisplay = 6;

// Ends the fill at the step that raised it.
struct TFillError : std::runtime_error {
    explicit TFillError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Surrounding blanks are dropped, then the whole text must be a decimal number within 32 bits; an
// empty text throws as well.
int32_t IntegerValue(const QString& text) {
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok);
    if (!ok) throw TFillError(NotANumberMessage(text));
    return value;
}

// The first character of a value read as a decimal number ("25" gives 2).
uint8_t FirstDigit(const QString& text) {
    // The empty test comes first because text[0] needs a character. Nothing is trimmed here, so "
    // 5" throws, unlike in IntegerValue.
    if (text.isEmpty() || text[0] < u'0' || text[0] > u'9')
        throw TFillError(NotANumberMessage(text.left(1)));
    return uint8_t(text[0].unicode() - u'0');
}

// Serves a single fill: it keeps references to the caller's record, codec and outcome, which must
// outlive it.
class TFill {
  public:
    TFill(TTarsaSeriesDisplayFields& display, TParamCodec& codec, TFillOutcome& outcome)
        : d(display), m_codec(codec), m_outcome(outcome) {}

    void Run();

  private:
    std::optional<QString> Value(const char* name) { return m_codec.Value(QLatin1String(name)); }

    // field := the value; false when the parameter is missing.
    bool Text(const char* name, QString& field) {
        const std::optional<QString> value = Value(name);
        if (value) field = *value;
        return value.has_value();
    }
    // A missing parameter keeps the field, while a value that does not start with a digit throws
    // and so ends the fill.
    void Digit(const char* name, uint8_t& field) {
        if (const std::optional<QString> value = Value(name)) field = FirstDigit(*value);
    }
    // A precision or field size parameter and the digit count derived from it.
    void Format(const char* name, QString& field, uint8_t& derived) {
        // The text is stored before its digit is derived, so a text that gives no digit stays in
        // the record next to a derived 0.
        if (Text(name, field)) derived = Nibble(field);
    }
    // Passes a failure on as a warning instead of throwing, so the steps after a bad format still
    // run.
    uint8_t Nibble(const QString& text) {
        QString warning;
        const uint8_t digit = HighNibbleDigit(text, &warning);
        if (!warning.isEmpty()) m_outcome.Warnings << warning;
        return digit;
    }
    void ZeroFormats() {
        d.Precision0 = QStringLiteral("0");
        d.DropOff0 = 0;
        d.FieldSize0 = QStringLiteral("0");
        d.Decimal0 = 0;
    }
    void CounterFormats() {
        Format("SYSTEM_CounterPrecision", d.Precision0, d.DropOff0);
        Format("SYSTEM_CounterFieldSize", d.FieldSize0, d.Decimal0);
    }
    // The counter's formats still fill the ordinary fields. The efficiency fields get fixed
    // values, so nothing from an earlier fill as an efficiency display stays in them.
    void NoEfficiencyFormats() {
        d.ProdMonIsEfficiency = false;
        CounterFormats();
        d.EfficiencyPrecision = QStringLiteral("0");
        d.EfficiencyDropOff = 2;
        d.EfficiencyFieldSize = QStringLiteral("0");
        d.EfficiencyDecimal = 0;
    }

    void UserSettings();
    void Limits();
    void DisplayList();
    void ByType();
    void Production();

    TTarsaSeriesDisplayFields& d;
    TParamCodec& m_codec;
    TFillOutcome& m_outcome;
    // Stays 0 until Run sets it. A step called before that would take its branches for the oldest
    // firmware.
    int F = 0;
};

void TFill::Run() {
    // The number comes from the record itself, so the caller must have put the firmware there
    // before the fill.
    F = FirmwareNumber(d);
    UserSettings();
    Digit("SYSTEM_PresetMode", d.PresetMode);
    Limits();
    // Position i is the width of entry i in the display list. DisplayList and the timer case of
    // ByType both read this field, so it is stored before them.
    if (const std::optional<QString> sizes = Value("SYSTEM_VirtualDisplaySize"))
        d.VirtualDisplaySize = NibblesToText(sizes->toLatin1()).trimmed();
    DisplayList();
    ByType();
}

// These values are kept as texts and not parsed, so one that is not a number does not end the fill
// here.
void TFill::UserSettings() {
    Text("USERSETUP_LowPreset", d.Preset1);
    Text("USERSETUP_HighPreset", d.Preset2);
    Text("USERSETUP_Reload", d.InitialValue);
    Text("USERSETUP_CounterScale1", d.Input1Factor);
    Text("USERSETUP_CounterScale2", d.Input2Factor);
    Text("USERSETUP_ProductionReload", d.PacingTime);
    // Older firmware gets a definite "0" here, so an offset the record held before does not
    // survive.
    if (F < 133)
        d.ClockOffset = QStringLiteral("0");
    else
        Text("USERSETUP_ClockOffset", d.ClockOffset);
}

void TFill::Limits() {
    Text("SYSTEM_LL_Reload", d.LLReload);
    Text("SYSTEM_HL_Reload", d.HLReload);
    Text("SYSTEM_LL_LowPreset", d.LLLowPreset);
    Text("SYSTEM_HL_LowPreset", d.HLLowPreset);
    Text("SYSTEM_LL_HighPreset", d.LLHighPreset);
    Text("SYSTEM_HL_HighPreset", d.HLHighPreset);
    Text("SYSTEM_LL_CounterScale1", d.LLCounterScale1);
    Text("SYSTEM_HL_CounterScale1", d.HLCounterScale1);
    Text("SYSTEM_LL_CounterScale2", d.LLCounterScale2);
    Text("SYSTEM_HL_CounterScale2", d.HLCounterScale2);
    Text("SYSTEM_LL_ProductionReload", d.LLProductionReload);
    Text("SYSTEM_HL_ProductionReload", d.HLProductionReload);
    // Below 133 the two limits keep what the record held, while the offset itself was set to "0"
    // in UserSettings.
    if (F >= 133) {
        Text("SYSTEM_LL_ClockOffset", d.LLClockOffset);
        Text("SYSTEM_HL_ClockOffset", d.HLClockOffset);
    }
}

void TFill::DisplayList() {
    bool found = false;
    if (F < 130) {
        d.DisplayList = QStringLiteral("0");
    } else if (Text("SYSTEM_DisplayList", d.DisplayList)) {
        // The scan runs over a copy because d.DisplayList may be rewritten while the loop is
        // running.
        const QString list = d.DisplayList;
        if (list.isEmpty()) d.DisplayList = QStringLiteral("0");
        // Looks for the first user-defined entry and stops there. With the codes 01 FF and the
        // sizes "4a", the match is at i = 1, so the index becomes 1 and the size 10 (from 'a').
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i] == QChar(uchar(kDisplayListEntryUserDefined))) {
                // The user-defined sub-display: its width is its entry in the sizes.
                if (i < d.VirtualDisplaySize.size()) {
                    // An entry without a lower-case hex digit at its position leaves `found`
                    // false, and the record then says that there is no user-defined display.
                    if (const std::optional<uint8_t> size =
                            HexDigitValue(d.VirtualDisplaySize[i])) {
                        d.UserDefinedDispSize = *size;
                        d.HasUserDefinedDisplay = true;
                        d.UserDefinedDispIndex = uint8_t(i);
                        found = true;
                    }
                }
                break;
            }
            // Reached on the last character when no user-defined entry came before it. Zero codes
            // become the character '0'; the other codes stay raw, because Production still
            // compares them by value.
            if (i == list.size() - 1 && !found) {
                QString shown = list;
                shown.replace(QChar(u'\0'), QChar(u'0'));
                d.DisplayList = shown;
            }
        }
    }
    // Covers each way of ending without a usable entry: firmware without a list, a missing
    // parameter, no such code in the list, or a code without a width.
    if (!found) {
        d.UserDefinedDispSize = 0;
        d.HasUserDefinedDisplay = false;
        d.UserDefinedDispIndex = 0;
    }
}

// Precision0 and FieldSize0 are shared by the types and filled from a different parameter for
// each, so DisplayType must be right before the fill.
void TFill::ByType() {
    switch (d.DisplayType) {
    case dtCounting:
        CounterFormats();
        break;
    case dtRate: {
        Format("SYSTEM_RatePrecision", d.Precision0, d.DropOff0);
        Format("SYSTEM_RateFieldSize", d.FieldSize0, d.Decimal0);
        Digit("SYSTEM_RateDisplayFactor", d.RateType);
        // Starts from the current flag, so a missing parameter leaves the flag as it was. A digit
        // other than 0 turns it on.
        uint8_t showDownTime = d.RateShowDownTime ? 1 : 0;
        Digit("SYSTEM_RateShowDownTime", showDownTime);
        d.RateShowDownTime = showDownTime != 0;
        // The timer type is read only when down time is shown, and the test uses the flag just
        // stored.
        if (d.RateShowDownTime) Digit("SYSTEM_TimerType", d.TimerType);
        break;
    }
    case dtTimer: {
        Format("SYSTEM_TimerPrecision0", d.Precision0, d.DropOff0);
        Format("SYSTEM_TimerPrecision1", d.Precision1, d.DropOff1);
        Format("SYSTEM_TimerFieldSize0", d.FieldSize0, d.Decimal0);
        Format("SYSTEM_TimerFieldSize1", d.FieldSize1, d.Decimal1);
        Digit("SYSTEM_TimerType", d.TimerType);
        // The sizes count only when they are a single decimal digit: "6" gives 6, while "46", "a"
        // and an empty text fall back to the width for the timer type. That is why TimerType is
        // read first.
        const QString& sizes = d.VirtualDisplaySize;
        if (sizes.size() == 1 && sizes[0] >= u'0' && sizes[0] <= u'9')
            d.TimerDisplaySize = uint8_t(sizes[0].unicode() - u'0');
        else
            d.TimerDisplaySize = DefaultTimerDisplaySize(d.TimerType);
        break;
    }
    case dtClock:
        break;
    case dtParallel:
        if (F < 124) {
            ZeroFormats();
        } else {
            Format("SYSTEM_ParallelPrecision", d.Precision0, d.DropOff0);
            Format("SYSTEM_ParallelFieldSize", d.FieldSize0, d.Decimal0);
        }
        break;
    case dtAnalog:
        // Such firmware has no analog parameters to read, so the formats become 0 while range, top
        // and bottom keep their old values.
        if (F < 119) {
            ZeroFormats();
        } else {
            Format("SYSTEM_AnalogPrecision", d.Precision0, d.DropOff0);
            Format("SYSTEM_AnalogFieldSize", d.FieldSize0, d.Decimal0);
            Digit("SYSTEM_AnalogRange", d.AnalogType);
            // Top is stored before bottom is parsed, so a bottom that is not an integer ends the
            // fill with the new top already in place.
            if (const std::optional<QString> top = Value("SYSTEM_AnalogTopDisplay"))
                d.AnalogTop = IntegerValue(*top);
            if (const std::optional<QString> bottom = Value("SYSTEM_AnalogBottomDisplay"))
                d.AnalogBottom = IntegerValue(*bottom);
        }
        break;
    case dtProduction:
        Production();
        break;
    default:
        break;
    }
}

void TFill::Production() {
    // Without a display list there is no sub-display to look up, so the average rate is marked as
    // disabled and the rest is skipped.
    if (F < 130) {
        d.ProdMonIsEfficiency = false;
        d.ProcessVariable.clear();
        ZeroFormats();
        d.AvgRateDisabled = true;
        return;
    }
    if (F < 133) {
        NoEfficiencyFormats();
    } else {
        bool efficiency = false;
        if (Text("SYSTEM_ProcessVariableLocation", d.ProcessVariable)) {
            // The sub-display the process variable shows; a position past the list's end is
            // no efficiency sub-display.
            const int32_t position = IntegerValue(d.ProcessVariable);
            // The bounds are tested before the list is indexed. With the codes 0C 06, the position
            // "1" finds 6 and means efficiency; "0" finds 0C and "2" lies past the end, so neither
            // does.
            efficiency = position >= 0 && position < d.DisplayList.size() &&
                         d.DisplayList[position].unicode() == kEfficiencySubDisplay;
        }
        if (efficiency) {
            // An efficiency display has two sets of formats: its own in the efficiency fields and
            // the counter's in the ordinary ones.
            d.ProdMonIsEfficiency = true;
            Format("SYSTEM_ProdMonPrecision", d.EfficiencyPrecision, d.EfficiencyDropOff);
            Format("SYSTEM_ProdMonFieldSize", d.EfficiencyFieldSize, d.EfficiencyDecimal);
            CounterFormats();
        } else {
            NoEfficiencyFormats();
        }
    }
    // Depends on the list stored by DisplayList and is computed for both branches above; firmware
    // below 130 has already returned.
    d.AvgRateDisabled = !d.DisplayList.contains(QChar(uchar(kDisplayListEntryAverageRate)));
}

} // namespace

TFillOutcome FillDisplayFromParameters(TTarsaSeriesDisplayFields& display, TParamCodec& codec) {
    // Declared outside the try block, so the warnings gathered before an exception are kept and
    // the failure is added after them.
    TFillOutcome outcome;
    try {
        TFill(display, codec, outcome).Run();
    } catch (const std::exception& failure) {
        outcome.Completed = false;
        outcome.Warnings << FailureText(kFillFailurePrefix, QString::fromStdString(failure.what()),
                                        true);
    }
    return outcome;
}

// Writes `warning` only on failure, so a caller that tests it for emptiness must pass in an empty
// string, as Nibble does.
uint8_t HighNibbleDigit(const QString& text, QString* warning) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return 0;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    QString failure;
    if (!ok) {
        failure = NotANumberMessage(trimmed);
    } else {
        // Negative values are written as their 32-bit two's complement, as the unit would.
        const QString hex = QString::number(uint32_t(value), 16).toUpper().rightJustified(2, u'0');
        if (hex[0] >= u'0' && hex[0] <= u'9') return uint8_t(hex[0].unicode() - u'0');
        failure = NotANumberMessage(hex.left(1));
    }
    if (warning) *warning = kDropOffFailurePrefix + failure + QStringLiteral(": ");
    return 0;
}

uint8_t DefaultTimerDisplaySize(uint8_t timerType) {
    switch (timerType) {
    case 3:
        return 3;
    case 4:
    case 6:
        return 4;
    case 5:
        return 6;
    default:
        return 2;
    }
}

std::optional<uint8_t> HexDigitValue(QChar c) {
    if (c >= u'0' && c <= u'9') return uint8_t(c.unicode() - u'0');
    if (c >= u'a' && c <= u'f') return uint8_t(c.unicode() - u'a' + 10);
    return std::nullopt;
}

void StoreDeviceFields(TTarsaSeriesDisplay& display, const TTarsaSeriesDisplayFields& fields) {
    // Held to the end of the function, so no other holder of the lock sees the poll thread's
    // fields between being overwritten and being put back.
    std::lock_guard lock(display.FieldLock);
    const auto liveValues = display.LiveValues;
    const QString commStatus = display.CommStatus;
    const QString statusDetail = display.StatusDetail;
    const TDateTime lastPollTime = display.LastPollTime;
    // The cast limits the assignment to the base part, so the lock itself is not touched. The
    // assignment also brings in the live values and status of `fields`, which the lines below
    // replace with the saved ones.
    static_cast<TTarsaSeriesDisplayFields&>(display) = fields;
    display.LiveValues = liveValues;
    display.CommStatus = commStatus;
    display.StatusDetail = statusDetail;
    display.LastPollTime = lastPollTime;
}

} // namespace pollara
