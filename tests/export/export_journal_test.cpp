// The export journal: rows kept before they are reported, workbooks continued after a restart
// or a crash, rollover, saves that fail and are tried again, typed date and time cells.
#include "export/ExportTestSupport.h"
#include "export/JournalCodec.h"
#include "export/WorkbookFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace pollara {
namespace {

using test::ExportTest;
using test::ReadSheet;
using test::ReadWorkbook;

// Home, Environment, Clock and Prompts belong to the fixture and outlive any one controller. After
// Restart, the new controller therefore knows only what the old one left on disk and in
// Environment, which is how these tests stand in for a program that ended, with or without closing
// its file.
class ExportJournal : public ExportTest {
  protected:
    // A controller made again on the same program directory, as a restarted program has it.
    void Restart(TExistingWorkbook existing) {
        // The old controller goes first. Assigning over it would build the new one while the old
        // one still existed, and two controllers would work in the same directory at once.
        Controller.reset();
        Controller = std::make_unique<TExportController>(Environment.AcqDisplays,
                                                         Environment.Window, Prompts, Home.path());
        // The hooks belong to the controller, so a new one needs them set again. The lambda reads
        // Clock when it is called, so a later change to Clock is seen without setting the hook
        // again.
        Controller->Now = [this] { return Clock; };
        Controller->LogError = [this](const QString& line) { ErrorLog << line; };
        // Set before the test calls Open, since this choice decides what happens when the
        // workbook's name is already taken.
        Controller->Existing = existing;
    }
    // Must name the same folder the controller saves into, because the tests block it, fill it and
    // read from it behind the controller's back.
    QString Folder() const { return QDir(Home.path()).filePath("Excel Export Files"); }
    QString PathOf(const QString& file) const { return QDir(Folder()).filePath(file); }
    ReadWorkbook Read(const QString& file) {
        // The order matters: the saves finish first, then whatever they posted to this thread is
        // delivered, and only then is the file read.
        Controller->WaitForSaves();
        QCoreApplication::processEvents();
        return test::ReadXlsx(PathOf(file));
    }
    // The folder made read-only; where that does not stop a writer (root), the folder is put
    // aside and a file takes its place.
    void BlockFolder() {
        // Without write permission no file can be created or renamed in the folder, while its
        // contents can still be listed and read.
        QFile::setPermissions(Folder(), QFile::ReadOwner | QFile::ExeOwner);
        // A result other than 0 means the folder can no longer be written, so the changed mode is
        // enough. Root gets 0 whatever the mode bits say and needs the second way below.
        if (::access(QFile::encodeName(Folder()).constData(), W_OK) != 0) return;
        QFile::setPermissions(Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QDir().rename(Folder(), Folder() + ".aside"));
        // Opening for writing creates an empty file under the folder's name. A path that leads
        // through a plain file cannot be opened, and that holds for root too.
        QFile blocker(Folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void UnblockFolder() {
        // A plain file under the folder's name shows that BlockFolder took the second way. It has
        // to be removed before the real folder can have its name back.
        if (QFileInfo(Folder()).isFile()) {
            QFile::remove(Folder());
            ASSERT_TRUE(QDir().rename(Folder() + ".aside", Folder()));
        }
        // Runs for both ways: it undoes the read-only mode, and does no harm where the folder was
        // only renamed.
        QFile::setPermissions(Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Every "Automatic" row's count (column 4) of a sheet, in order.
    static QStringList Counts(const ReadSheet& sheet) {
        QStringList counts;
        // Row 7 holds the column headings, so data starts at row 8. Blank rows and "On Reset" rows
        // have another text in column 3 and are passed over.
        for (int row = 8; row <= sheet.LastRow(); ++row)
            if (sheet.Text(row, 3) == "Automatic") counts << sheet.Text(row, 4);
        return counts;
    }
    // A tick a minute, the display read at each with its time of day as the count.
    void TickMinutes(TTarsaSeriesDisplay& display, int minutes) {
        // The clock moves before the display is polled, and the tick comes last, so an exported
        // row carries the minute it was exported in. Started at 23:00, the first tick is at 23:01
        // and a row exported half an hour in has the count "23:30".
        for (int minute = 1; minute <= minutes; ++minute) {
            Clock = Clock.addSecs(60);
            Polled(display, Clock, {{2, Clock.time().toString("HH:mm")}, {3, "1"}});
            Controller->Tick();
            // A rollover's next workbook is kept off this thread; its export follows it.
            Controller->WaitForSaves();
        }
    }
    // Exports directly instead of through Tick, so no interval has to pass and the clock can stand
    // still.
    void ExportCount(TTarsaSeriesDisplay& display, int count) {
        Polled(display, Clock, {{2, QString::number(count)}, {3, "1"}});
        Controller->ExportAllDisplays(TExportKind::Automatic, "W %1");
    }

    // Filled only by controllers made in Restart, so a test that reads it calls Restart first. It
    // is not emptied by a later Restart.
    QStringList ErrorLog;
};

// Each cell is written with its length in front, so colons, digits, quotes and control characters
// in a text need no escaping. The sample row holds such a text, an empty one and one outside ASCII
// to prove it.
TEST(JournalCodec, RowsAndColumnsComeBackAsTheyWere) {
    TSheetRow row;
    row.Bold = true;
    // The serials count days: 46371 is 15 December 2026, and 10:00:30 is 36030 of the day's 86400
    // seconds, or 0.4170138...
    row.Cells = {{"12/15/26", false, TCellKind::Date, 46371},
                 {"10:00:30", true, TCellKind::Time, 0.41701388888888885},
                 {"", false},
                 {"a:b 7:x\x1f\"quoted\"", true},
                 {QString::fromUtf8("Zähler ✓"), false}};
    const std::optional<TSheetRow> back = DecodeRow(EncodeRow(row));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Bold);
    ASSERT_EQ(back->Cells.size(), row.Cells.size());
    for (size_t i = 0; i < row.Cells.size(); ++i) {
        EXPECT_EQ(back->Cells[i].Kind, row.Cells[i].Kind) << i;
        EXPECT_EQ(back->Cells[i].Bold, row.Cells[i].Bold) << i;
        // Compared exactly, not nearly: the written number must carry enough digits to give back
        // the same double.
        EXPECT_EQ(back->Cells[i].Serial, row.Cells[i].Serial) << i;
        // Dates and times are judged by their serial, so their text is not compared.
        if (row.Cells[i].Kind == TCellKind::Text) {
            EXPECT_EQ(back->Cells[i].Text, row.Cells[i].Text) << i;
        }
    }
    // Pins the stored form, which journals already on disk depend on. "s2:ab" is a text of two
    // characters, and "d1:2" a date whose serial takes one character, the 2.
    EXPECT_EQ(EncodeRow({{{"ab"}, {"", false, TCellKind::Date, 2}}, false}), "s2:abd1:2");

    // The key is the column, the pair its width and font size. The 11.5 checks that a fractional
    // size survives.
    const std::map<int, TColumnFormat> columns = {{1, {8, 8}}, {6, {40, 8}}, {9, {0, 11.5}}};
    const auto decoded = DecodeColumns(EncodeColumns(columns));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 3u);
    EXPECT_EQ(decoded->at(6).Width, 40);
    EXPECT_EQ(decoded->at(9).FontSize, 11.5);

    // In turn: an unknown kind, a text cut off after its letter, a length greater than what
    // follows, no colon, no length, a serial that is no number, "nan", and a length too large for
    // a 32-bit integer.
    for (const char* bad :
         {"x1:a", "s", "s5:ab", "s1a", "s:1", "d3:abc", "d3:nan", "s99999999999:a"})
        EXPECT_FALSE(DecodeRow(QString::fromLatin1(bad))) << bad;
    // In turn: an entry cut short, column 0 although columns count from 1, a width that is no
    // number, one field too many, a negative width, and a column past the last one a sheet can
    // have.
    for (const char* bad : {"1:8", "0:8:8;", "1:x:8;", "1:8:8:8;", "1:-1:8;", "99999:8:8;"})
        EXPECT_FALSE(DecodeColumns(QString::fromLatin1(bad))) << bad;
}

TEST(SpreadsheetNumberFormat, ShowsTheSameTextAsTheSystemFormat) {
    // Spreadsheets write months and minutes both as a small m and tell them apart by the
    // neighbouring h or s, so Qt's capital M is lowered. Hours run to 24 unless AM/PM is present,
    // which lets "HH" become "hh". Single quotes turn into double ones, and the stray g is escaped
    // so that it shows as a letter.
    const std::vector<std::pair<QString, QString>> cases = {
        {"M/d/yy", "m/d/yy"},
        {"dd.MM.yyyy", "dd.mm.yyyy"},
        {"yyyy-MM-dd", "yyyy-mm-dd"},
        {"d MMM yyyy", "d mmm yyyy"},
        {"h:mm:ss AP", "h:mm:ss AM/PM"},
        {"HH:mm:ss", "hh:mm:ss"},
        {"h:mm:ss ap", "h:mm:ss am/pm"},
        {"HH 'h' mm", "hh \"h\" mm"},
        {"d/M/yy g", "d/m/yy \\g"},
    };
    for (const auto& [qt, expected] : cases)
        EXPECT_EQ(SpreadsheetNumberFormat(qt), expected) << qt.toStdString();
    // Read back by an independent formatter, the format shows what the system's text shows.
    const QDateTime when(QDate(2026, 3, 4), QTime(15, 7, 9));
    // Month 3 and day 4 differ, so swapped fields would show, and 15 o'clock tells a 12-hour
    // format from a 24-hour one.
    for (const QString& format :
         {QString("M/d/yy"), QString("dd.MM.yyyy"), QString("h:mm:ss AP"), QString("HH:mm:ss")}) {
        // Whole days since 30 December 1899 plus the part of the day gone by. For 4 March 2026,
        // 15:07:09, that is 46085 + 54429/86400, about 46085.62997.
        const double serial = QDate(1899, 12, 30).daysTo(when.date()) +
                              when.time().msecsSinceStartOfDay() / 86400000.0;
        // The C locale keeps the AM and PM texts the same on every machine.
        EXPECT_EQ(test::detail::FormatSerial(serial, SpreadsheetNumberFormat(format)),
                  QLocale::c().toString(when, format))
            << format.toStdString();
    }
}

TEST_F(ExportJournal, DatesAndTimesAreTypedCellsWithANumberFormat) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Open());
    // The expected cells below come from this poll time, two seconds before ten, and not from the
    // test's Clock.
    const QDateTime polled(QDate(2026, 12, 15), QTime(9, 59, 58));
    Polled(display, polled, {{2, "1500"}, {3, "12.5"}});
    Controller->ExportNowClick();
    const ReadWorkbook book = Saved();
    const ReadSheet& sheet = book.Sheets.at(0);
    EXPECT_TRUE(sheet.IsNumber(8, 1));
    EXPECT_TRUE(sheet.IsNumber(8, 2));
    EXPECT_EQ(sheet.Text(8, 1).toDouble(), 46371); // 2026-12-15
    // The fraction goes through text in the file, so a tolerance is allowed: 1e-9 of a day is less
    // than a tenth of a millisecond.
    EXPECT_NEAR(sheet.Text(8, 2).toDouble(), (9 * 3600 + 59 * 60 + 58) / 86400.0, 1e-9);
    // The expected format is taken from the system's own settings, so the test holds whatever date
    // and time format the machine uses.
    EXPECT_EQ(book.NumberFormat(sheet, 8, 1), SpreadsheetNumberFormat(SystemShortDateFormat()));
    EXPECT_EQ(book.NumberFormat(sheet, 8, 2), SpreadsheetNumberFormat(SystemLongTimeFormat()));
    EXPECT_EQ(book.Shown(sheet, 8, 1), Date(polled));
    EXPECT_EQ(book.Shown(sheet, 8, 2), Time(polled));
    EXPECT_TRUE(sheet.IsNumber(8, 4)); // numbers stay numbers
    EXPECT_FALSE(sheet.IsNumber(8, 3));
}

TEST_F(ExportJournal, ARestartContinuesTheWorkbookAndReplaceStartsItAgain) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    Restart(TExistingWorkbook::Continue);
    ASSERT_TRUE(Open());
    ExportCount(display, 1);
    ExportCount(display, 2);
    Controller->ExportBeforeReset(display); // an "On Reset" row and a blank row after it
    // The program ends without closing the file: the last rows never reached it.
    Restart(TExistingWorkbook::Continue);
    ASSERT_TRUE(Open());
    // Counts 1 and 2 took rows 8 and 9, the reset row 10 and the blank row 11, so the next export
    // belongs in row 12. The position survives although the controller that reached it is gone.
    EXPECT_EQ(display.Snapshot().ExportRow, 12);
    ExportCount(display, 3);
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    ReadWorkbook book = Read("Line A.xlsx");
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    EXPECT_EQ(Counts(book.Sheets.at(0)), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(book.Sheets.at(0).Text(10, 3), "On Reset");
    EXPECT_EQ(book.Sheets.at(0).Text(12, 4), "3");
    // With Continue set, finding the name in use raises no question.
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();

    Restart(TExistingWorkbook::Replace);
    ASSERT_TRUE(Open());
    ExportCount(display, 4);
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    book = Read("Line A.xlsx");
    // Replace drops the rows of the earlier run: only the new count is left, under freshly written
    // headings.
    EXPECT_EQ(Counts(book.Sheets.at(0)), (QStringList{"4"}));
    EXPECT_EQ(book.Sheets.at(0).Text(7, 1), "Date");
}

TEST_F(ExportJournal, AWorkbookTheJournalDoesNotKnowIsLeftAloneAndTheExportGoesBesideIt) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    // No workbook has been opened yet, so the test makes the folder itself.
    QDir().mkpath(Folder());
    {
        // The enclosing block closes the file, so its bytes are on disk before the controller
        // looks for the name.
        QFile old(PathOf("Line A.xlsx"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("someone else's workbook");
    }
    Restart(TExistingWorkbook::Continue);
    ASSERT_TRUE(Open());
    // Continue needs the journal's rows to go on from. Without them the name counts as taken, and
    // the next free one gets a number.
    EXPECT_EQ(Controller->OpenPath(), PathOf("Line A (2).xlsx"));
    ExportCount(display, 7);
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    EXPECT_EQ(Counts(Read("Line A (2).xlsx").Sheets.at(0)), QStringList{"7"});
    QFile old(PathOf("Line A.xlsx"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "someone else's workbook");
}

TEST_F(ExportJournal, RowsTheFileNeverGotAreWrittenWhenTheProgramStartsAgain) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{2, "42"}, {3, "1"}});
    Controller->GridExportClick(display); // kept, not saved
    Controller->WaitForSaves();
    // Reads the file directly, as it stands on disk. The workbook is there, but row 8 is still
    // only in the journal.
    EXPECT_FALSE(test::ReadXlsx(PathOf("Line A.xlsx")).Sheets.at(0).Has(8, 4));
    Restart(TExistingWorkbook::Ask); // the window's start: no file is opened yet
    // Making the controller is enough to start the save of leftover rows. Read waits for it, so no
    // Open is needed.
    EXPECT_EQ(Read("Line A.xlsx").Sheets.at(0).Text(8, 4), "42");
}

