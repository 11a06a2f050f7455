#pragma once
// The poll history of some displays over a time span, as an export workbook: one sheet per
// display with a row per poll (time, status, detail and each value as the grid showed it).
// Saved with the export's own writer, so it opens wherever an export opens.
#include "history/HistoryStore.h"

namespace pollara {

// Reads the range from the history of `home` and saves it at `path` (replacing the file
// whole). False with the reason. Runs on a worker thread: it reads the disk.
bool ExportHistoryWorkbook(const QString& home, const THistoryRange& range, const QString& path,
                           QString& error);

} // namespace pollara
