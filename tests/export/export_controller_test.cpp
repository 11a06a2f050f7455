// The export workbook's life and the rows of every export, read back from the saved file.
#include "export/ExportTestSupport.h"
#include "export/SheetLayout.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace pollara {
namespace {

using test::ExportTest;
using test::ReadSheet;
using test::ReadWorkbook;

using ExportFile = ExportTest;
using ExportRows = ExportTest;

// Opening the workbook is enough to write the sheets: one per display, in the order the displays
// were added, with no export row yet. The test sets raw device values and reads the scaled ones
// back from the saved file.
TEST_F(ExportFile, TwoCountingAndOneTimerDisplayGetThreeSheetsWithTheirHeaders) {
    TTarsaSeriesDisplay& first = Add(dtCounting, "001");
    first.DisplayName = "Press 1";
    // One dropped digit and one decimal shift a stored value by two places: preset 1234 is written
    // as 12.34 and factor 1200 as 12.
    first.DropOff0 = 1;
    first.Decimal0 = 1;
    first.Preset1 = "1234";
    first.Input1Factor = "1200";
    Add(dtCounting, "002");
    TTarsaSeriesDisplay& timer = Add(dtTimer, "003", 1, 2, 4);
    timer.TimerType = 4; // MM:SS
    timer.FieldSize0 = "2";
    timer.FieldSize1 = "2";
    // Times are stored in hundredths of a second: 905 is 9.05 s, shown as 00:09, and 6500 is 65 s,
    // shown as 01:05.
    timer.Preset1 = "905";
    timer.InitialValue = "6500";

    ASSERT_TRUE(Open()) << Prompts.Shown.join("\n").toStdString();
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
    const QString path = QDir(Home.path()).filePath("Excel Export Files/Line A.xlsx");
    EXPECT_EQ(Controller->OpenPath(), path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Controller->StatusText(), "DE: Waiting");
    EXPECT_EQ(Controller->OpenButtonCaption(), "Close File");
    EXPECT_TRUE(Controller->AutoExportOn()); // opening switches the automatic export on

    const ReadWorkbook book = Saved();
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    ASSERT_EQ(book.Sheets.size(), 3u);
    EXPECT_EQ(book.Sheets[0].Name, "001");
    EXPECT_EQ(book.Sheets[1].Name, "002");
    EXPECT_EQ(book.Sheets[2].Name, "003");

    // Rows 1 and 2 identify the display, row 4 labels its settings and row 5 holds them, row 7
    // heads the export rows. Those start at row 8, so a sheet without exports ends at row 7.
    const ReadSheet& counting = book.Sheets[0];
    EXPECT_EQ(counting.Text(1, 1), "Display Name: Press 1");
    EXPECT_EQ(counting.Text(1, 4), "Display Address: 001");
    EXPECT_EQ(counting.Text(2, 1), "Display Type: 140 (Counter)");
    EXPECT_EQ(counting.Text(2, 4), "Firmware Version: 1.3.3");
    const QStringList countingLabels = {"Preset1", "Preset2", "Initial Value", "Factor1",
                                        "Factor2"};
    for (int c = 0; c < countingLabels.size(); ++c) {
        EXPECT_EQ(counting.Text(4, c + 1), countingLabels[c]);
        EXPECT_TRUE(book.Font(counting, 4, c + 1).Bold) << c;
    }
    EXPECT_EQ(counting.Text(5, 1), "12.34");
    EXPECT_TRUE(counting.IsNumber(5, 1));
    EXPECT_FALSE(counting.Has(5, 2)); // no stored preset 2: no value
    EXPECT_EQ(counting.Text(5, 4), "12");
    const QStringList countingHeadings = {"Date",  "Time",       "Export Type",
                                          "Count", "Rate (RPS)", "Comment"};
    const std::vector<double> widths = {8, 8, 11, 10, 10, 40};
    for (int c = 0; c < countingHeadings.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(counting.Text(7, c + 1), countingHeadings[c]);
        EXPECT_TRUE(book.Font(counting, 7, c + 1).Bold);
        EXPECT_EQ(book.Font(counting, 7, c + 1).Size, 8);
        // Asserted first because at() throws for a column that has no stored width.
        ASSERT_TRUE(counting.ColumnWidths.count(c + 1));
        EXPECT_NEAR(counting.ColumnWidths.at(c + 1), widths[size_t(c)], 1);
    }
    EXPECT_EQ(counting.LastRow(), 7);

    const ReadSheet& timerSheet = book.Sheets[2];
    EXPECT_EQ(timerSheet.Text(2, 1), "Display Type: 330 (Timer)");
    EXPECT_EQ(timerSheet.Text(2, 4), "Firmware Version: 1.2.4");
    EXPECT_EQ(timerSheet.Text(4, 3), "Initial Value");
    EXPECT_EQ(timerSheet.Text(5, 1), "00:09");
    EXPECT_FALSE(timerSheet.Has(5, 2));
    EXPECT_EQ(timerSheet.Text(5, 3), "01:05");
    EXPECT_EQ(timerSheet.Text(7, 4), "Timer (MM:SS)");
    EXPECT_EQ(timerSheet.Text(7, 5), "Comment");
}

// Compares a display that was read with one that was not: the first row carries the time and
// values of its poll, the second the time of the export and blanks.
TEST_F(ExportRows, TheFirstExportWritesRowEightAndANeverPolledDisplayIsDataNotRead) {
    TTarsaSeriesDisplay& read = Add(dtCounting, "001");
    TTarsaSeriesDisplay& unread = Add(dtCounting, "002");
    TTarsaSeriesDisplay& timer = Add(dtTimer, "003");
    ASSERT_TRUE(Open());
    const QDateTime polled(QDate(2026, 12, 14), QTime(23, 59, 58));
    // For a counting display, value 2 goes to the count in column 4 and value 3 to the rate in
    // column 5; the timer below uses value 1.
    Polled(read, polled, {{2, "1500"}, {3, "12.5"}});
    read.ExportComment = "first shift";
    unread.StatusDetail = status::UnitNotPolled;
    unread.ExportComment = "spare";
    Polled(timer, polled, {{1, "01:05"}});

    Controller->ExportNowClick();
    EXPECT_EQ(Controller->StatusText(), "DE: Exporting"); // until the save is written
    // Has to come before the second status check: the status goes back to waiting when the save
    // has been written, which happens on another thread.
    const ReadWorkbook book = Saved();
    EXPECT_EQ(Controller->StatusText(), "DE: Waiting");
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();

    const ReadSheet& first = *book.Sheet("001");
    EXPECT_EQ(book.Shown(first, 8, 1), Date(polled));
    EXPECT_EQ(book.Shown(first, 8, 2), Time(polled));
    EXPECT_EQ(first.Text(8, 3), "Manual");
    EXPECT_EQ(first.Text(8, 4), "1500");
    EXPECT_TRUE(first.IsNumber(8, 4));
    EXPECT_EQ(first.Text(8, 5), "12.5");
    EXPECT_TRUE(first.IsNumber(8, 5));
    // The comment cell joins the reading problem, a space and the user's comment. Without a
    // problem the space remains in front, as here; without a comment it remains at the end.
    EXPECT_EQ(first.Text(8, 6), " first shift");

    const ReadSheet& second = *book.Sheet("002");
    EXPECT_EQ(book.Shown(second, 8, 1), Date(Clock)); // today and now, not a poll's time
    EXPECT_EQ(book.Shown(second, 8, 2), Time(Clock));
    EXPECT_EQ(second.Text(8, 3), "Manual");
    // A value that was not read is written as one space, so the cell exists; Has tells this from a
    // cell left out.
    EXPECT_EQ(second.Text(8, 4), " ");
    EXPECT_EQ(second.Text(8, 5), " ");
    EXPECT_EQ(second.Text(8, 6), "Data Not Read Unit not polled spare");

    EXPECT_EQ(book.Sheet("003")->Text(8, 4), "01:05");
    // ExportRow is the next free row: it moves from 8 to 9 once row 8 is written.
    EXPECT_EQ(read.Snapshot().ExportRow, 9);
}

// A reset export takes two rows, its own and an empty one: row 8 is written, row 9 stays blank,
// and the manual export lands in row 10.
TEST_F(ExportRows, AResetExportLeavesABlankRowBeforeTheNextExport) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{2, "77"}, {3, "1"}});
    ASSERT_TRUE(Controller->ExportOnResetInForce());
    Controller->ExportBeforeReset(display);
    Polled(display, Clock, {{2, "0"}, {3, "0"}});
    Controller->ExportNowClick();

    const ReadWorkbook book = Saved();
    const ReadSheet& sheet = *book.Sheet("001");
    EXPECT_EQ(sheet.Text(8, 3), "On Reset");
    EXPECT_EQ(sheet.Text(8, 4), "77");
    for (int column = 1; column <= 6; ++column)
        EXPECT_FALSE(sheet.Has(9, column)) << column;
    EXPECT_EQ(sheet.Text(10, 3), "Manual");
    EXPECT_EQ(sheet.Text(10, 4), "0");

    Controller->ExportOnReset = false; // unchecked: the reset writes nothing
    Controller->ExportBeforeReset(display);
    // Still the row after the manual export in row 10: the switched-off call has not moved the
    // counter.
    EXPECT_EQ(display.Snapshot().ExportRow, 11);
}

