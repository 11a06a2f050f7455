// The workbook in memory and the .xlsx file it is saved as, read back independently.
#include "export/Workbook.h"
#include "export/WorkbookFile.h"
#include "export/XlsxReadBack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// The snapshot is taken between two writes to the same cell. What follows it changes the live
// sheet in three ways: new text in a row the snapshot holds, a further row, and bold on a held
// cell. None of them may show through, because a save on another thread may still be reading the
// snapshot.
TEST(Workbook, ASnapshotKeepsTheRowsItWasTakenWith) {
    TWorkbook book;
    TWorksheet& sheet = book.Sheet(0);
    sheet.SetCell(8, 1, "first");
    const TWorkbookSnapshot before = book.Snapshot();
    sheet.SetCell(8, 1, "second");
    sheet.SetCell(9, 2, "more");
    sheet.SetCellBold(8, 1);
    // The size checks are assertions because the lines below index into the vectors and would read
    // past the end if a sheet or row were missing.
    ASSERT_EQ(before.Sheets.size(), 1u);
    const TSheetData& old = before.Sheets[0];
    // Cells are addressed from 1 but stored from 0, and the rows above the first used one are
    // stored too. Writing row 8 gives eight entries, with row 8 in Rows[7] and column 1 in
    // Cells[0]. Row 9, written after the snapshot, must not make it nine.
    ASSERT_EQ(old.Rows.size(), 8u);
    EXPECT_EQ(old.Rows[7]->Cells[0].Text, "first");
    EXPECT_FALSE(old.Rows[7]->Cells[0].Bold);
    EXPECT_EQ(sheet.Cell(8, 1), "second");
    EXPECT_TRUE(sheet.CellBold(8, 1));
    EXPECT_EQ(sheet.Cell(9, 2), "more");
}

TEST(Workbook, SheetsAreAddedAfterAGivenSheetAndFoundByNameWithoutCase) {
    TWorkbook book;
    book.Sheet(0).SetName("001");
    book.AddSheetAfter(0).SetName("003");
    // Inserting behind sheet 0 again puts "002" between the two existing sheets and moves "003"
    // from index 1 to index 2.
    book.AddSheetAfter(0).SetName("002");
    ASSERT_EQ(book.SheetCount(), 3);
    EXPECT_EQ(book.Sheet(0).Name(), "001");
    EXPECT_EQ(book.Sheet(1).Name(), "002");
    EXPECT_EQ(book.Sheet(2).Name(), "003");
    book.AddSheetAfter(2).SetName("Line");
    // Comparing addresses shows that the lookup returns the book's own sheet rather than a copy,
    // so a caller can change the sheet through the result.
    EXPECT_EQ(book.FindSheet("LINE"), &book.Sheet(3));
    EXPECT_EQ(book.FindSheet("004"), nullptr);
}

TEST(Workbook, RefusesSheetNamesTheSpreadsheetProgramsRefuse) {
    TWorkbook book;
    book.Sheet(0).SetName("Line");
    TWorksheet& second = book.AddSheetAfter(0);
    // Each name breaks one rule: it is empty, equals the first sheet's "Line" apart from case,
    // holds a slash or square brackets, is enclosed in apostrophes, or is 32 characters long. The
    // 31 characters accepted below mark the limit from the other side.
    for (const QString& name : {QString(), QString("line"), QString("a/b"), QString("a[1]"),
                                QString("'quoted'"), QString(32, u'x')}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(second.SetName(name), TWorkbookError);
    }
    EXPECT_NO_THROW(second.SetName(QString(31, u'x')));
    // Rows and columns count from 1, so row 0 is refused just like the column after
    // kMaxSheetColumns.
    EXPECT_THROW(book.Sheet(0).SetCell(0, 1, "x"), TWorkbookError);
    EXPECT_THROW(book.Sheet(0).SetCell(1, kMaxSheetColumns + 1, "x"), TWorkbookError);
}

