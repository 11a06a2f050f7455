#pragma once
// How the export journal keeps a worksheet row and a sheet's column formats as text: compact,
// and read back without loss. A row is an optional "*" (the whole row bold), then per cell a
// kind letter ("s" text, "d" date, "t" time; upper case when the cell is bold), the length of
// its text, ":" and the text (for a date or a time, its serial number). Column formats are
// "column:width:size;" for each formatted column.
#include "export/Workbook.h"

#include <QString>

#include <map>
#include <optional>

namespace pollara {

QString EncodeRow(const TSheetRow& row);
// None when the text is not a row this encoding wrote.
std::optional<TSheetRow> DecodeRow(QStringView text);

QString EncodeColumns(const std::map<int, TColumnFormat>& columns);
std::optional<std::map<int, TColumnFormat>> DecodeColumns(QStringView text);

} // namespace pollara