TEST_F(ExportRows, RateDownTimeIsEmptyUpToFirmware118ThenNAOrTheLiveValue) {
    TTarsaSeriesDisplay& old = Add(dtRate, "001", 1, 1, 8);
    TTarsaSeriesDisplay& plain = Add(dtRate, "002", 1, 1, 9);
    TTarsaSeriesDisplay& downTime = Add(dtRate, "003", 1, 1, 9);
    downTime.RateShowDownTime = true;
    // These two choose the units in the headings: TimerType 0 gives (SS) and RateType 1 gives
    // (RPM).
    downTime.TimerType = 0;
    downTime.RateType = 1;
    ASSERT_TRUE(Open());
    for (TTarsaSeriesDisplay* display : {&old, &plain, &downTime})
        Polled(*display, Clock, {{1, "42"}, {2, "10"}, {3, "5"}});
    Controller->ExportNowClick();

    const ReadWorkbook book = Saved();
    EXPECT_FALSE(book.Sheet("001")->Has(8, 6));
    EXPECT_EQ(book.Sheet("002")->Text(8, 6), "NA");
    EXPECT_EQ(book.Sheet("002")->Text(7, 6), "Down Time");
    EXPECT_EQ(book.Sheet("003")->Text(8, 6), "42");
    EXPECT_EQ(book.Sheet("003")->Text(7, 5), "Rate (RPM)");
    EXPECT_EQ(book.Sheet("003")->Text(7, 6), "Down Time (SS)");
    EXPECT_EQ(book.Sheet("003")->Text(8, 7), " ");
}

