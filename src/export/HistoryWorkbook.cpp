/*
 * Gathers stored polls into a workbook held in memory and saves it in one step at the end. The
 * store hands each poll to a callback, which asks SheetFor for the sheet of the poll's address and
 * fills that sheet's next free row. The map shared by the two keeps a pointer into the workbook
 * for each address. A failed read or an overfull sheet returns before the save, so nothing is
 * written at the path.
 */
#include "export/HistoryWorkbook.h"

#include "export/Workbook.h"
#include "export/WorkbookFile.h"

#include <map>

namespace pollara {

namespace {

// The sheet of one address: its name, and the next free row.
struct TDisplaySheet {
    TWorksheet* Sheet = nullptr;
    int NextRow = 2;
};

TDisplaySheet& SheetFor(TWorkbook& book, std::map<QString, TDisplaySheet>& sheets,
                        const THistoryPoll& poll) {
    TDisplaySheet& entry = sheets[poll.Display.Address];
    if (entry.Sheet) return entry;
    // The lookup above has already inserted the entry, so a size of 1 means the first address: it
    // takes the workbook's existing sheet 0, and later addresses add theirs at the end.
    entry.Sheet = sheets.size() == 1 ? &book.Sheet(0) : &book.AddSheetAfter(book.SheetCount() - 1);
    QString name = (poll.Display.Address + u' ' + poll.Display.Name).left(kMaxSheetNameLength);
    // A refused name falls back to the address alone; if that is refused too, the sheet keeps the
    // name it has.
    if (!book.SheetNameProblem(entry.Sheet, name).isEmpty())
        name = poll.Display.Address.left(kMaxSheetNameLength);
    if (book.SheetNameProblem(entry.Sheet, name).isEmpty()) entry.Sheet->SetName(name);
    const QStringList head = QStringList{"Time", "Status", "Detail"};
    int column = 1;
    for (const QString& text : head)
        entry.Sheet->SetCell(1, column++, text);
    for (const auto& [valueName, text] : poll.Display.Values)
        entry.Sheet->SetCell(1, column++, valueName);
    entry.Sheet->SetRowBold(1);
    entry.Sheet->SetColumnWidth(1, 24);
    return entry;
}

} // namespace

bool ExportHistoryWorkbook(const QString& home, const THistoryRange& range, const QString& path,
                           QString& error) {
    THistoryStore store;
    if (!store.Open(home)) {
        error = store.LastError();
        return false;
    }
    TWorkbook book;
    std::map<QString, TDisplaySheet> sheets;
    bool full = false;
    const bool read = store.Read(range, [&](const THistoryPoll& poll) {
        TDisplaySheet& sheet = SheetFor(book, sheets, poll);
        // Row 1 holds the headings, so a sheet takes kMaxSheetRows - 1 polls. The assignment makes
        // this return false, where a stored poll returns true.
        if (sheet.NextRow > kMaxSheetRows) return !(full = true);
        const int row = sheet.NextRow++;
        sheet.Sheet->SetCell(row, 1, HistoryTimeText(poll.TimeMs));
        sheet.Sheet->SetCell(row, 2, poll.Display.Status);
        sheet.Sheet->SetCell(row, 3, poll.Display.Detail);
        int column = 4;
        for (const auto& [valueName, text] : poll.Display.Values)
            sheet.Sheet->SetCell(row, column++, text);
        return true;
    });
    if (!read) {
        error = store.LastError();
        return false;
    }
    if (full) {
        error = QStringLiteral("The range holds more polls than a worksheet has rows (%1); "
                               "choose a shorter range.")
                    .arg(kMaxSheetRows - 1);
        return false;
    }
    return SaveWorkbookFile(book.Snapshot(), path, error);
}

} // namespace pollara
