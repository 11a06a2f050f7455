#pragma once
// The environment file's section and key names, shared by its reader and its writer so that
// the two always agree on every name and every default.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include <QString>
#include <QStringView>

#include <charconv>
#include <variant>

namespace pollara::envkeys {

using namespace Qt::StringLiterals;

inline const QString kGeneral = QStringLiteral("General");
inline const QString kExportSection = QStringLiteral("Export");
inline const QString kHistory = QStringLiteral("History");
inline const QString kExport = QStringLiteral("Export");

// A count beyond these is not a real environment (addresses allow 256 acquisition displays,
// the editor two lines of four sections); refusing it keeps a damaged file from exhausting
// memory.
constexpr int kMaxCount = 1000;
constexpr int kMaxDistRecords = 500000; // messages, lines and sections together

using Fields = TTarsaSeriesDisplayFields;
using FieldRef = std::variant<QString Fields::*, uint8_t Fields::*, bool Fields::*,
                              int32_t Fields::*, double Fields::*>;

// One key of an acquisition display section; the member's type gives the value form
// (QString text, uint8_t byte, bool boolean, int32_t integer, double real).
struct AcqKey {
    QString Name;
    FieldRef Field;
    double Default = 0; // texts default to empty
};

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// The keys in file order, after "DisplayType", "DisplayAddress", "DisplayName" and
// "VersionInfoObtained", which have rules of their own.
inline const AcqKey kAcqKeys[] = {
    {u"MajorVersion"_s, &Fields::MajorVersion},
    {u"MinorRevision"_s, &Fields::MinorRevision},
    {u"RevisionRelease"_s, &Fields::RevisionRelease},
    {u"Preset1"_s, &Fields::Preset1},
    {u"Preset2"_s, &Fields::Preset2},
    {u"InitialValue"_s, &Fields::InitialValue},
    {u"Input1Factor"_s, &Fields::Input1Factor},
    {u"Input2Factor"_s, &Fields::Input2Factor},
    {u"PacingTime"_s, &Fields::PacingTime},
    {u"ClockOffset"_s, &Fields::ClockOffset},
    {u"Precision0"_s, &Fields::Precision0},
    {u"Precision1"_s, &Fields::Precision1},
    {u"DropOff0"_s, &Fields::DropOff0},
    {u"DropOff1"_s, &Fields::DropOff1},
    {u"FieldSize0"_s, &Fields::FieldSize0},
    {u"FieldSize1"_s, &Fields::FieldSize1},
    {u"Decimal0"_s, &Fields::Decimal0},
    {u"Decimal1"_s, &Fields::Decimal1},
    {u"TimerDisplaySize"_s, &Fields::TimerDisplaySize},
    {u"VirtualDisplaySize"_s, &Fields::VirtualDisplaySize},
    {u"ProcessVariable"_s, &Fields::ProcessVariable},
    {u"LLReload"_s, &Fields::LLReload},
    {u"HLReload"_s, &Fields::HLReload},
    {u"ENLowPreset"_s, &Fields::ENLowPreset},
    {u"LLLowPreset"_s, &Fields::LLLowPreset},
    {u"HLLowPreset"_s, &Fields::HLLowPreset},
    {u"ENHighPreset"_s, &Fields::ENHighPreset},
    {u"LLHighPreset"_s, &Fields::LLHighPreset},
    {u"HLHighPreset"_s, &Fields::HLHighPreset},
    {u"ENProductionReload"_s, &Fields::ENProductionReload},
    {u"LLProductionReload"_s, &Fields::LLProductionReload},
    {u"HLProductionReload"_s, &Fields::HLProductionReload},
    {u"ENCounterScale1"_s, &Fields::ENCounterScale1},
    {u"LLCounterScale1"_s, &Fields::LLCounterScale1},
    {u"HLCounterScale1"_s, &Fields::HLCounterScale1},
    {u"ENCounterScale2"_s, &Fields::ENCounterScale2},
    {u"LLCounterScale2"_s, &Fields::LLCounterScale2},
    {u"HLCounterScale2"_s, &Fields::HLCounterScale2},
    {u"ENClockOffset"_s, &Fields::ENClockOffset},
    {u"LLClockOffset"_s, &Fields::LLClockOffset},
    {u"HLClockOffset"_s, &Fields::HLClockOffset},
    {u"DisplayList"_s, &Fields::DisplayList},
    {u"PacingTimeMinSec"_s, &Fields::PacingTimeMinSec},
    {u"PacingTimeNumHours"_s, &Fields::PacingTimeNumHours, 1.0},
    {u"PacingTimeType"_s, &Fields::PacingTimeType},
    {u"TimerType"_s, &Fields::TimerType},
    {u"RateType"_s, &Fields::RateType},
    {u"AvgRateDisabled"_s, &Fields::AvgRateDisabled},
    {u"Active"_s, &Fields::Active, 1},
    {u"PresetMode"_s, &Fields::PresetMode},
    {u"RateShowDownTime"_s, &Fields::RateShowDownTime},
    {u"EfficiencyPrecision"_s, &Fields::EfficiencyPrecision},
    {u"EfficiencyDropOff"_s, &Fields::EfficiencyDropOff, 2},
    {u"EfficiencyFieldSize"_s, &Fields::EfficiencyFieldSize},
    {u"EfficiencyDecimal"_s, &Fields::EfficiencyDecimal},
    {u"ProdMonIsEfficiency"_s, &Fields::ProdMonIsEfficiency},
    {u"AnalogType"_s, &Fields::AnalogType},
    {u"AnalogTop"_s, &Fields::AnalogTop},
    {u"AnalogBottom"_s, &Fields::AnalogBottom},
    {u"HasUserDefinedDisplay"_s, &Fields::HasUserDefinedDisplay},
    {u"UserDefinedDispIndex"_s, &Fields::UserDefinedDispIndex},
    {u"UserDefinedDispSize"_s, &Fields::UserDefinedDispSize},
    {u"UserDefinedValue"_s, &Fields::UserDefinedValue},
    {u"IncludeUserDefinedInExport"_s, &Fields::IncludeUserDefinedInExport},
};

// parent + word + n with one allocation, e.g. "W400Display0" + "Msg" + 3.
inline QString ChildName(QStringView parent, const char* word, size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const QLatin1String wordText(word);
    QString name;
    name.reserve(parent.size() + wordText.size() + (end - digits));
    name.append(parent).append(wordText).append(QLatin1String(digits, end - digits));
    return name;
}

inline QString ColumnKey(int type, int column) {
    return u"Type"_s + QString::number(type + 1) + u"Col"_s + QString::number(column + 1);
}

inline QString AcqCountKey(int type) {
    return u"NumberOf"_s + AcqModelName(type) + u"Displays"_s;
}
inline QString DistCountKey(int type) {
    return u"NumberOf"_s + DistModelName(type) + u"Displays"_s;
}

} // namespace pollara::envkeys
