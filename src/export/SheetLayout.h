#pragma once
// The layout of an export worksheet: the header a display's sheet starts with, and the data
// row an export writes for it.
#include "export/Workbook.h"
#include "model/AcqDisplay.h"

#include <QDateTime>
#include <QString>

namespace pollara {

enum class TExportKind { Manual = 0, OnReset = 1, Automatic = 2 };

// "Manual", "On Reset", "Automatic": the "Export Type" column.
QString ExportKindText(TExportKind kind);

// The row of the column headings and the first row of data.
constexpr int kHeadingRow = 7;
constexpr int kFirstDataRow = 8;

// The column of the "Comment" heading and of each row's comment, by display type.
int CommentColumn(int displayType);

// Names the sheet after the display's address and writes its header: name, address, type and
// firmware in rows 1 and 2, the settings in rows 4 and 5, the column headings in row 7.
// Throws TWorkbookError (or a formatting failure) and stops part-way when a step fails.
void WriteSheetHeader(const TTarsaSeriesDisplayFields& display, TWorksheet& sheet);

// One data row: the date and the time of `when` as spreadsheet dates and times, the export
// kind, the values, the comment. A display that has not been read has blanks for its values
// and "Data Not Read " + its status detail as the comment. Throws when a value cannot be
// worked out.
TSheetRow DisplayRow(TExportKind kind, const TTarsaSeriesDisplayFields& display, bool read,
                     const QDateTime& when);

// The same row written at `row`; a failure (thrown) leaves the sheet as it was.
void WriteDisplayRow(TWorksheet& sheet, int row, TExportKind kind,
                     const TTarsaSeriesDisplayFields& display, bool read, const QDateTime& when);

// A date cell and a time cell, showing the system's short date and long time.
TCell DateCell(const QDate& date);
TCell TimeCell(const QTime& time);

} // namespace pollara
