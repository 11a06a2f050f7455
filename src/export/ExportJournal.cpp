/*
 * Keeps exported workbooks in an SQLite database and writes them from there into workbook files. A
 * commit stores sheets and rows and raises the workbook's revision; a save reads the rows and the
 * revision in one transaction, writes the file, and MarkSaved then records the revision the file
 * holds. Comparing those two numbers tells which workbooks still have something to save, and both
 * replacing a path's workbook and pruning go by it before they delete. Cells and columns that
 * cannot be decoded are counted and passed over, so one damaged row does not stop a save. Open
 * must succeed before the other methods are used.
 */
#include "export/ExportJournal.h"

#include "export/JournalCodec.h"
#include "export/WorkbookFile.h"

#include <QDir>

namespace pollara {

namespace {

const QString kComponent = QStringLiteral("export-journal");

// The entries build on each other: the second alters a table the first creates, so their order
// matters. A new workbook starts with revision 0 and saved_revision -1, so it counts as unsaved
// even before its first commit. Deleting a workbook takes its sheets along through ON DELETE
// CASCADE, which SQLite applies only while foreign keys are switched on for the connection.
const std::vector<QString> kSchema = {
    QStringLiteral("CREATE TABLE export_workbook("
                   "  id INTEGER PRIMARY KEY,"
                   "  path TEXT NOT NULL UNIQUE,"
                   "  revision INTEGER NOT NULL DEFAULT 0,"
                   "  saved_revision INTEGER NOT NULL DEFAULT -1);"
                   "CREATE TABLE export_sheet("
                   "  workbook INTEGER NOT NULL REFERENCES export_workbook(id) ON DELETE CASCADE,"
                   "  position INTEGER NOT NULL,"
                   "  name TEXT NOT NULL,"
                   "  columns TEXT NOT NULL,"
                   "  next_row INTEGER NOT NULL,"
                   "  PRIMARY KEY(workbook, position));"
                   "CREATE TABLE export_row("
                   "  workbook INTEGER NOT NULL REFERENCES export_workbook(id) ON DELETE CASCADE,"
                   "  sheet INTEGER NOT NULL,"
                   "  row INTEGER NOT NULL,"
                   "  cells TEXT NOT NULL,"
                   "  PRIMARY KEY(workbook, sheet, row)) WITHOUT ROWID;"),
    // When the workbook was closed (ms since 1970 UTC); null while it is open.
    QStringLiteral("ALTER TABLE export_workbook ADD COLUMN closed_ms INTEGER;"),
};

// Rows deleted in one transaction of the pruning.
constexpr int64_t kPruneStep = 2000;
// The path a workbook takes while its rows are pruned: no open finds it any more.
const QString kPrunedPath = QStringLiteral("\x01pruned:");

} // namespace

bool TExportJournal::Open(const QString& databasePath, TDatabase::Durability durability) {
    if (!m_db.Open(databasePath, durability)) return false;
    if (m_db.Migrate(kComponent, kSchema)) return true;
    // Tables this program cannot bring forward (a newer program's) are not written to.
    m_db.Close();
    return false;
}

std::optional<int64_t> TExportJournal::FindWorkbook(const QString& path) {
    TStatement find(m_db, QStringLiteral("SELECT id FROM export_workbook WHERE path=?"));
    find.Bind(1, path);
    if (find.Next()) return find.Int(0);
    return std::nullopt;
}

// Replaces a fully saved workbook at this path with a new, empty one under a new record. The
// delete, the check and the insert share one transaction, so a failure in between does not cost
// the old workbook its rows.
std::optional<int64_t> TExportJournal::CreateWorkbook(const QString& path) {
    TTransaction transaction(m_db);
    if (!transaction.Started()) return std::nullopt;
    TStatement drop(m_db, QStringLiteral("DELETE FROM export_workbook WHERE path=? AND "
                                         "saved_revision>=revision"));
    if (!drop.Bind(1, path).Run()) return std::nullopt;
    // Whatever the delete left at this path is unsaved, for example revision 5 with saved_revision
    // 4. Going on would break the unique path anyway; checking first gives an error that says why.
    if (FindWorkbook(path)) {
        m_db.SetError(QStringLiteral("the workbook %1 has rows not saved yet")
                          .arg(QDir::toNativeSeparators(path)));
        return std::nullopt;
    }
    TStatement add(m_db, QStringLiteral("INSERT INTO export_workbook(path) VALUES(?)"));
    if (!add.Bind(1, path).Run()) return std::nullopt;
    const std::optional<int64_t> id = FindWorkbook(path);
    if (!id || !transaction.Commit()) return std::nullopt;
    return id;
}

std::vector<TJournalSheet> TExportJournal::Sheets(int64_t workbook) {
    std::vector<TJournalSheet> sheets;
    TStatement query(m_db, QStringLiteral("SELECT position, name, next_row FROM export_sheet "
                                          "WHERE workbook=? ORDER BY position"));
    query.Bind(1, workbook);
    while (query.Next())
        sheets.push_back({int(query.Int(0)), query.Text(1), int(query.Int(2))});
    return sheets;
}

// Stores one export whole or not at all: every early return leaves before Commit(), so neither a
// sheet without its rows nor a raised revision is kept.
bool TExportJournal::Commit(int64_t workbook, const TJournalBatch& batch) {
    TTransaction transaction(m_db);
    if (!transaction.Started()) return false;
    TStatement sheet(m_db, QStringLiteral("INSERT INTO export_sheet(workbook, position, name, "
                                          "columns, next_row) VALUES(?, ?, ?, ?, ?)"));
    // A row never replaces another: a clash fails the export instead of losing a row.
    TStatement row(m_db, QStringLiteral("INSERT INTO export_row(workbook, sheet, row, cells) "
                                        "VALUES(?, ?, ?, ?)"));
    TStatement next(m_db, QStringLiteral("UPDATE export_sheet SET next_row=? "
                                         "WHERE workbook=? AND position=?"));
    auto putRow = [&](int position, int number, const TSheetRow& cells) {
        return row.Bind(1, workbook)
            .Bind(2, int64_t(position))
            .Bind(3, int64_t(number))
            .Bind(4, EncodeRow(cells))
            .Run();
    };
    for (const TJournalBatch::NewSheet& added : batch.Sheets) {
        if (!sheet.Bind(1, workbook)
                 .Bind(2, int64_t(added.Position))
                 .Bind(3, added.Header.Name)
                 .Bind(4, EncodeColumns(added.Header.Columns))
                 .Bind(5, int64_t(added.NextRow))
                 .Run())
            return false;
        // The index in Header.Rows gives the sheet's row number, counted from 1. Null entries are
        // empty rows and are not stored: with entries 0 and 2 set, rows 1 and 3 are written.
        for (size_t r = 0; r < added.Header.Rows.size(); ++r)
            if (added.Header.Rows[r] && !putRow(added.Position, int(r) + 1, *added.Header.Rows[r]))
                return false;
    }
    // Each row also moves its sheet's next_row, so when a batch has several rows for one sheet the
    // last one's NextRow stays.
    for (const TJournalBatch::Row& added : batch.Rows)
        if (!putRow(added.Sheet, added.Number, added.Cells) || !next.Bind(1, int64_t(added.NextRow))
                                                                    .Bind(2, workbook)
                                                                    .Bind(3, int64_t(added.Sheet))
                                                                    .Run())
            return false;
    // One step per commit, however many rows it holds. This puts revision above any saved_revision
    // recorded so far, which marks the workbook as unsaved.
    TStatement revision(
        m_db, QStringLiteral("UPDATE export_workbook SET revision=revision+1 WHERE id=?"));
    if (!revision.Bind(1, workbook).Run()) return false;
    return transaction.Commit();
}

// Builds the whole workbook in memory. Damaged rows or columns do not make it return false; they
// are reported through unreadable, so a caller that needs a complete workbook has to look at both.
bool TExportJournal::Render(int64_t workbook, TWorkbookSnapshot& out, int64_t& revision,
                            int* unreadable) {
    int damaged = 0;
    // Hands the count over on every way out, the early returns included, so the caller's number is
    // set even when the read fails.
    struct CountDamaged {
        int& Count;
        int* Out;
        ~CountDamaged() {
            if (Out) *Out = Count;
        }
    } countDamaged{damaged, unreadable};
    // One read transaction: the rows and the revision belong together.
    if (!m_db.Exec(QStringLiteral("BEGIN"))) return false;
    // Declared before the statements, so it is destroyed after them, and the COMMIT comes once
    // they are gone.
    struct EndRead {
        TDatabase& Db;
        ~EndRead() { Db.Exec(QStringLiteral("COMMIT")); }
    } endRead{m_db};
    TStatement book(m_db, QStringLiteral("SELECT revision FROM export_workbook WHERE id=?"));
    if (!book.Bind(1, workbook).Next()) {
        m_db.SetError(QStringLiteral("the export journal holds no workbook %1").arg(workbook));
        return false;
    }
    revision = book.Int(0);
    out.Sheets.clear();
    // Runs parallel to out.Sheets: positions[i] is the journal position of out.Sheets[i].
    // Positions may have gaps, so they cannot serve as indexes themselves.
    std::vector<int> positions;
    TStatement sheets(m_db, QStringLiteral("SELECT position, name, columns FROM export_sheet "
                                           "WHERE workbook=? ORDER BY position"));
    sheets.Bind(1, workbook);
    while (sheets.Next()) {
        TSheetData data;
        data.Name = sheets.Text(1);
        const auto columns = DecodeColumns(sheets.Text(2));
        if (columns)
            data.Columns = *columns;
        else
            ++damaged;
        positions.push_back(int(sheets.Int(0)));
        out.Sheets.push_back(std::move(data));
    }
    TStatement rows(m_db, QStringLiteral("SELECT sheet, row, cells FROM export_row "
                                         "WHERE workbook=? ORDER BY sheet, row"));
    rows.Bind(1, workbook);
    // Both queries are ordered by sheet position, so this index only moves forward, as in a merge.
    // With sheets at 0 and 2, a row of sheet 1 moves it to index 1, finds position 2 there and is
    // skipped; the rows of sheet 2 then match at that same index.
    size_t at = 0;
    while (rows.Next()) {
        const int position = int(rows.Int(0));
        while (at < positions.size() && positions[at] < position)
            ++at;
        const int number = int(rows.Int(1));
        if (at == positions.size() || positions[at] != position || number < 1 ||
            number > kMaxSheetRows)
            continue; // a row of no sheet: nothing to show it in
        std::optional<TSheetRow> cells = DecodeRow(rows.Text(2));
        if (!cells) {
            ++damaged;
            continue;
        }
        auto& sheetRows = out.Sheets[at].Rows;
        // Row numbers may have gaps, which stay null pointers: if row 2 is followed by row 5, the
        // list grows to five entries and those at indexes 2 and 3 are null.
        if (int(sheetRows.size()) < number) sheetRows.resize(size_t(number));
        sheetRows[size_t(number - 1)] = std::make_shared<const TSheetRow>(std::move(*cells));
    }
    return !sheets.Failed() && !rows.Failed();
}

// Takes the revision that was read with the saved rows, not the current one: if commits raised it
// from 5 to 7 during the save, recording 5 leaves the workbook unsaved. The condition keeps the
// number from going back when an older save reports late.
bool TExportJournal::MarkSaved(int64_t workbook, int64_t revision) {
    TStatement mark(m_db, QStringLiteral("UPDATE export_workbook SET saved_revision=? "
                                         "WHERE id=? AND saved_revision<?"));
    return mark.Bind(1, revision).Bind(2, workbook).Bind(3, revision).Run();
}

// Without a time the workbook is open again: closed_ms becomes NULL, which no cutoff comparison in
// PruneSome matches.
bool TExportJournal::MarkClosed(int64_t workbook, std::optional<qint64> closedMs) {
    TStatement mark(m_db, QStringLiteral("UPDATE export_workbook SET closed_ms=? WHERE id=?"));
    if (closedMs)
        mark.Bind(1, int64_t(*closedMs));
    else
        mark.BindNull(1);
    return mark.Bind(2, workbook).Run();
}

// Does one small step of the pruning, so that other work can get at the database between steps. On
// success, deleted is 0 only when nothing is left to prune.
bool TExportJournal::PruneSome(qint64 closedBeforeMs, int64_t& deleted) {
    deleted = 0;
    // A workbook closed and saved before the cutoff first loses its path in a transaction
    // of its own: it cannot be continued while its rows go.
    {
        // The id keeps the new path unique: workbook 17 becomes the prefix followed by 17. Paths
        // that already begin with the marker character are left out, or they would be renamed
        // again on every call.
        TTransaction transaction(m_db);
        TStatement mark(m_db,
                        QStringLiteral("UPDATE export_workbook SET path=? || id WHERE id IN "
                                       "(SELECT id FROM export_workbook WHERE closed_ms<? AND "
                                       "saved_revision>=revision AND substr(path, 1, 1)<>? "
                                       "LIMIT 1)"));
        if (!transaction.Started() ||
            !mark.Bind(1, kPrunedPath)
                 .Bind(2, int64_t(closedBeforeMs))
                 .Bind(3, QString(u'\x01'))
                 .Run() ||
            !transaction.Commit())
            return false;
    }
    // Looks for the marker, not the cutoff, so a workbook whose pruning was interrupted earlier is
    // picked up again.
    TStatement pruned(m_db, QStringLiteral("SELECT id FROM export_workbook WHERE "
                                           "substr(path, 1, 1)=? LIMIT 1"));
    if (!pruned.Bind(1, QString(u'\x01')).Next()) return !pruned.Failed();
    const int64_t workbook = pruned.Int(0);
    pruned.Reset();
    TTransaction transaction(m_db);
    TStatement rows(m_db, QStringLiteral("DELETE FROM export_row WHERE workbook=? AND (sheet, row) "
                                         "IN (SELECT sheet, row FROM export_row WHERE workbook=? "
                                         "LIMIT ?)"));
    if (!transaction.Started() ||
        !rows.Bind(1, workbook).Bind(2, workbook).Bind(3, kPruneStep).Run())
        return false;
    deleted = m_db.Changes();
    // Reporting 1 here keeps Prune going to the next workbook. For 4500 rows the steps report
    // 2000, 2000, 500 and then 1 for the workbook itself.
    if (deleted == 0) {
        // Its rows are gone: the workbook and its sheets go too.
        TStatement book(m_db, QStringLiteral("DELETE FROM export_workbook WHERE id=?"));
        if (!book.Bind(1, workbook).Run()) return false;
        deleted = 1;
    }
    return transaction.Commit();
}

// Stops at the first failing step; the steps before it are already committed, and a later call
// carries on from there.
bool TExportJournal::Prune(qint64 closedBeforeMs) {
    for (;;) {
        int64_t deleted = 0;
        if (!PruneSome(closedBeforeMs, deleted)) return false;
        if (deleted == 0) return true;
    }
}

bool TExportJournal::HoldsUnsavedRows(const QString& path) {
    TStatement query(m_db, QStringLiteral("SELECT 1 FROM export_workbook "
                                          "WHERE path=? AND saved_revision<revision"));
    return query.Bind(1, path).Next();
}

std::vector<std::pair<int64_t, QString>> TExportJournal::Unsaved() {
    std::vector<std::pair<int64_t, QString>> unsaved;
    TStatement query(m_db, QStringLiteral("SELECT id, path FROM export_workbook "
                                          "WHERE saved_revision<revision ORDER BY id"));
    while (query.Next())
        unsaved.emplace_back(query.Int(0), query.Text(1));
    return unsaved;
}

namespace {

// The journal's workbook handed to the writer a row at a time, in row order (its key's order):
// a save's memory does not grow with the workbook.
class JournalSource : public TWorkbookSource {
  public:
    // Keeps a reference to the database, which must outlive it. SaveTo uses it inside its read
    // transaction, so its separate queries see the same state.
    JournalSource(TDatabase& db, int64_t workbook) : m_db(db), m_workbook(workbook) {}

