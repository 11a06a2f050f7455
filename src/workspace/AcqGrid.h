#pragma once
// The acquisition grid's layout per display type (columns, headings, alignment, widths) and
// the text of every cell, computed from a copy of a display record.
#include "model/AcqDisplay.h"
#include "storage/Environment.h"

#include <QString>
#include <Qt>

#include <array>
#include <vector>

namespace pollara {

constexpr int kLampColumnWidth = 20;

enum class AcqColumnKind { Address, Name, Value, Status, Comment, Reset, Lamp };

// Which live figure a value column shows.
enum class AcqValue {
    None,
    Count,        // trimmed live value 2
    RateRps,      // counting display rate: value 3 + " (RPS)"
    RateWithUnit, // rate display rate: value 3 + " " + rate unit
    DownTime,     // rate display: "NA" or value 1 + " " + timer format
    Timer,        // value 1 + " " + timer format
    Clock,        // value 15 as it is
    Parallel,     // value 10
    AnalogValue,  // value 7
    AnalogMin,    // value 8
    AnalogMax,    // value 9
    RangeTop,     // AnalogTop
    RangeBottom,  // AnalogBottom
    InputType,    // analog range label
    ProdRate,     // value 3
    PaceCount,    // value 11
    AvgRate,      // "0" or value 12 + " (RPH)"
    Difference,   // value 14
    Efficiency,   // value 6 as a percentage
};

struct AcqColumn {
    AcqColumnKind Kind;
    AcqValue Value = AcqValue::None;
    QString Heading;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool Editable = false;
    bool HasButton = false;
};

// Column numbers are 1-based, as the user counts them.
struct AcqTypeLayout {
    std::vector<AcqColumn> Columns;
    int LedColumn = 0;
    int ResetColumn = 0;
    int ExportCommentColumn = 0;
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
};

// Layout of a display type; type 0's layout for anything outside 0..6.
const AcqTypeLayout& AcqGridLayout(int type);

// Width of 1-based column `column` of `type` from a width table (TWindowSettings keeps one
// entry per type and column 1..12 at 0..11): the lamp column always 20.
int AcqColumnWidth(const TAcqColumnWidths& widths, int type, int column);

// Text of 1-based column `column` of the grid of `type` for one display.
QString AcqCellText(const TTarsaSeriesDisplayFields& display, int type, int column);

} // namespace pollara
