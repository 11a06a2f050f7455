// The export journal keeps every reported row: displays sharing an address, a replaced name
// whose rows never reached their file, and rows the journal cannot read back.
#include "export/ExportTestSupport.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

namespace pollara {
namespace {

using test::ExportTest;

// These tests compare what the controller reports with what the journal database holds, which they
// read and change through connections of their own.
class ExportSafety : public ExportTest {
  protected:
    void Restart(TExistingWorkbook existing) {
        // Destroyed before its successor is made, so that two controllers never share the
        // directory.
        Controller.reset();
        Controller = std::make_unique<TExportController>(Environment.AcqDisplays,
                                                         Environment.Window, Prompts, Home.path());
        Controller->Now = [this] { return Clock; };
        Controller->LogError = [this](const QString& line) { ErrorLog << line; };
        Controller->Existing = existing;
    }
    QString PathOf(const QString& file) const {
        return QDir(Home.path()).filePath("Excel Export Files/" + file);
    }
    // The data rows (from row 8 on) the journal keeps for the workbook at `path`, by sheet.
    int JournalRows(const QString& path) {
        TDatabase db;
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns int.
        EXPECT_TRUE(db.Open(DatabasePath(Home.path())));
        // Heading rows are stored as rows too, hence the lower bound of 8. The path has to match
        // the stored one exactly.
        TStatement count(db, "SELECT count(*) FROM export_row r JOIN export_workbook w "
                             "ON w.id=r.workbook WHERE w.path=? AND r.row>=8");
        count.Bind(1, path);
        // A count over no matches still gives one row holding 0, so an unknown path yields 0. The
        // -1 means that the query itself gave nothing.
        return count.Next() ? int(count.Int(0)) : -1;
    }
    QStringList ErrorLog;
};

TEST_F(ExportSafety, DisplaysWithTheSameAddressKeepEveryReportedRow) {
    TTarsaSeriesDisplay& first = Add(dtCounting, "000");
    TTarsaSeriesDisplay& second = Add(dtCounting, "000");
    ASSERT_TRUE(Open());
    int reported = 0;
    for (int count = 1; count <= 3; ++count) {
        Polled(first, Clock, {{2, QString::number(count)}, {3, "1"}});
        // The second display counts from 101, so its rows can be told from the first one's in the
        // sheet they share.
        Polled(second, Clock, {{2, QString::number(100 + count)}, {3, "1"}});
        reported += Controller->ExportAllDisplays(TExportKind::Automatic, "W %1");
    }
    Controller->ExportBeforeReset(first);
    ++reported;
    // Three rounds of two displays make six, and the reset row is the seventh.
    EXPECT_EQ(reported, 7);
    Controller->WaitForSaves();
    EXPECT_EQ(JournalRows(Controller->OpenPath()), 7);
    const TWorkbookSnapshot book = Controller->JournalWorkbook();
    ASSERT_EQ(book.Sheets.size(), 1u);
    int filled = 0;
    // Rows is indexed from 0, so index 7 is sheet row 8. An entry without a value is a row with
    // nothing in it and is not counted.
    for (size_t r = 7; r < book.Sheets[0].Rows.size(); ++r)
        if (book.Sheets[0].Rows[r]) ++filled;
    EXPECT_EQ(filled, 7);
}

TEST_F(ExportSafety, ReplacingANameWhoseRowsNeverReachedTheFileKeepsThemAndGoesBeside) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    Restart(TExistingWorkbook::Continue);
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{2, "42"}, {3, "1"}});
    Controller->GridExportClick(display); // kept, not saved
    Controller->WaitForSaves();
    // The controller ends here, with the row in the journal but not yet in the file, so that the
    // name can be blocked without it interfering.
    Controller.reset();
    // The file cannot be written (a folder took its name): the rows stay unsaved.
    QFile::remove(PathOf("Line A.xlsx"));
    // A folder under the workbook's name keeps the next controller from writing the leftover row
    // when it starts.
    ASSERT_TRUE(QDir().mkpath(PathOf("Line A.xlsx")));
    ASSERT_EQ(JournalRows(PathOf("Line A.xlsx")), 1);

    Restart(TExistingWorkbook::Replace);
    ASSERT_TRUE(Open());
    // Replace would discard the old rows, but one of them exists only in the journal. The new
    // export therefore takes the next free name, and the old row stays where it is.
    EXPECT_EQ(Controller->OpenPath(), PathOf("Line A (2).xlsx"));
    EXPECT_EQ(JournalRows(PathOf("Line A.xlsx")), 1);
    ASSERT_FALSE(ErrorLog.isEmpty());
    EXPECT_TRUE(ErrorLog.join("\n").contains("still has rows to be saved"))
        << ErrorLog.join("\n").toStdString();
}

