#pragma once
// The export workbook in memory: named worksheets of text cells, bold cells and rows, column
// widths and font sizes. It is saved as a whole (WorkbookFile.h); saving works on a
// snapshot, which shares every unchanged row with the workbook, so that it is cheap to take
// on the user interface thread and safe to write on another thread while exports go on.
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pollara {

// A failure of a workbook operation, with the text shown to the user.
class TWorkbookError : public std::runtime_error {
  public:
    explicit TWorkbookError(const QString& message)
        : std::runtime_error(message.toLocal8Bit().toStdString()) {}
};

// The largest sheet the common spreadsheet programs open.
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;
constexpr int kMaxSheetNameLength = 31;
// The default font size of a workbook's cells.
constexpr double kDefaultFontSize = 11;

// How a cell is stored: a text (a plain decimal number goes in as a number), or a date or a
// time of day kept as a spreadsheet serial number and shown through a date or time format.
enum class TCellKind { Text, Date, Time };

struct TCell {
    QString Text; // what the cell shows; for a date or time the text of the serial's format
    bool Bold = false;
    TCellKind Kind = TCellKind::Text;
    double Serial = 0; // days since 1899-12-30 (a date) or the fraction of a day (a time)
};

struct TSheetRow {
    std::vector<TCell> Cells; // index: column - 1
    bool Bold = false;        // the whole row is bold
};

struct TColumnFormat {
    double Width = 0;    // characters; 0 keeps the default width
    double FontSize = 0; // 0 keeps the default size
};

// Everything a sheet holds. Rows are shared, never changed in place: a write replaces the
// row it touches, so a copy of this struct is a snapshot that later writes do not reach.
struct TSheetData {
    QString Name;
    std::vector<std::shared_ptr<const TSheetRow>> Rows; // index: row - 1; null: empty row
    std::map<int, TColumnFormat> Columns;               // by column, one-based
};

// The text of a cell of a sheet's data (one-based); empty when there is none.
QString CellText(const TSheetData& sheet, int row, int column);

struct TWorkbookSnapshot {
    std::vector<TSheetData> Sheets;
};

class TWorkbook;

class TWorksheet {
  public:
    const QString& Name() const { return m_data.Name; }
    // Renames the sheet; fails on a name the spreadsheet programs refuse or one that another
    // sheet of the workbook has (compared without regard to case).
    void SetName(const QString& name);

    // Rows and columns are one-based. An empty text clears the cell's text.
    void SetCell(int row, int column, const QString& text);
    // Replaces the whole row (a data row built elsewhere).
    void PutRow(int row, TSheetRow data);
    QString Cell(int row, int column) const;
    void SetCellBold(int row, int column);
    bool CellBold(int row, int column) const;
    void SetRowBold(int row);
    bool RowBold(int row) const;
    void SetColumnWidth(int column, double width);
    void SetColumnFontSize(int column, double size);
    TColumnFormat Column(int column) const;
    // The last row that holds anything; 0 for an empty sheet.
    int UsedRows() const { return int(m_data.Rows.size()); }

    const TSheetData& Data() const { return m_data; }

  private:
    friend class TWorkbook;
    TWorksheet(TWorkbook& book, const QString& name) : m_book(book) { m_data.Name = name; }
    // A fresh copy of the row to change, placed in the sheet.
    TSheetRow& WritableRow(int row);
    const TSheetRow* FindRow(int row) const;
    static void CheckCell(int row, int column);

    TWorkbook& m_book;
    TSheetData m_data;
};

class TWorkbook {
  public:
    // A new workbook has one empty sheet, "Sheet1".
    TWorkbook();
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;

    int SheetCount() const { return int(m_sheets.size()); }
    // Zero-based.
    TWorksheet& Sheet(int index) { return *m_sheets.at(size_t(index)); }
    // The sheet of that name (without regard to case), or none.
    TWorksheet* FindSheet(const QString& name);
    // A new empty sheet after the sheet at `index` (zero-based), named "Sheet" + a number no
    // sheet has yet.
    TWorksheet& AddSheetAfter(int index);

    // A copy of the whole workbook that shares its rows; cheap, and unchanged by later writes.
    TWorkbookSnapshot Snapshot() const;

    // Why a name cannot name `sheet`; empty when it can.
    QString SheetNameProblem(const TWorksheet* sheet, const QString& name) const;

  private:
    std::vector<std::unique_ptr<TWorksheet>> m_sheets;
    int m_sheetsAdded = 0;
};

// A text that is a plain decimal number ("12", "-3", "95.5", "007"): stored as a number so
// that users can chart it. Anything else (blanks, signs "+", exponents, thousands separators,
// more digits than a number keeps) stays text.
bool IsPlainDecimalNumber(const QString& text);

} // namespace pollara