TEST(Workbook, OnlyPlainDecimalNumbersAreNumbers) {
    // Leading zeros are accepted, and so are up to 15 digits. Spreadsheet programs keep numbers as
    // doubles, which hold 15 decimal digits reliably; the 16-digit text below therefore has to
    // stay text.
    for (const char* number : {"0", "12", "-3", "95.5", "007", "0.000123", "123456789012345"})
        EXPECT_TRUE(IsPlainDecimalNumber(number)) << number;
    // A dot needs a digit on both sides, and a sign can only be a minus. Blanks, exponents,
    // thousands separators, times and dates make the whole text a non-number; no leading part of
    // it is taken.
    for (const char* text : {"", " ", " 12", "12 ", "+5", "1e5", "1,500", "1.", ".5", "-", "1.2.3",
                             "00:09", "NA", "1234567890123456", "12/15/26"})
        EXPECT_FALSE(IsPlainDecimalNumber(text)) << text;
}

TEST(WorkbookFile, SavesCellsFormatsAndNumbersThatReadBack) {
    QTemporaryDir home;
    TWorkbook book;
    TWorksheet& sheet = book.Sheet(0);
    sheet.SetName("001");
    sheet.SetCell(1, 1, "Display Name: Line A");
    sheet.SetCell(4, 1, "Preset1");
    sheet.SetCellBold(4, 1);
    sheet.SetCell(7, 1, "Date");
    sheet.SetCell(7, 4, "Count");
    sheet.SetColumnWidth(4, 10);
    // Column 4 gets its font size from the column, and row 7 its bold from the row. Cell (7, 4)
    // lies in both and must read back as bold at size 8, while (8, 4) has the size alone.
    sheet.SetColumnFontSize(4, 8);
    sheet.SetRowBold(7);
    sheet.SetCell(8, 4, "1500");
    sheet.SetCell(8, 5, "95.5");
    // A lone blank must survive the XML, where readers may drop white space that is not marked as
    // preserved, and it must not turn into a number.
    sheet.SetCell(8, 6, " ");
    // The ampersand and angle brackets have to be escaped in XML, and the umlaut tests the
    // encoding.
    sheet.SetCell(8, 7, "Ärger & <Sorgen>");
    TWorksheet& second = book.AddSheetAfter(0);
    second.SetName("002");
    second.SetCell(3, 2, "x");

    // The folder does not exist yet: the save makes it.
    const QString path = QDir(home.path()).filePath("Excel Export Files/Line A.xlsx");
    QString error;
    ASSERT_TRUE(SaveWorkbookFile(book.Snapshot(), path, error)) << error.toStdString();
    const test::ReadWorkbook read = test::ReadXlsx(path);
    ASSERT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
    ASSERT_EQ(read.Sheets.size(), 2u);
    const test::ReadSheet& first = read.Sheets[0];
    EXPECT_EQ(first.Name, "001");
    EXPECT_EQ(read.Sheets[1].Name, "002");
    EXPECT_EQ(read.Sheets[1].Text(3, 2), "x");
    EXPECT_EQ(first.Text(1, 1), "Display Name: Line A");
    EXPECT_EQ(first.Text(8, 4), "1500");
    EXPECT_TRUE(first.IsNumber(8, 4));
    EXPECT_EQ(first.Text(8, 5), "95.5");
    EXPECT_TRUE(first.IsNumber(8, 5));
    EXPECT_EQ(first.Text(8, 6), " ");
    EXPECT_FALSE(first.IsNumber(8, 6));
    EXPECT_EQ(first.Text(8, 7), "Ärger & <Sorgen>");
    EXPECT_TRUE(read.Font(first, 4, 1).Bold);
    EXPECT_FALSE(read.Font(first, 1, 1).Bold);
    EXPECT_TRUE(read.Font(first, 7, 1).Bold);
    EXPECT_TRUE(read.Font(first, 7, 4).Bold);
    EXPECT_EQ(read.Font(first, 7, 4).Size, 8);
    EXPECT_EQ(read.Font(first, 8, 4).Size, 8);
    EXPECT_FALSE(read.Font(first, 8, 4).Bold);
    // The stored width carries the programs' own padding of a few tenths.
    ASSERT_TRUE(first.ColumnWidths.count(4));
    EXPECT_NEAR(first.ColumnWidths.at(4), 10, 1);
}