    // Must run before the other methods, which index into the list it fills. Columns stay encoded
    // until Sheet() is asked for them.
    bool Load(QString& error) {
        TStatement sheets(m_db, QStringLiteral("SELECT position, name, columns FROM export_sheet "
                                               "WHERE workbook=? ORDER BY position"));
        sheets.Bind(1, m_workbook);
        while (sheets.Next())
            m_sheets.push_back({sheets.Int(0), sheets.Text(1), sheets.Text(2)});
        if (!sheets.Failed()) return true;
        error = m_db.LastError();
        return false;
    }
    int SheetCount() override { return int(m_sheets.size()); }
    // Columns that cannot be decoded cost the sheet its formats, not its rows: they are counted
    // and the sheet is still written.
    bool Sheet(int index, QString& name, std::map<int, TColumnFormat>& columns, QString&) override {
        const SheetRow& sheet = m_sheets[size_t(index)];
        name = sheet.Name;
        const auto decoded = DecodeColumns(sheet.Columns);
        if (decoded)
            columns = *decoded;
        else
            ++Unreadable;
        return true;
    }
    bool Rows(int index, const std::function<bool(int, const TSheetRow&)>& each,
              QString& error) override {
        TStatement rows(m_db, QStringLiteral("SELECT row, cells FROM export_row "
                                             "WHERE workbook=? AND sheet=? ORDER BY row"));
        rows.Bind(1, m_workbook).Bind(2, m_sheets[size_t(index)].Position);
        while (rows.Next()) {
            const int64_t number = rows.Int(0);
            if (number < 1 || number > kMaxSheetRows) continue; // no place in a sheet
            const std::optional<TSheetRow> cells = DecodeRow(rows.Text(1));
            if (!cells) {
                ++Unreadable;
                continue;
            }
            // The receiver asked to stop, so error is left as it is; it is set here only when the
            // query itself fails.
            if (!each(int(number), *cells)) return false;
        }
        if (!rows.Failed()) return true;
        error = m_db.LastError();
        return false;
    }