TEST_F(ExportSafety, ARowTheJournalCannotReadFailsTheSaveAndStaysUnsaved) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Open());
    const QString path = Controller->OpenPath();
    Polled(display, Clock, {{2, "42"}, {3, "1"}});
    Controller->GridExportClick(display);
    Controller->WaitForSaves();
    {
        TDatabase db;
        ASSERT_TRUE(db.Open(DatabasePath(Home.path())));
        // The cell announces nine characters and only six follow, so decoding the row fails.
        ASSERT_TRUE(db.Exec("UPDATE export_row SET cells='s9:broken' WHERE row=8"));
    }
    // The save is called directly on this thread, so its result and error text can be checked
    // without a controller in between.
    TExportJournal journal;
    ASSERT_TRUE(journal.Open(DatabasePath(Home.path())));
    const auto id = journal.FindWorkbook(path);
    ASSERT_TRUE(id);
    QString error;
    EXPECT_FALSE(SaveJournalWorkbook(DatabasePath(Home.path()), *id, path, error));
    EXPECT_TRUE(error.contains("1 rows of the export journal could not be read"))
        << error.toStdString();
    // A failed save must not mark the rows as saved, or they would not be tried again.
    EXPECT_TRUE(journal.HoldsUnsavedRows(path));
    EXPECT_EQ(JournalRows(path), 1);
}

TEST_F(ExportSafety, ASecondConnectionHoldingAWriteForSixSecondsCostsNoExport) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Open());
    // Set once the other connection has its transaction, so the export below is certain to meet a
    // held lock.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        TDatabase other;
        ASSERT_TRUE(other.Open(DatabasePath(Home.path())));
        // IMMEDIATE takes the write lock at once instead of at the first change. Until the COMMIT
        // no other connection can write.
        ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
        holding = true;
        std::this_thread::sleep_for(std::chrono::seconds(6)); // beyond the busy wait
        other.Exec("COMMIT");
    });
    while (!holding)
        std::this_thread::yield();
    Polled(display, Clock, {{2, "42"}, {3, "1"}});
    // The export returns at once: its commit waits on the journal's thread, not here.
    EXPECT_EQ(Controller->ExportAllDisplays(TExportKind::Automatic, "W %1"), 1);
    // Success is reported only after the row is committed, and the commit cannot happen while the
    // lock is held.
    EXPECT_TRUE(AutomaticExports.empty()); // not reported before it is kept
    EXPECT_EQ(Controller->StatusText(), exporttext::DEExporting);
    // The lock is released before the thread ends, so after the join nothing stands in the way of
    // the journal's commit.
    holder.join();
    Controller->WaitForSaves();
    EXPECT_EQ(AutomaticExports.size(), 1u);
    EXPECT_EQ(JournalRows(Controller->OpenPath()), 1);
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    EXPECT_EQ(test::ReadXlsx(PathOf("Line A.xlsx")).Sheets.at(0).Text(8, 4), "42");
}

TEST_F(ExportSafety, ASheetCloseToTheRowLimitRollsTheWorkbookOverByItself) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    Restart(TExistingWorkbook::Continue);
    ASSERT_TRUE(Open());
    // The sheet's record must be in the database before the controller goes, or the UPDATE below
    // would find nothing to change.
    Controller->WaitForSaves();
    Controller.reset();
    {
        // A month of exports later: the sheet's next row is 500 rows before the limit.
        TDatabase db;
        ASSERT_TRUE(db.Open(DatabasePath(Home.path())));
        // No WHERE is needed, as the single display has the only sheet. The reopened workbook
        // takes its next row from this value.
        ASSERT_TRUE(db.Exec(
            QStringLiteral("UPDATE export_sheet SET next_row=%1").arg(kMaxSheetRows - 500)));
    }
    Restart(TExistingWorkbook::Continue);
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{2, "41"}, {3, "1"}});
    EXPECT_EQ(Controller->ExportAllDisplays(TExportKind::Automatic, "W %1"), 1); // still fits
    Controller->WaitForSaves();
    Polled(display, Clock, {{2, "42"}, {3, "1"}});
    // The first export used the row 500 before the limit. This one finds the sheet too close to
    // its end, so a new workbook is started before the row is written.
    EXPECT_EQ(Controller->ExportAllDisplays(TExportKind::Automatic, "W %1"), 1);
    Controller->WaitForSaves();
    // Named after the date and time of the change, 10:00 on the test's clock, although no rollover
    // was chosen.
    EXPECT_EQ(Controller->OpenPath(), PathOf("Line A-2026-12-15-1000.xlsx"));
    EXPECT_TRUE(ErrorLog.join("\n").contains("close to the spreadsheet's row limit"))
        << ErrorLog.join("\n").toStdString();
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    EXPECT_EQ(test::ReadXlsx(PathOf("Line A-2026-12-15-1000.xlsx")).Sheets.at(0).Text(8, 4), "42");
    // The count 41 stays with the old workbook, and 42 is the first data row of the new one.
    EXPECT_EQ(JournalRows(PathOf("Line A.xlsx")), 1);
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
}

} // namespace
} // namespace pollara
