/*
 * Keeps a worksheet as a list of shared rows that are replaced, not edited. Cell and row writes
 * check the position first, throw TWorkbookError when it lies outside the sheet, then get a fresh
 * copy of the row from WritableRow; reads answer such positions with empty or false values
 * instead. Renaming goes through the owning workbook, because a name must be unique among its
 * sheets. Nothing here locks, so writes and Snapshot() must not overlap across threads.
 */
#include "export/Workbook.h"

#include <algorithm>

namespace pollara {

void TWorksheet::CheckCell(int row, int column) {
    if (row < 1 || row > kMaxSheetRows || column < 1 || column > kMaxSheetColumns)
        throw TWorkbookError(QStringLiteral("The cell at row %1, column %2 lies outside the sheet.")
                                 .arg(row)
                                 .arg(column));
}

void TWorksheet::SetName(const QString& name) {
    // Passing `this` lets a sheet keep its own name or change only its case. A refused name throws
    // before m_data is touched.
    const QString problem = m_book.SheetNameProblem(this, name);
    if (!problem.isEmpty()) throw TWorkbookError(problem);
    m_data.Name = name;
}

const TSheetRow* TWorksheet::FindRow(int row) const {
    if (row < 1 || row > int(m_data.Rows.size())) return nullptr;
    return m_data.Rows[size_t(row - 1)].get();
}

// Callers run CheckCell first, since row - 1 becomes an index unchecked. Growing leaves null
// slots: writing row 8 of a two-row sheet makes rows 3 to 7 null. Use the returned reference at
// once and don't keep it, because a snapshot taken later shares that row.
TSheetRow& TWorksheet::WritableRow(int row) {
    if (row > int(m_data.Rows.size())) m_data.Rows.resize(size_t(row));
    std::shared_ptr<const TSheetRow>& slot = m_data.Rows[size_t(row - 1)];
    // A snapshot may hold the old row: the change goes to a copy.
    auto copy = slot ? std::make_shared<TSheetRow>(*slot) : std::make_shared<TSheetRow>();
    // Taken before the move empties `copy`; the slot itself gives only const access.
    TSheetRow& writable = *copy;
    slot = std::move(copy);
    return writable;
}

void TWorksheet::SetCell(int row, int column, const QString& text) {
    CheckCell(row, column);
    // Clearing text that is not there returns before WritableRow, which would copy the row or
    // lengthen the sheet and so raise UsedRows().
    if (text.isEmpty()) {
        const TSheetRow* existing = FindRow(row);
        if (!existing || int(existing->Cells.size()) < column ||
            existing->Cells[size_t(column - 1)].Text.isEmpty())
            return;
    }
    TSheetRow& target = WritableRow(row);
    if (int(target.Cells.size()) < column) target.Cells.resize(size_t(column));
    target.Cells[size_t(column - 1)].Text = text;
}

void TWorksheet::PutRow(int row, TSheetRow data) {
    // A row without cells is checked as column 1, because column 0 would be refused.
    CheckCell(row, std::max<int>(1, int(data.Cells.size())));
    WritableRow(row) = std::move(data);
}

QString TWorksheet::Cell(int row, int column) const {
    return CellText(m_data, row, column);
}

QString CellText(const TSheetData& sheet, int row, int column) {
    if (row < 1 || row > int(sheet.Rows.size()) || !sheet.Rows[size_t(row - 1)]) return {};
    const TSheetRow& found = *sheet.Rows[size_t(row - 1)];
    if (column < 1 || column > int(found.Cells.size())) return {};
    return found.Cells[size_t(column - 1)].Text;
}

void TWorksheet::SetCellBold(int row, int column) {
    CheckCell(row, column);
    TSheetRow& target = WritableRow(row);
    if (int(target.Cells.size()) < column) target.Cells.resize(size_t(column));
    target.Cells[size_t(column - 1)].Bold = true;
}

bool TWorksheet::CellBold(int row, int column) const {
    const TSheetRow* found = FindRow(row);
    if (!found) return false;
    // A bold row answers true even for a column that has no cell.
    if (found->Bold) return true;
    return column >= 1 && column <= int(found->Cells.size()) &&
           found->Cells[size_t(column - 1)].Bold;
}

void TWorksheet::SetRowBold(int row) {
    CheckCell(row, 1);
    WritableRow(row).Bold = true;
}

bool TWorksheet::RowBold(int row) const {
    const TSheetRow* found = FindRow(row);
    return found && found->Bold;
}

void TWorksheet::SetColumnWidth(int column, double width) {
    CheckCell(1, column);
    // Indexing creates a missing entry, whose FontSize of 0 keeps the default size.
    m_data.Columns[column].Width = width;
}

void TWorksheet::SetColumnFontSize(int column, double size) {
    CheckCell(1, column);
    m_data.Columns[column].FontSize = size;
}

TColumnFormat TWorksheet::Column(int column) const {
    const auto found = m_data.Columns.find(column);
    return found == m_data.Columns.end() ? TColumnFormat{} : found->second;
}

TWorkbook::TWorkbook() {
    m_sheets.push_back(
        std::unique_ptr<TWorksheet>(new TWorksheet(*this, QStringLiteral("Sheet1"))));
    m_sheetsAdded = 1;
}

TWorksheet* TWorkbook::FindSheet(const QString& name) {
    for (const auto& sheet : m_sheets)
        if (sheet->Name().compare(name, Qt::CaseInsensitive) == 0) return sheet.get();
    return nullptr;
}

TWorksheet& TWorkbook::AddSheetAfter(int index) {
    if (index < 0 || index >= SheetCount())
        throw TWorkbookError(QStringLiteral("The workbook has no sheet %1.").arg(index + 1));
    QString name;
    // The counter only grows and taken names are skipped: a new workbook first tries "Sheet2", and
    // goes on to "Sheet3" if its sheet was renamed "sheet2".
    do
        name = QStringLiteral("Sheet") + QString::number(++m_sheetsAdded);
    while (FindSheet(name));
    auto sheet = std::unique_ptr<TWorksheet>(new TWorksheet(*this, name));
    // Stays valid after this insert and later ones, because the vector moves pointers, not the
    // sheets.
    TWorksheet& added = *sheet;
    m_sheets.insert(m_sheets.begin() + index + 1, std::move(sheet));
    return added;
}

TWorkbookSnapshot TWorkbook::Snapshot() const {
    TWorkbookSnapshot snapshot;
    snapshot.Sheets.reserve(m_sheets.size());
    for (const auto& sheet : m_sheets)
        snapshot.Sheets.push_back(sheet->Data());
    return snapshot;
}

QString TWorkbook::SheetNameProblem(const TWorksheet* sheet, const QString& name) const {
    if (name.isEmpty() || name.size() > kMaxSheetNameLength)
        return QStringLiteral("A sheet name must have 1 to %1 characters: \"%2\".")
            .arg(kMaxSheetNameLength)
            .arg(name);
    static const QString refused = QStringLiteral("[]:*?/\\");
    const bool badCharacter = std::any_of(
        name.begin(), name.end(), [](QChar c) { return refused.contains(c) || c.unicode() < 32; });
    if (badCharacter || name.startsWith(u'\'') || name.endsWith(u'\''))
        return QStringLiteral("The sheet name \"%1\" holds a character sheet names cannot have.")
            .arg(name);
    for (const auto& other : m_sheets)
        if (other.get() != sheet && other->Name().compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("The sheet name \"%1\" is already taken.").arg(name);
    return {};
}

// "-", ".5" and "5." fail the final check: a digit must stand before the point and, when there is
// a point, after it.
bool IsPlainDecimalNumber(const QString& text) {
    qsizetype at = 0;
    if (text.startsWith(u'-')) at = 1;
    int digits = 0;
    int significant = 0;
    bool point = false;
    bool digitBeforePoint = false;
    bool digitAfterPoint = false;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == u'.') {
            if (point) return false;
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            ++digits;
            (point ? digitAfterPoint : digitBeforePoint) = true;
            // Leading zeros don't count but later ones do: "007" has 1 significant digit, "0.0120"
            // has 3, and "1000000000000000" has 16 and stays text.
            if (significant > 0 || c != u'0') ++significant;
        } else {
            return false;
        }
    }
    // A double keeps 15 significant digits: longer numbers stay text so nothing is lost.
    return digitBeforePoint && (!point || digitAfterPoint) && significant <= 15 && digits > 0;
}

} // namespace pollara
