#pragma once
// The layout of an export worksheet: the header a display's sheet starts with, and the data
// row an export writes for it.
#include "export/Workbook.h"
#include "model/AcqDisplay.h"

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

// Writes one data row at `row`. A display that has not been read writes blanks for its
// values and "Data Not Read " + its status detail as the comment. Every value is worked out
// before the first cell is written, so a failure (thrown) leaves the sheet as it was.
void WriteDisplayRow(TWorksheet& sheet, int row, TExportKind kind,
                     const TTarsaSeriesDisplayFields& display, bool read, const QString& dateText,
                     const QString& timeText);

} // namespace pollara