TEST_F(ExportRows, ProductionEfficiencyIsScaledByItsDigitsUnlessItIsTheProcessVariable) {
    TTarsaSeriesDisplay& scaled = Add(dtProduction, "001");
    scaled.EfficiencyDropOff = 1;
    scaled.EfficiencyDecimal = 1;
    TTarsaSeriesDisplay& asReceived = Add(dtProduction, "002");
    // With this set the efficiency is written as received: 9550 stays 9550, where the first
    // display turns it into 95.5.
    asReceived.ProdMonIsEfficiency = true;
    asReceived.AvgRateDisabled = true;
    TTarsaSeriesDisplay& neverPolled = Add(dtProduction, "003");
    neverPolled.EfficiencyDropOff = 2;
    ASSERT_TRUE(Open());
    for (TTarsaSeriesDisplay* display : {&scaled, &asReceived})
        Polled(*display, Clock,
               {{2, "100"}, {3, "20"}, {6, "9550"}, {11, "90"}, {12, "19"}, {14, "-10"}});
    Controller->ExportNowClick();

    const ReadWorkbook book = Saved();
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
    const ReadSheet& first = *book.Sheet("001");
    // The columns follow the headings, not the value numbers: values 2, 3, 11, 12, 14 and 6 go to
    // columns 4 to 9.
    const QStringList values = {"100", "20", "90", "19", "-10", "95.5"};
    for (int c = 0; c < values.size(); ++c) {
        EXPECT_EQ(first.Text(8, 4 + c), values[c]) << c;
        EXPECT_TRUE(first.IsNumber(8, 4 + c)) << c;
    }
    EXPECT_EQ(first.Text(7, 9), "Efficiency");
    EXPECT_EQ(first.Text(7, 10), "Comment");
    EXPECT_EQ(book.Sheet("002")->Text(8, 9), "9550");
    // The cell is left out but its column stays, so the efficiency is still found in column 9.
    EXPECT_FALSE(book.Sheet("002")->Has(8, 7)); // average rate switched off
    // A display never read writes a blank efficiency, not a failure to scale a blank.
    EXPECT_EQ(book.Sheet("003")->Text(8, 9), " ");
    EXPECT_EQ(book.Sheet("003")->Text(8, 10), "Data Not Read No Version Info ");
}

