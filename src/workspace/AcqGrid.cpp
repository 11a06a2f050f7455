/*
 * Describes the columns of the acquisition grid for each display type and produces the text of its
 * cells. The layouts are built once and then shared by all calls, and AcqCellText looks a column
 * up there and turns its kind, and for measured values its AcqValue, into text from the display's
 * fields. Column numbers given by callers start at 1, while the vectors and width tables start at
 * 0. Types and columns out of range give a fallback instead of an error.
 */
#include "workspace/AcqGrid.h"

#include "model/NumberText.h"
#include "model/ValueFormat.h"
#include "workspace/AcqDisplayList.h"

#include <cmath>

namespace pollara {

namespace {

const Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
const Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
const Qt::Alignment kCentre = Qt::AlignCenter;

AcqColumn Value(AcqValue value, const char* heading, Qt::Alignment alignment = kRight) {
    return {AcqColumnKind::Value, value, QString::fromLatin1(heading), alignment};
}

// The grid's own columns around the value columns of a type.
AcqTypeLayout MakeLayout(std::vector<AcqColumn> values) {
    AcqTypeLayout layout;
    layout.Columns.push_back(
        {AcqColumnKind::Address, AcqValue::None, QStringLiteral("Addr"), kLeft});
    layout.Columns.push_back({AcqColumnKind::Name, AcqValue::None, QStringLiteral("Name"), kLeft});
    for (AcqColumn& column : values)
        layout.Columns.push_back(column);
    // The last four columns are the same for every type, and the special column numbers below
    // count back from the end. A column added or moved here must be matched there.
    layout.Columns.push_back(
        {AcqColumnKind::Status, AcqValue::None, QStringLiteral("Comm. Status"), kLeft});
    layout.Columns.push_back({AcqColumnKind::Comment, AcqValue::None,
                              QStringLiteral("Export Comment"), kLeft, true, true});
    layout.Columns.push_back(
        {AcqColumnKind::Reset, AcqValue::None, QStringLiteral("Reset"), kCentre, true, true});
    layout.Columns.push_back({AcqColumnKind::Lamp, AcqValue::None, QString(), kCentre});
    // These are column numbers from 1, so the count is also the number of the last column. The
    // first type has eight columns: the lamp is 8, Reset 7 and the export comment 6.
    layout.LedColumn = layout.ColumnCount();
    layout.ResetColumn = layout.LedColumn - 1;
    layout.ExportCommentColumn = layout.LedColumn - 2;
    return layout;
}

std::array<AcqTypeLayout, kAcqTypeCount> BuildLayouts() {
    // The position in this list is the type number, so the order must stay in step with the
    // numbers stored as DisplayType.
    return {
        MakeLayout({Value(AcqValue::Count, "Count"), Value(AcqValue::RateRps, "Rate")}),
        MakeLayout({Value(AcqValue::Count, "Count"), Value(AcqValue::RateWithUnit, "Rate"),
                    Value(AcqValue::DownTime, "Down Time")}),
        MakeLayout({Value(AcqValue::Timer, "Timer")}),
        MakeLayout({Value(AcqValue::Clock, "Clock")}),
        MakeLayout({Value(AcqValue::Parallel, "Value")}),
        MakeLayout({Value(AcqValue::AnalogValue, "Value"), Value(AcqValue::AnalogMin, "Min Value"),
                    Value(AcqValue::AnalogMax, "Max Value"),
                    Value(AcqValue::RangeTop, "Range Top", kLeft),
                    Value(AcqValue::RangeBottom, "Range Bottom", kLeft),
                    Value(AcqValue::InputType, "Input Type")}),
        MakeLayout({Value(AcqValue::Count, "Count"), Value(AcqValue::ProdRate, "Rate"),
                    Value(AcqValue::PaceCount, "Pace Count"), Value(AcqValue::AvgRate, "Avg Rate"),
                    Value(AcqValue::Difference, "Difference"),
                    Value(AcqValue::Efficiency, "Efficiency")}),
    };
}

QString Live(const TTarsaSeriesDisplayFields& d, int index) {
    return d.LiveValues[index].trimmed();
}

// value + " " + suffix, or empty when the value is empty.
QString WithSuffix(const QString& value, const QString& suffix) {
    // Keeps a display that has not delivered a value from showing a unit on its own.
    return value.isEmpty() ? QString() : value + QLatin1Char(' ') + suffix;
}

QString EfficiencyText(const TTarsaSeriesDisplayFields& d) {
    const QString value = Live(d, 6);
    if (value.isEmpty()) return {};
    // In this mode the value already is the percentage and is shown without scaling.
    if (d.ProdMonIsEfficiency) return d.LiveValues[6] + QLatin1Char('%');
    double number = 0;
    // A value that is not a number is shown as it came rather than failing every refresh.
    if (!ParseNumber(value, number)) return value + QLatin1Char('%');
    // The value comes without its decimal point, which the two settings together place. With a
    // drop-off of 1 and 1 decimal, 8550 is divided by 100 and gives 85.5.
    const int digits = d.EfficiencyDropOff + d.EfficiencyDecimal;
    return FormatGeneralNumber(number / std::pow(10.0, digits)) + QLatin1Char('%');
}

QString ValueText(const TTarsaSeriesDisplayFields& d, AcqValue value) {
    // Each value has a fixed place in LiveValues whatever the type: 2 is the count and 3 the rate
    // for all types that show them, and 1 serves both the timer and the down time.
    switch (value) {
    case AcqValue::None:
        return {};
    case AcqValue::Count:
        return Live(d, 2);
    case AcqValue::RateRps:
        return WithSuffix(Live(d, 3), QStringLiteral("(RPS)"));
    case AcqValue::RateWithUnit:
        return WithSuffix(Live(d, 3), RateUnitText(d));
    case AcqValue::DownTime:
        // The down time is shown only from firmware 119 on and with the setting turned on. "NA"
        // tells this apart from a value that has not arrived, which leaves the cell empty.
        if (FirmwareNumber(d) <= 118 || !d.RateShowDownTime) return QStringLiteral("NA");
        return WithSuffix(Live(d, 1), TimerFormatText(d));
    case AcqValue::Timer:
        return WithSuffix(Live(d, 1), TimerFormatText(d));
    case AcqValue::Clock:
        // Unlike the values read through Live, the clock text keeps its surrounding spaces.
        return d.LiveValues[15];
    case AcqValue::Parallel:
        return Live(d, 10);
    case AcqValue::AnalogValue:
        return Live(d, 7);
    case AcqValue::AnalogMin:
        return Live(d, 8);
    case AcqValue::AnalogMax:
        return Live(d, 9);
    case AcqValue::RangeTop:
        // The range limits and the input type come from the display's settings, so they can be
        // shown before any value has arrived.
        return QString::number(d.AnalogTop);
    case AcqValue::RangeBottom:
        return QString::number(d.AnalogBottom);
    case AcqValue::InputType:
        return AnalogRangeText(d);
    case AcqValue::ProdRate:
        return Live(d, 3);
    case AcqValue::PaceCount:
        return Live(d, 11);
    case AcqValue::AvgRate:
        return d.AvgRateDisabled ? QStringLiteral("0") : Live(d, 12) + QStringLiteral(" (RPH)");
    case AcqValue::Difference:
        return Live(d, 14);
    case AcqValue::Efficiency:
        return EfficiencyText(d);
    }
    return {};
}

} // namespace

const AcqTypeLayout& AcqGridLayout(int type) {
    // Built at the first call and never changed afterwards, so the returned reference stays valid
    // and several threads may read it.
    static const std::array<AcqTypeLayout, kAcqTypeCount> layouts = BuildLayouts();
    // An unknown type gets the layout of type 0, so callers need no check of their own before
    // using the result.
    return layouts[(type >= 0 && type < kAcqTypeCount) ? type : 0];
}

int AcqColumnWidth(const TAcqColumnWidths& widths, int type, int column) {
    const AcqTypeLayout& layout = AcqGridLayout(type);
    // The type is tested again because AcqGridLayout accepts any number, while `widths` must not
    // be indexed with a wrong one. The lamp column has a fixed width, whatever the table holds for
    // its place.
    if (column == layout.LedColumn || type < 0 || type >= kAcqTypeCount || column < 1 ||
        column > kAcqColumnCount)
        return kLampColumnWidth;
    return widths[type][column - 1];
}

QString AcqCellText(const TTarsaSeriesDisplayFields& display, int type, int column) {
    const AcqTypeLayout& layout = AcqGridLayout(type);
    if (column < 1 || column > layout.ColumnCount()) return {};
    const AcqColumn& col = layout.Columns[column - 1];
    switch (col.Kind) {
    case AcqColumnKind::Address:
        // Padded in the same way as stored addresses, so a stored "5" appears as "05".
        return PadAddress(display.DisplayAddress.trimmed());
    case AcqColumnKind::Name:
        return display.DisplayName;
    case AcqColumnKind::Value:
        return ValueText(display, col.Value);
    case AcqColumnKind::Status:
        return display.CommStatus;
    case AcqColumnKind::Comment:
        return display.ExportComment;
    // These two columns carry no text of their own.
    case AcqColumnKind::Reset:
    case AcqColumnKind::Lamp:
        return {};
    }
    return {};
}

} // namespace pollara
