#pragma once
// The export journal: every exported row is committed here, in the program's database,
// before the export reports it; the workbook file is rendered from it. A workbook is known by
// its path; its sheets by their place in the workbook. Each thread opens its own journal.
#include "export/Workbook.h"
#include "storage/Database.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pollara {

struct TJournalSheet {
    int Position = 0; // zero-based place in the workbook
    QString Name;
    int NextRow = 0; // where the sheet's next data row goes
};

// What one export adds, committed as a whole.
struct TJournalBatch {
    struct NewSheet {
        int Position = 0;
        TSheetData Header; // name, header rows and column formats
        int NextRow = 0;
    };
    struct Row {
        int Sheet = 0; // position
        int Number = 0;
        TSheetRow Cells;
        int NextRow = 0; // the sheet's next row afterwards
    };
    std::vector<NewSheet> Sheets;
    std::vector<Row> Rows;
    bool Empty() const { return Sheets.empty() && Rows.empty(); }
};

class TExportJournal {
  public:
    // Opens (creating, migrating) the journal in the database file. Every commit waits until
    // it is on the disk (synchronous FULL): a reported row survives a power cut too.
    bool Open(const QString& databasePath,
              TDatabase::Durability durability = TDatabase::Durability::Full);
    bool IsOpen() const { return m_db.IsOpen(); }
    const QString& LastError() const { return m_db.LastError(); }
    // The last failure was another connection holding the database: try again later.
    bool LastFailureWasBusy() const { return m_db.LastFailureWasBusy(); }

    // The workbook kept for `path`, if any.
    std::optional<int64_t> FindWorkbook(const QString& path);
    // A new, empty workbook for `path`; the rows of an earlier one of that path go, unless
    // some were never saved (then nothing changes and it fails).
    std::optional<int64_t> CreateWorkbook(const QString& path);
    std::vector<TJournalSheet> Sheets(int64_t workbook);
    bool Commit(int64_t workbook, const TJournalBatch& batch);

    // The whole workbook, and the revision it shows (for MarkSaved). `unreadable` counts the
    // rows and column formats that could not be read back (left out of `out`).
    bool Render(int64_t workbook, TWorkbookSnapshot& out, int64_t& revision,
                int* unreadable = nullptr);
    // Saves the workbook at `path` straight from the journal, a row at a time; `revision` is
    // the one it shows, `unreadable` counts the rows and formats that could not be read back
    // (left out of the file).
    bool SaveTo(int64_t workbook, const QString& path, int64_t& revision, int& unreadable,
                QString& error);
    // The file holds the workbook as it was at `revision`.
    bool MarkSaved(int64_t workbook, int64_t revision);
    // The workbook was closed at `closedMs` (none: it is open again).
    bool MarkClosed(int64_t workbook, std::optional<qint64> closedMs);
    // Deletes the rows of workbooks closed before `closedBeforeMs` whose file holds them all,
    // a few thousand in each transaction, then the workbooks themselves. A workbook with rows
    // not saved is never pruned.
    bool Prune(qint64 closedBeforeMs);
    // One transaction of it; `deleted` is 0 when nothing is left to prune.
    bool PruneSome(qint64 closedBeforeMs, int64_t& deleted);
    // Whether the workbook kept for `path` has rows its file does not hold yet.
    bool HoldsUnsavedRows(const QString& path);
    // Workbooks with rows their file does not hold yet: (id, path).
    std::vector<std::pair<int64_t, QString>> Unsaved();

  private:
    TDatabase m_db;
};

// Renders the workbook from the journal in `databasePath` and saves it at `path`, then marks
// it saved. A workbook with rows that could not be read back is saved with the others but not
// marked saved: the save counts as failed and the rows stay in the journal. Opens a connection of
// its own: it runs on the saver's thread.
bool SaveJournalWorkbook(const QString& databasePath, int64_t workbook, const QString& path,
                         QString& error);

} // namespace pollara