// A failing value must not leave half a row. The scaling fails on E1, the call warns and returns
// false, and since neither the counter nor the journal workbook's row has moved on, the next
// export can use row 8.
TEST_F(ExportRows, AnEfficiencyThatIsNotANumberFailsItsRowAndLeavesTheRowCounter) {
    TTarsaSeriesDisplay& display = Add(dtProduction, "001");
    display.EfficiencyDecimal = 1;
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{6, "E1"}});
    EXPECT_FALSE(Controller->ExportDisplayRowAtLastPoll(TExportKind::Manual, display));
    EXPECT_EQ(Prompts.TakeShown(),
              QStringList{"W: An error occurred while trying to export data for a specific "
                          "display: The value E1 is not a valid number.: "});
    EXPECT_EQ(display.Snapshot().ExportRow, 8);
    EXPECT_TRUE(CellText(Controller->JournalWorkbook().Sheets.at(0), 8, 1).isEmpty());
}

// Both exports see the same values and the same paused status; what changes in between is the
// answer of AcquisitionPaused. Row 8 is therefore written as not read and row 9 with the values.
TEST_F(ExportRows, ADisplayPausedByTheUserIsNotExportedAsRead) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    ASSERT_TRUE(Open());
    // The poll thread stamps the display it stopped on with the current time while paused.
    Polled(display, Clock, {{2, "1500"}, {3, "12"}});
    display.CommStatus = status::Paused;
    display.StatusDetail = status::ThreadPaused;
    bool paused = true;
    // Captured by reference, so that changing `paused` below changes what the controller is told
    // at the next export.
    Controller->AcquisitionPaused = [&] { return paused; };
    Controller->ExportNowClick();
    // A device command's own short pause leaves the values of the display exportable.
    paused = false;
    Controller->ExportNowClick();

    const ReadWorkbook book = Saved();
    const ReadSheet& sheet = *book.Sheet("001");
    EXPECT_EQ(sheet.Text(8, 4), " ");
    EXPECT_EQ(sheet.Text(8, 6), "Data Not Read Thread Paused ");
    EXPECT_EQ(sheet.Text(9, 4), "1500");
    EXPECT_EQ(sheet.Text(9, 6), " ");
}