    // Counts undecodable rows and column sets together; rows with a number outside the sheet are
    // not included.
    int Unreadable = 0;

  private:
    struct SheetRow {
        int64_t Position;
        QString Name;
        QString Columns;
    };
    TDatabase& m_db;
    int64_t m_workbook;
    std::vector<SheetRow> m_sheets;
};

} // namespace

// Does not mark the workbook as saved: the caller does that with the returned revision, once it
// has looked at unreadable.
bool TExportJournal::SaveTo(int64_t workbook, const QString& path, int64_t& revision,
                            int& unreadable, QString& error) {
    // One read: the rows and the revision belong together.
    if (!m_db.Exec(QStringLiteral("BEGIN"))) {
        error = m_db.LastError();
        return false;
    }
    // Ends the read only after the file is written, because the rows are still being fetched while
    // the writer runs.
    struct EndRead {
        TDatabase& Db;
        ~EndRead() { Db.Exec(QStringLiteral("COMMIT")); }
    } endRead{m_db};
    TStatement book(m_db, QStringLiteral("SELECT revision FROM export_workbook WHERE id=?"));
    if (!book.Bind(1, workbook).Next()) {
        error = QStringLiteral("The export journal holds no workbook %1").arg(workbook);
        return false;
    }
    revision = book.Int(0);
    JournalSource source(m_db, workbook);
    if (!source.Load(error)) {
        error = QStringLiteral("The export journal could not be read: ") + error;
        return false;
    }
    const bool saved = SaveWorkbookFile(source, path, error);
    unreadable = source.Unreadable;
    return saved;
}

// Opens a journal of its own on the database, so it needs none from the caller.
bool SaveJournalWorkbook(const QString& databasePath, int64_t workbook, const QString& path,
                         QString& error) {
    TExportJournal journal;
    if (!journal.Open(databasePath)) {
        error = QStringLiteral("The export journal could not be read: ") + journal.LastError();
        return false;
    }
    int64_t revision = 0;
    int unreadable = 0;
    if (!journal.SaveTo(workbook, path, revision, unreadable, error)) return false;
    // Returning before MarkSaved keeps the workbook unsaved, and so neither CreateWorkbook nor the
    // pruning deletes the rows the file lacks.
    if (unreadable > 0) {
        // The rows that could be read are in the file; the others stay in the journal.
        error = QStringLiteral("%1 rows of the export journal could not be read; they are kept "
                               "in %2 and the file lacks them.")
                    .arg(unreadable)
                    .arg(QDir::toNativeSeparators(databasePath));
        return false;
    }
    // The file is written; a failure to note it only means the next start writes it again.
    journal.MarkSaved(workbook, revision);
    return true;
}

} // namespace pollara