TEST_F(ExportJournal, DailyRolloverAcrossMidnightStartsTheNextDaysWorkbook) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    Add(dtTimer, "002");
    // The rollover has to be chosen before Open, because it cannot be edited while a file is open.
    ASSERT_TRUE(Controller->RolloverChanged("daily"));
    EXPECT_EQ(Environment.Window.ExportRollover, "daily");
    EXPECT_EQ(Controller->ExportEveryChanged("30"), "30");
    Clock = QDateTime(QDate(2026, 12, 15), QTime(23, 0, 0));
    ASSERT_TRUE(Open());
    EXPECT_EQ(Controller->OpenPath(), PathOf("Line A-2026-12-15.xlsx"));
    EXPECT_FALSE(Controller->RolloverEditable());
    // Ninety ticks from 23:00 end at 00:30, and an interval of 30 minutes falls due at 23:30,
    // 00:00 and 00:30.
    TickMinutes(display, 90);
    EXPECT_EQ(Controller->OpenPath(), PathOf("Line A-2026-12-16.xlsx"));
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    const ReadWorkbook first = Read("Line A-2026-12-15.xlsx");
    const ReadWorkbook second = Read("Line A-2026-12-16.xlsx");
    ASSERT_TRUE(first.Error.isEmpty() && second.Error.isEmpty());
    EXPECT_EQ(Counts(first.Sheets.at(0)), QStringList{"23:30"});
    // The row due exactly at midnight belongs to the new day, so the change of workbook comes
    // before that export.
    EXPECT_EQ(Counts(second.Sheets.at(0)), (QStringList{"00:00", "00:30"}));
    ASSERT_EQ(second.Sheets.size(), 2u); // every display's sheet and headings
    EXPECT_EQ(second.Sheets.at(1).Name, "002");
    EXPECT_EQ(second.Sheets.at(1).Text(7, 1), "Date");
    // Only the date is compared, so the time of day left out here does not matter.
    EXPECT_EQ(second.Shown(second.Sheets.at(0), 8, 1),
              Date(QDateTime(QDate(2026, 12, 16), QTime())));
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
}