// A heading is written when the sheet is made, a value when a row is exported. Display 001 gets
// its sheet before the option is set, so it has a value without a heading; display 005 has the
// option first and gets both.
TEST_F(ExportRows, TheUserValueColumnFollowsTheOptionButItsHeadingOnlyANewSheet) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    display.HasUserDefinedDisplay = true;
    display.UserDefinedValue = "LOT 7";
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{2, "1"}, {3, "2"}});
    Controller->SetIncludeUserValue(display, true);
    EXPECT_EQ(EnvironmentChanges, 1);
    Controller->ExportNowClick();

    TTarsaSeriesDisplay& added = Add(dtCounting, "005"); // its sheet is missing: added at the end
    added.HasUserDefinedDisplay = true;
    added.IncludeUserDefinedInExport = true;
    added.UserDefinedValue = "LOT 8";
    Polled(added, Clock, {{2, "3"}, {3, "4"}});
    Controller->ExportNowClick();

    const ReadWorkbook book = Saved();
    ASSERT_EQ(book.Sheets.size(), 2u);
    EXPECT_EQ(book.Sheets[1].Name, "005");
    const ReadSheet& first = book.Sheets[0];
    EXPECT_FALSE(first.Has(7, 7));
    EXPECT_EQ(first.Text(8, 7), "LOT 7");
    const ReadSheet& second = book.Sheets[1];
    EXPECT_EQ(second.Text(1, 4), "Display Address: 005");
    EXPECT_EQ(second.Text(7, 7), "User Defined");
    EXPECT_EQ(second.Text(8, 7), "LOT 8");
    // Row counters belong to the displays: the same export that writes row 9 of 001 writes row 8
    // of 005.
    EXPECT_EQ(second.Text(8, 4), "3");
}

