/*
 * Lays out the worksheet of one display: WriteSheetHeader puts its identity, settings and column
 * headings at the top, and DisplayRow builds the cells of one export below them. Both go by the
 * display type, through separate switches for headings, values and the comment's column that have
 * to agree with each other. A stored or received value that cannot be formatted throws
 * TWorkbookError out of either one, and a header may then be partly written.
 */
#include "export/SheetLayout.h"

#include "model/DateTime.h"
#include "model/NumberText.h"
#include "model/ValueFormat.h"

#include <cmath>
#include <utility>
#include <vector>

namespace pollara {

namespace {

constexpr int kSettingsLabelRow = 4;
constexpr int kSettingsValueRow = 5;
constexpr double kHeadingFontSize = 8;
constexpr double kDateWidth = 8;
constexpr double kExportTypeWidth = 11;
constexpr double kValueWidth = 10;
constexpr double kCommentWidth = 40;

// The empty placeholder of a value that a display has not been read for.
const QString kBlank = QStringLiteral(" ");

// Day 0 of the spreadsheet's dates.
const QDate kSerialEpoch(1899, 12, 30);

// Turns a formatter's missing result into an exception carrying the formatter's own message, so
// callers can use the text without checking it.
QString Required(std::optional<QString> text, const QString& error) {
    if (!text) throw TWorkbookError(error);
    return *text;
}

QString TimerSetting(const TTarsaSeriesDisplayFields& display, const QString& stored) {
    QString error;
    const std::optional<TimerText> shown = FormatTimerValue(display, stored, &error);
    if (!shown) throw TWorkbookError(error);
    return PadTimerText(shown->Value);
}

QString ScaledText(const QString& stored, int digits) {
    QString error;
    const std::optional<QString> shown = FormatScaledValue(stored, digits, &error);
    return Required(shown, error);
}

// The export's own scale of presets and initial value: the efficiency digits on a production
// display that shows efficiency, else the first value field's digits.
int PresetDigits(const TTarsaSeriesDisplayFields& display) {
    // Both conditions matter: a production display without the efficiency flag scales by its first
    // value field like the other types. The two parts are added, so a drop-off of 1 and 2 decimals
    // give 3 digits.
    if (display.DisplayType == dtProduction && display.ProdMonIsEfficiency)
        return display.EfficiencyDropOff + display.EfficiencyDecimal;
    return display.DropOff0 + display.Decimal0;
}

// One label and value of the settings block; its index in the list decides its column. Timer is
// tested before Scaled, Factor counts only together with Scaled, and with no flag set the stored
// text is shown unchanged.
struct Setting {
    QString Label;
    QString Stored; // empty: the value cell stays empty
    bool Scaled = false;
    bool Factor = false; // scaled with the first value field's digits
    bool Timer = false;
};

// Picks the settings that the display type has, in column order. A type not listed gets none,
// which leaves the label and value rows empty.
std::vector<Setting> Settings(const TTarsaSeriesDisplayFields& d) {
    const QString p1 = QStringLiteral("Preset1"), p2 = QStringLiteral("Preset2"),
                  iv = QStringLiteral("Initial Value");
    auto scaled = [](const QString& label, const QString& stored, bool factor = false) {
        return Setting{label, stored, true, factor, false};
    };
    switch (d.DisplayType) {
    case dtTimer:
        return {{p1, d.Preset1, false, false, true},
                {p2, d.Preset2, false, false, true},
                {iv, d.InitialValue, false, false, true}};
    case dtClock:
        return {{QStringLiteral("Clock Offset"), d.ClockOffset}};
    case dtCounting:
    case dtRate:
        return {scaled(p1, d.Preset1), scaled(p2, d.Preset2), scaled(iv, d.InitialValue),
                scaled(QStringLiteral("Factor1"), d.Input1Factor, true),
                scaled(QStringLiteral("Factor2"), d.Input2Factor, true)};
    case dtParallel:
        return {scaled(p1, d.Preset1), scaled(p2, d.Preset2), scaled(iv, d.InitialValue)};
    // The presets are scaled, but top, bottom and input type carry no flag and are written as they
    // stand here.
    case dtAnalog:
        return {scaled(p1, d.Preset1),
                scaled(p2, d.Preset2),
                scaled(iv, d.InitialValue),
                {QStringLiteral("Analog Top"), QString::number(d.AnalogTop)},
                {QStringLiteral("Analog Bottom"), QString::number(d.AnalogBottom)},
                {QStringLiteral("Input Type"), AnalogRangeText(d)}};
    case dtProduction:
        return {scaled(p1, d.Preset1),
                scaled(p2, d.Preset2),
                scaled(iv, d.InitialValue),
                scaled(QStringLiteral("Factor1"), d.Input1Factor, true),
                scaled(QStringLiteral("Factor2"), d.Input2Factor, true),
                {QStringLiteral("Pace"), PacingTimeText(d)}};
    default:
        return {};
    }
}

// The headings after "Date", "Time" and "Export Type", each 10 characters wide.
QStringList ValueHeadings(const TTarsaSeriesDisplayFields& d) {
    // The number and order of these must match ReadValues, and the count must fit before
    // CommentColumn: three headings for a rate display fill columns 4 to 6 and the comment takes
    // 7.
    switch (d.DisplayType) {
    case dtCounting:
        return {QStringLiteral("Count"), QStringLiteral("Rate (RPS)")};
    case dtRate:
        return {QStringLiteral("Count"), QStringLiteral("Rate ") + RateUnitText(d),
                d.RateShowDownTime ? QStringLiteral("Down Time ") + TimerFormatText(d)
                                   : QStringLiteral("Down Time")};
    case dtTimer:
        return {QStringLiteral("Timer ") + TimerFormatText(d)};
    case dtClock:
        return {QStringLiteral("Clock")};
    case dtParallel:
        return {QStringLiteral("Value")};
    case dtAnalog:
        return {QStringLiteral("Value"), QStringLiteral("Minimum"), QStringLiteral("Maximum")};
    case dtProduction:
        return {QStringLiteral("Count"),      QStringLiteral("Rate"),
                QStringLiteral("Pace Count"), QStringLiteral("Avg. Rate"),
                QStringLiteral("Difference"), QStringLiteral("Efficiency")};
    default:
        return {};
    }
}

// Both the header and the row ask this, so the extra column after the comment has a heading
// exactly when it has a cell.
bool WithUserValue(const TTarsaSeriesDisplayFields& d) {
    return d.HasUserDefinedDisplay && d.IncludeUserDefinedInExport;
}

void Heading(TWorksheet& sheet, int column, const QString& text, double width) {
    sheet.SetCell(kHeadingRow, column, text);
    sheet.SetColumnWidth(column, width);
    sheet.SetColumnFontSize(column, kHeadingFontSize);
}

// The efficiency as the display means it: received as is when the process variable is the
// efficiency, else scaled down by the efficiency digits.
QString Efficiency(const TTarsaSeriesDisplayFields& d) {
    const QString& received = d.LiveValues[6];
    // An empty efficiency is passed on as empty; without this test it would go on to the number
    // parsing below.
    if (received.isEmpty() || d.ProdMonIsEfficiency) return received;
    double value = 0;
    if (!ParseNumber(received, value)) throw TWorkbookError(NotANumberMessage(received));
    // With a drop-off of 1 and 1 decimal the divisor is 10 to the power 2, so a received 8550
    // becomes 85.5.
    return FormatGeneralNumber(value / std::pow(10.0, d.EfficiencyDropOff + d.EfficiencyDecimal));
}

// The value columns from column 4 on, for a display that has been read.
QStringList ReadValues(const TTarsaSeriesDisplayFields& d) {
    const auto& live = d.LiveValues;
    switch (d.DisplayType) {
    case dtCounting:
        return {live[2], live[3]};
    case dtRate: {
        QString downTime;
        // The cell stays empty for a firmware number of 118 or less; above that it holds the down
        // time, or "NA" when the display does not show it.
        if (FirmwareNumber(d) > 118) downTime = d.RateShowDownTime ? live[1] : QStringLiteral("NA");
        return {live[2], live[3], downTime};
    }
    case dtTimer:
        return {live[1]};
    case dtClock:
        return {live[15]};
    case dtParallel:
        return {live[10]};
    case dtAnalog:
        return {live[7], live[8], live[9]};
    case dtProduction:
        // A disabled average rate still takes its place as an empty text, so that the difference
        // and the efficiency stay under their headings.
        return {live[2],  live[3],      live[11], d.AvgRateDisabled ? QString() : live[12],
                live[14], Efficiency(d)};
    default:
        return {};
    }
}

// The same columns for a display that has not been read: every value a single blank; the
// columns the display never has stay as they are for a read display.
QStringList UnreadValues(const TTarsaSeriesDisplayFields& d) {
    // Works on a copy and goes through ReadValues, so the number and order of columns cannot
    // differ from a read display's. Texts that do not come from the live values, such as "NA" or
    // the empty average rate, remain.
    TTarsaSeriesDisplayFields blank = d;
    for (QString& value : blank.LiveValues)
        value = kBlank;
    blank.ProdMonIsEfficiency = true; // the blank efficiency is not a number to scale
    return ReadValues(blank);
}

} // namespace

QString ExportKindText(TExportKind kind) {
    switch (kind) {
    case TExportKind::OnReset:
        return QStringLiteral("On Reset");
    case TExportKind::Automatic:
        return QStringLiteral("Automatic");
    case TExportKind::Manual:
        // Leaves the switch for the return at the end, which also serves a value outside the
        // listed kinds.
        break;
    }
    return QStringLiteral("Manual");
}

// Gives the 1-based column just after the values: three fixed columns, then the type's value
// columns. Six values on a production display fill 4 to 9, so the comment is in 10. Adding a value
// to a type means changing this, ValueHeadings and ReadValues together.
int CommentColumn(int displayType) {
    switch (displayType) {
    case dtCounting:
        return 6;
    case dtRate:
        return 7;
    case dtTimer:
    case dtClock:
    case dtParallel:
        return 5;
    case dtAnalog:
        return 7;
    case dtProduction:
        return 10;
    default:
        return 4;
    }
}

void WriteSheetHeader(const TTarsaSeriesDisplayFields& d, TWorksheet& sheet) {
    sheet.SetName(d.DisplayAddress);
    sheet.SetCell(1, 1, QStringLiteral("Display Name: ") + d.DisplayName);
    sheet.SetCell(1, 4, QStringLiteral("Display Address: ") + d.DisplayAddress);
    sheet.SetCell(2, 1, QStringLiteral("Display Type: ") + DisplayTypeText(d));
    sheet.SetCell(2, 4, QStringLiteral("Firmware Version: ") + FirmwareText(d));

    const std::vector<Setting> settings = Settings(d);
    for (size_t i = 0; i < settings.size(); ++i) {
        const Setting& setting = settings[i];
        const int column = int(i) + 1;
        sheet.SetCell(kSettingsLabelRow, column, setting.Label);
        sheet.SetCellBold(kSettingsLabelRow, column);
        // The label stays even without a value, and the empty text never reaches the formatters,
        // whose failure would throw.
        if (setting.Stored.isEmpty()) continue;
        QString shown = setting.Stored;
        // Factors always use the first value field's digits, while presets and the initial value
        // use PresetDigits; the two differ only on a production display that shows efficiency.
        if (setting.Timer)
            shown = TimerSetting(d, setting.Stored);
        else if (setting.Scaled)
            shown = ScaledText(setting.Stored,
                               setting.Factor ? d.DropOff0 + d.Decimal0 : PresetDigits(d));
        sheet.SetCell(kSettingsValueRow, column, shown);
    }

    Heading(sheet, 1, QStringLiteral("Date"), kDateWidth);
    Heading(sheet, 2, QStringLiteral("Time"), kDateWidth);
    Heading(sheet, 3, QStringLiteral("Export Type"), kExportTypeWidth);
    const QStringList values = ValueHeadings(d);
    for (qsizetype i = 0; i < values.size(); ++i)
        Heading(sheet, 4 + int(i), values[i], kValueWidth);
    const int comment = CommentColumn(d.DisplayType);
    Heading(sheet, comment, QStringLiteral("Comment"), kCommentWidth);
    // The user-defined column comes after the comment, so having it or not moves no other column.
    if (WithUserValue(d)) Heading(sheet, comment + 1, QStringLiteral("User Defined"), kValueWidth);
    sheet.SetRowBold(kHeadingRow);
}

TCell DateCell(const QDate& date) {
    // The serial number counts days from the epoch: 1 January 1900 is 2, and 1 January 2000 is
    // 36526.
    return {SystemShortDateText(date), false, TCellKind::Date, double(kSerialEpoch.daysTo(date))};
}

TCell TimeCell(const QTime& time) {
    // A time is kept as a fraction of the day, so 18:00 gives 0.75.
    return {SystemLongTimeText(time), false, TCellKind::Time,
            time.msecsSinceStartOfDay() / kMillisecondsPerDay};
}

// Builds the row without touching a sheet. The cells are indexed from 0, one less than their
// column: on a rate display the values go to cells 3 to 5 and the comment to cell 6.
TSheetRow DisplayRow(TExportKind kind, const TTarsaSeriesDisplayFields& d, bool read,
                     const QDateTime& when) {
    const QStringList values = read ? ReadValues(d) : UnreadValues(d);
    // An unread display's comment begins with the reason from its status, followed by the
    // display's own comment; a read one has just a leading blank before it.
    const QString comment = read ? QStringLiteral(" ") + d.ExportComment
                                 : QStringLiteral("Data Not Read ") + d.StatusDetail +
                                       QStringLiteral(" ") + d.ExportComment;
    const int commentColumn = CommentColumn(d.DisplayType);
    TSheetRow row;
    // Sized once for the fixed, value, comment and optional user cells. The writes below are not
    // range-checked, so a type with more values than fit before its comment column would overwrite
    // the comment's cell or run past the end.
    row.Cells.resize(size_t(commentColumn + (WithUserValue(d) ? 1 : 0)));
    row.Cells[0] = DateCell(when.date());
    row.Cells[1] = TimeCell(when.time());
    row.Cells[2].Text = ExportKindText(kind);
    for (qsizetype i = 0; i < values.size(); ++i)
        row.Cells[size_t(3 + i)].Text = values[i];
    row.Cells[size_t(commentColumn - 1)].Text = comment;
    if (WithUserValue(d))
        row.Cells[size_t(commentColumn)].Text = read ? d.UserDefinedValue : kBlank;
    return row;
}

// Keeps no count of rows: the caller chooses the row and advances it between exports.
void WriteDisplayRow(TWorksheet& sheet, int row, TExportKind kind,
                     const TTarsaSeriesDisplayFields& d, bool read, const QDateTime& when) {
    sheet.PutRow(row, DisplayRow(kind, d, read, when));
}

} // namespace pollara