TEST(WorkbookFile, ASaveReplacesTheOldFileWholeAndLeavesNoTemporaryFile) {
    QTemporaryDir home;
    const QString path = QDir(home.path()).filePath("book.xlsx");
    // The old workbook, and what a save that was killed half-way left of this book and of
    // another one.
    for (const char* name : {"book.xlsx", "book.xlsx.Ab12Cd.tmp", "other.xlsx.Ab12Cd.tmp"}) {
        QFile old(QDir(home.path()).filePath(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
    }
    TWorkbook book;
    book.Sheet(0).SetCell(1, 1, "new");
    QString error;
    ASSERT_TRUE(SaveWorkbookFile(book.Snapshot(), path, error)) << error.toStdString();
    EXPECT_EQ(test::ReadXlsx(path).Sheets.at(0).Text(1, 1), "new");
    // The whole listing is compared, so a temporary file left by this save would fail the test
    // too. The leftover that begins with "book.xlsx" is gone, while the one of other.xlsx stays,
    // as it belongs to a different workbook.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files),
              (QStringList{"book.xlsx", "other.xlsx.Ab12Cd.tmp"}));
}

TEST(WorkbookFile, AFolderThatCannotBeMadeIsReportedAndNothingIsWritten) {
    QTemporaryDir home;
    QFile blocker(QDir(home.path()).filePath("Excel Export Files"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
    blocker.close();
    TWorkbook book;
    QString error;
    EXPECT_FALSE(SaveWorkbookFile(book.Snapshot(),
                                  QDir(home.path()).filePath("Excel Export Files/x.xlsx"), error));
    EXPECT_TRUE(error.contains("could not be created")) << error.toStdString();
}

TEST(WorkbookFile, PlainListsAreSheetsWithBoldHeadingsAndTypedCells) {
    QTemporaryDir home;
    const QString path = QDir(home.path()).filePath("trend.xlsx");
    std::vector<TPlainSheet> sheets(2);
    sheets[0].Name = "001";
    sheets[0].Headings = {"Date", "Count"};
    // A date cell carries its shown text and its day number: 46371 is 12/15/26 counted from
    // 12/30/1899, and the next day is 46372.
    sheets[0].Rows = {{{"12/15/26", false, TCellKind::Date, 46371}, {"17"}},
                      {{"12/16/26", false, TCellKind::Date, 46372}, {"n/a"}}};
    sheets[1].Name = "002";
    QString error;
    ASSERT_TRUE(SaveSheetsWorkbook(sheets, path, error)) << error.toStdString();
    const test::ReadWorkbook read = test::ReadXlsx(path);
    ASSERT_EQ(read.Sheets.size(), 2u);
    const test::ReadSheet& first = read.Sheets[0];
    // The headings take row 1, so the second data row is row 3 of the sheet.
    EXPECT_EQ(first.Text(1, 2), "Count");
    EXPECT_TRUE(read.Font(first, 1, 1).Bold);
    EXPECT_TRUE(first.IsNumber(2, 1));
    EXPECT_EQ(first.Text(3, 1), "46372");
    // The file stores the date as the bare number 46372, and only a number format makes a program
    // show it as a date.
    EXPECT_FALSE(read.NumberFormat(first, 3, 1).isEmpty());
    EXPECT_TRUE(first.IsNumber(2, 2));
    EXPECT_EQ(first.Text(3, 2), "n/a");
    EXPECT_EQ(read.Sheets[1].Name, "002");
}

} // namespace
} // namespace pollara