// Works on a workbook in memory, without a controller or a file. The table holds the labels for
// row 4 and the headings for row 7; after it, two sheets check how the settings in row 5 are
// written.
TEST(SheetHeader, EveryTypeHasItsSettingsLabelsAndHeadings) {
    struct Case {
        int Type;
        QStringList Labels;
        QStringList Headings; // from column D on, "Comment" last
    };
    const std::vector<Case> cases = {
        {dtCounting,
         {"Preset1", "Preset2", "Initial Value", "Factor1", "Factor2"},
         {"Count", "Rate (RPS)", "Comment"}},
        {dtRate,
         {"Preset1", "Preset2", "Initial Value", "Factor1", "Factor2"},
         {"Count", "Rate (RPH)", "Down Time", "Comment"}},
        {dtTimer, {"Preset1", "Preset2", "Initial Value"}, {"Timer (HH:MM)", "Comment"}},
        {dtClock, {"Clock Offset"}, {"Clock", "Comment"}},
        {dtParallel, {"Preset1", "Preset2", "Initial Value"}, {"Value", "Comment"}},
        {dtAnalog,
         {"Preset1", "Preset2", "Initial Value", "Analog Top", "Analog Bottom", "Input Type"},
         {"Value", "Minimum", "Maximum", "Comment"}},
        {dtProduction,
         {"Preset1", "Preset2", "Initial Value", "Factor1", "Factor2", "Pace"},
         {"Count", "Rate", "Pace Count", "Avg. Rate", "Difference", "Efficiency", "Comment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TTarsaSeriesDisplayFields display;
        display.DisplayType = uint8_t(c.Type);
        display.DisplayAddress = "07";
        // Set for every type, so that a header has to pick what applies to it: RateType 2 gives
        // RPH for a rate display, while counting keeps RPS. TimerType 6 gives HH:MM.
        display.RateType = 2;
        display.TimerType = 6;
        display.ClockOffset = "-5";
        display.AnalogTop = 2000;
        display.AnalogBottom = -100;
        display.AnalogType = 1;
        display.PacingTime = "3000";
        TWorkbook book;
        WriteSheetHeader(display, book.Sheet(0));
        const TWorksheet& sheet = book.Sheet(0);
        EXPECT_EQ(sheet.Name(), "07");
        for (int i = 0; i < c.Labels.size(); ++i)
            EXPECT_EQ(sheet.Cell(4, i + 1), c.Labels[i]);
        EXPECT_TRUE(sheet.Cell(4, int(c.Labels.size()) + 1).isEmpty());
        for (int i = 0; i < c.Headings.size(); ++i)
            EXPECT_EQ(sheet.Cell(7, i + 4), c.Headings[i]);
        // Columns 1 to 3 hold date, time and export type, and the comment is the last heading: 3 +
        // 3 = 6 for counting, 3 + 7 = 10 for production.
        EXPECT_EQ(CommentColumn(c.Type), 3 + c.Headings.size());
        EXPECT_EQ(sheet.Column(CommentColumn(c.Type)).Width, 40);
        EXPECT_TRUE(sheet.RowBold(7));
    }
    TWorkbook book;
    TTarsaSeriesDisplayFields analog;
    analog.DisplayType = dtAnalog;
    analog.DisplayAddress = "9";
    analog.AnalogTop = 2000;
    analog.AnalogBottom = -100;
    analog.AnalogType = 1;
    WriteSheetHeader(analog, book.Sheet(0));
    EXPECT_EQ(book.Sheet(0).Cell(5, 4), "2000");
    EXPECT_EQ(book.Sheet(0).Cell(5, 5), "-100");
    EXPECT_EQ(book.Sheet(0).Cell(5, 6), "20mA");
    TTarsaSeriesDisplayFields production;
    production.DisplayType = dtProduction;
    production.DisplayAddress = "10";
    production.PacingTime = "3000";
    // With this set the presets and the initial value take their places from EfficiencyDecimal:
    // two places make 9550 into 95.5 and 120 into 1.2. The factor goes by DropOff0, where one
    // place makes 15 into 1.5.
    production.ProdMonIsEfficiency = true;
    production.EfficiencyDecimal = 2;
    production.DropOff0 = 1;
    production.Preset1 = "9550";
    production.InitialValue = "120";
    production.Input1Factor = "15";
    WriteSheetHeader(production, book.AddSheetAfter(0));
    EXPECT_EQ(book.Sheet(1).Cell(5, 1), "95.5");
    EXPECT_EQ(book.Sheet(1).Cell(5, 3), "1.2"); // the initial value scaled like the presets
    EXPECT_EQ(book.Sheet(1).Cell(5, 4), "1.5");
    // The pace is stored in hundredths of a second too: 3000 is 30 s.
    EXPECT_EQ(book.Sheet(1).Cell(5, 6), "30 seconds per piece");
}

// Names are checked twice: key by key while typing and as a whole on opening. The refusals on
// opening come before the disk is touched, so not even the export folder exists after them.
TEST_F(ExportFile, FileNamesAreCheckedKeyByKeyAndInFull) {
    for (const QChar refused : QStringLiteral("\"*,./:;<=>?[\\]|"))
        EXPECT_FALSE(TExportController::FileNameKeyAccepted(refused)) << refused.toLatin1();
    // Backspace arrives as a key like the others, and refusing it would stop the user from
    // correcting a name.
    for (const QChar passes : {QChar(u'a'), QChar(u' '), QChar(u'\b'), QChar(u'é'), QChar(u'-')})
        EXPECT_TRUE(TExportController::FileNameKeyAccepted(passes));

    // The limit is 32 characters: 32 pass here, 33 are refused below.
    for (const QString& good : {QString("Line A"), QString("Schicht-Übersicht"), QString(32, u'x')})
        EXPECT_TRUE(TExportController::FileNameProblem(good).isEmpty()) << good.toStdString();
    // CON, COM1, LPT9 and NUL are device names on Windows in upper or lower case, and a tab is a
    // control character. A check of single keys cannot catch a device name, so the whole name is
    // looked at.
    for (const QString& bad :
         {QString("../escape"), QString("a/b"), QString("CON"), QString("com1"), QString("Lpt9"),
          QString("nul"), QString("tab\there"), QString(33, u'x')})
        EXPECT_FALSE(TExportController::FileNameProblem(bad).isEmpty()) << bad.toStdString();

    Add(dtCounting, "001");
    for (const QString& name : {QString(""), QString("   ")}) {
        EXPECT_FALSE(Open(name));
        EXPECT_EQ(Prompts.TakeShown(),
                  QStringList{"I: You must enter a name for the Excel spreadsheet."});
    }
    EXPECT_FALSE(Open("../../etc/passwd"));
    ASSERT_EQ(Prompts.Shown.size(), 1);
    EXPECT_TRUE(Prompts.TakeShown()[0].startsWith("I: The name ../../etc/passwd cannot be used"));
    EXPECT_FALSE(Controller->FileOpen());
    EXPECT_EQ(Controller->StatusText(), "DE: No File Open");
    EXPECT_FALSE(QDir(Home.path()).exists("Excel Export Files"));

    // Blanks around a pasted name are not part of the file's name.
    ASSERT_TRUE(Open("  Line A "));
    EXPECT_TRUE(QFile::exists(QDir(Home.path()).filePath("Excel Export Files/Line A.xlsx")));
}

TEST_F(ExportFile, AnExistingFileIsReplacedOnlyAfterYes) {
    Add(dtCounting, "001");
    QDir(Home.path()).mkpath("Excel Export Files");
    const QString path = QDir(Home.path()).filePath("Excel Export Files/Line A.xlsx");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous workbook");
    }
    const QString question =
        "Q: The file Line A.xlsx already exists.  If you use this name, the old file will be "
        "deleted first and then re-created.  Do you still want to use this file name?";
    // Cancel counts as No: both leave the workbook closed and the old file byte for byte as it
    // was. The answers are queued before Open, which asks during the call.
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Cancel}) {
        Prompts.Answers = {answer};
        EXPECT_FALSE(Open());
        EXPECT_EQ(Prompts.TakeShown(), QStringList{question});
        EXPECT_FALSE(Controller->FileOpen());
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "previous workbook");
    }
    Prompts.Answers = {PromptAnswer::Yes};
    ASSERT_TRUE(Open());
    EXPECT_EQ(Prompts.TakeShown(), QStringList{question});
    EXPECT_EQ(Saved().Sheets.at(0).Name, "001");
}