TEST_F(ExportJournal, ShiftRolloverAcrossTwoBoundariesGivesAWorkbookPerShift) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Controller->RolloverChanged("shift=22:00,06:00,14:00"));
    // The times were given out of order and are stored sorted.
    EXPECT_EQ(Environment.Window.ExportRollover, "shift=06:00,14:00,22:00");
    EXPECT_EQ(Controller->ExportEveryChanged("60"), "60");
    Clock = QDateTime(QDate(2026, 12, 15), QTime(20, 30, 0));
    ASSERT_TRUE(Open());
    // The name carries the start of the running shift, not the time of opening: 20:30 lies in the
    // shift that began at 14:00.
    EXPECT_EQ(Controller->OpenPath(), PathOf("Line A-2026-12-15-1400.xlsx"));
    // 20:30 to 06:30 next morning, a tick a minute: rows at 21:30, 22:30 ... 06:30.
    TickMinutes(display, 600);
    ASSERT_TRUE(Controller->CloseAtShutdown("W"));
    EXPECT_EQ(Counts(Read("Line A-2026-12-15-1400.xlsx").Sheets.at(0)), QStringList{"21:30"});
    // The rows from 00:30 to 05:30 stay in the workbook dated the 15th, because its date is that
    // of the shift's start at 22:00.
    EXPECT_EQ(
        Counts(Read("Line A-2026-12-15-2200.xlsx").Sheets.at(0)),
        (QStringList{"22:30", "23:30", "00:30", "01:30", "02:30", "03:30", "04:30", "05:30"}));
    EXPECT_EQ(Counts(Read("Line A-2026-12-16-0600.xlsx").Sheets.at(0)), QStringList{"06:30"});
    EXPECT_FALSE(Controller->RolloverChanged("shift=25:00"));
    EXPECT_EQ(Prompts.TakeShown().last(), "I: " + exporttext::BadRollover);
    // A refused text leaves the earlier setting in force.
    EXPECT_EQ(Environment.Window.ExportRollover, "shift=06:00,14:00,22:00");
}