TEST_F(ExportFile, AnInitialSaveThatFailsLeavesNoFileOpen) {
    Add(dtCounting, "001");
    // A plain file in the place of the folder makes creating the folder fail, whatever the user's
    // rights.
    QFile blocker(QDir(Home.path()).filePath("Excel Export Files"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Open());
    const QStringList shown = Prompts.TakeShown();
    ASSERT_EQ(shown.size(), 1);
    // The folder's path stands between the two parts and differs from run to run, so the message
    // is checked at both ends.
    EXPECT_TRUE(shown[0].startsWith(
        "W: An error occurred while trying to save the initial file: The folder "));
    EXPECT_TRUE(
        shown[0].endsWith("could not be created.  The file is NOT available for exporting."));
    EXPECT_FALSE(Controller->FileOpen());
    EXPECT_FALSE(Controller->AutoExportOn());
    EXPECT_EQ(Controller->StatusText(), "DE: No File Open");
    EXPECT_EQ(Controller->OpenButtonCaption(), "Open File for Export");
}

TEST_F(ExportFile, ClosingAsksFirstThenSavesAndSwitchesTheAutomaticExportOff) {
    TTarsaSeriesDisplay& display = Add(dtCounting, "001");
    int lockChanges = 0;
    bool locked = false;
    // Counts the announcements and keeps the last one: the open and the confirmed close give one
    // each, the declined close none, which makes 2 at the end.
    QObject::connect(Controller.get(), &TExportController::FileOpenChanged, [&](bool open) {
        ++lockChanges;
        locked = open;
    });
    ASSERT_TRUE(Open());
    EXPECT_TRUE(locked);
    EXPECT_TRUE(Controller->ExportNowEnabled());
    EXPECT_FALSE(Controller->ScheduleFieldsEnabled()); // the automatic export runs
    Polled(display, Clock, {{2, "5"}, {3, "6"}});
    // The row exists in the workbook in memory from here on. The file lacks it after the declined
    // close and has it after the real one.
    Controller->GridExportClick(display); // a row without a save

    Prompts.Answers = {PromptAnswer::No};
    Controller->OpenFileClick();
    EXPECT_EQ(Prompts.TakeShown(),
              QStringList{"Q: Are you sure you want to close the export file?"});
    EXPECT_TRUE(Controller->FileOpen());
    EXPECT_TRUE(Controller->AutoExportOn());
    EXPECT_FALSE(Saved().Sheets.at(0).Has(8, 4));

    // The save and close run on the saver's thread; the outcome comes back by event.
    Prompts.Answers = {PromptAnswer::Yes};
    Controller->OpenFileClick();
    EXPECT_TRUE(Controller->FileOpen());
    EXPECT_FALSE(Controller->OpenButtonEnabled());
    // qWaitFor runs the event loop; a plain sleep would keep the outcome from being delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Controller->FileOpen(); }, 10000));
    EXPECT_FALSE(Controller->AutoExportOn());
    EXPECT_EQ(Controller->StartStopCaption(), "Start");
    EXPECT_EQ(Controller->StatusText(), "DE: No File Open");
    EXPECT_FALSE(Controller->ExportNowEnabled());
    EXPECT_FALSE(locked);
    EXPECT_EQ(lockChanges, 2);
    EXPECT_EQ(Saved().Sheets.at(0).Text(8, 4), "5");

    Controller->GridExportClick(display);
    EXPECT_EQ(Prompts.TakeShown().last(),
              "I: You must open a file for export before you can actually export the data.");
}

TEST_F(ExportFile, ShutdownSavesWithoutAsking) {
    TTarsaSeriesDisplay& display = Add(dtClock, "001");
    ASSERT_TRUE(Open());
    Polled(display, Clock, {{15, "10:00:00"}});
    Controller->ExportBeforeReset(display);
    // The work is finished within the call: when it returns, the file is closed and can be read at
    // once, without running the event loop here.
    EXPECT_TRUE(Controller->CloseAtShutdown("W"));
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
    EXPECT_FALSE(Controller->FileOpen());
    const ReadWorkbook book =
        test::ReadXlsx(QDir(Home.path()).filePath("Excel Export Files/Line A.xlsx"));
    EXPECT_EQ(book.Sheets.at(0).Text(8, 4), "10:00:00");
    EXPECT_EQ(book.Sheets.at(0).Text(8, 3), "On Reset");
}

// The window's close comes while the group's open is still on the disk: the close waits for
// it, then saves and closes the workbook, and only then reports back.
TEST_F(ExportFile, ShutdownDuringAnOpenFromTheGroupClosesTheWorkbookOnceItIsOpen) {
    Add(dtClock, "001");
    Controller->FileName = "Line A";
    Controller->OpenFileClick();
    EXPECT_EQ(Controller->StatusText(), "DE: Opening File");
    EXPECT_FALSE(Controller->OpenButtonEnabled());
    bool closed = false;
    // Called while the open is still under way, so the callback must not have run when the call
    // returns; it comes through the event loop below.
    Controller->CloseAtShutdownLater("W", [&] { closed = true; });
    EXPECT_FALSE(closed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));
    EXPECT_TRUE(Prompts.Shown.isEmpty()) << Prompts.Shown.join("\n").toStdString();
    EXPECT_FALSE(Controller->FileOpen());
    EXPECT_EQ(Controller->StatusText(), "DE: No File Open");
    EXPECT_EQ(Saved().Sheets.at(0).Name, "001");
}

} // namespace
} // namespace pollara