TEST_F(ExportJournal, FailingSavesWarnOnceKeepTheRowsAndALaterSaveWritesThemAll) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    Restart(TExistingWorkbook::Ask);
    ASSERT_TRUE(Open());
    BlockFolder();
    // Events are handled after each round, so every failure has reached the controller before the
    // next export starts.
    for (int count = 1; count <= 3; ++count) {
        ExportCount(display, count);
        Controller->WaitForSaves();
        QCoreApplication::processEvents();
    }
    const QStringList shown = Prompts.TakeShown();
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    // The first "W: " is how the test's prompts mark a warning. The second W comes from the "W %1"
    // text handed to ExportAllDisplays.
    EXPECT_TRUE(shown[0].startsWith("W: W The folder "));
    EXPECT_TRUE(shown[0].endsWith("  The rows are kept and the save is tried again."));
    EXPECT_EQ(Controller->StatusText(), "DE: Save failed, retrying");
    ASSERT_GE(ErrorLog.size(), 2); // the last report may still be on its way
    EXPECT_TRUE(ErrorLog[0].contains("could not be saved: ")) << ErrorLog[0].toStdString();

    // A failed close keeps the file open and the automatic export running.
    Prompts.Answers = {PromptAnswer::Yes};
    EXPECT_FALSE(Controller->CloseExportFile());
    EXPECT_TRUE(Controller->FileOpen());
    EXPECT_TRUE(Controller->AutoExportOn());
    Prompts.TakeShown();
    // At shutdown the message says where the rows are.
    EXPECT_FALSE(Controller->CloseAtShutdown("W: "));
    const QStringList atShutdown = Prompts.TakeShown();
    ASSERT_EQ(atShutdown.size(), 1);
    EXPECT_TRUE(atShutdown[0].contains("  The exported rows are kept in " +
                                       QDir::toNativeSeparators(DatabasePath(Home.path()))))
        << atShutdown[0].toStdString();

    UnblockFolder();
    // The retry (tried after a pause) writes every row.
    QElapsedTimer waited;
    waited.start();
    // Waiting for saves and handling events take turns, so that the retry can start and its result
    // can reach the status text. After 20 seconds the loop gives up and the check below it fails.
    while (Controller->StatusText() != "DE: Waiting" && waited.elapsed() < 20000) {
        Controller->WaitForSaves();
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(Controller->StatusText(), "DE: Waiting");
    // One successful save brings all three rows, including those of the exports whose own saves
    // failed.
    EXPECT_EQ(Counts(Read("Line A.xlsx").Sheets.at(0)), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
}

TEST_F(ExportJournal, AnIntervalOfADayExportsOnceADay) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    EXPECT_EQ(Controller->ExportEveryChanged("1440"), "1440");
    Clock = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
    ASSERT_TRUE(Open());
    // Fifty hourly ticks run from 10:00 on the 15th to 12:00 on the 17th, so the 1440 minutes are
    // complete twice, at ticks 24 and 48. The time of day is the same at both ends of such an
    // interval, so the date has to count too.
    for (int hour = 1; hour <= 50; ++hour) {
        Clock = Clock.addSecs(3600);
        Polled(display, Clock, {{2, "1"}, {3, "1"}});
        Controller->Tick();
    }
    Controller->WaitForSaves(); // the exports are reported once kept
    EXPECT_EQ(AutomaticExports,
              (std::vector<QDateTime>{QDateTime(QDate(2026, 12, 16), QTime(10, 0)),
                                      QDateTime(QDate(2026, 12, 17), QTime(10, 0))}));
}

} // namespace
} // namespace pollara
