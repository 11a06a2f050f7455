// The automatic export's schedule on a clock the test sets.
#include "export/ExportSchedule.h"
#include "export/ExportTestSupport.h"

namespace pollara {
namespace {

using test::ExportTest;
using ExportSchedule = ExportTest;

TEST(ExportTime, SecondsOfDayAndTheTwelveHourStartTime) {
    EXPECT_EQ(SecondsOfDay(QTime(0, 0, 0)), 0);
    EXPECT_EQ(SecondsOfDay(QTime(23, 59, 59)), 86399);
    EXPECT_EQ(SecondsOfDay(QTime(10, 0, 30)), 36030);
    const QDate day(2026, 12, 15);
    // Half an hour to midnight and eight hours after it: 1800 + 28800 = 30600.
    EXPECT_EQ(SecondsSince(QDateTime(day, QTime(23, 30)), QDateTime(day.addDays(1), QTime(8, 0))),
              30600); // 23:30 to 08:00 across midnight
    EXPECT_EQ(SecondsSince(QDateTime(day, QTime(10, 0)), QDateTime(day, QTime(10, 0, 30))), 30);
    EXPECT_EQ(SecondsSince(QDateTime(day, QTime(10, 0)), QDateTime(day.addDays(2), QTime(10, 0))),
              2 * 86400); // more than a day
    // The plain difference is -3600. A day is added, giving 82800, so the result is never negative
    // here.
    EXPECT_EQ(SecondsSince(QDateTime(day, QTime(10, 0)), QDateTime(day, QTime(9, 0))),
              82800); // a clock set back an hour

    // 12 AM is midnight and 12 PM is noon. A leading blank, small letters and an hour of one digit
    // are accepted.
    const std::vector<std::pair<QString, QTime>> valid = {
        {"12:00AM", QTime(0, 0)},  {"12:30PM", QTime(12, 30)}, {"08:00AM", QTime(8, 0)},
        {" 8:05pm", QTime(20, 5)}, {"11:59PM", QTime(23, 59)}, {"1:00AM", QTime(1, 0)}};
    for (const auto& [text, time] : valid)
        EXPECT_EQ(ParseStartTime(text), time) << text.toStdString();
    // Refused are hours outside 1 to 12, minute 60, a missing AM or PM, missing or one-digit
    // minutes, and anything after the M.
    for (const char* text :
         {"", "13:00PM", "00:30AM", "8:60AM", "08:00", "8AM", "08:00XM", "8:5AM", "08:00 AMX"})
        EXPECT_FALSE(ParseStartTime(text)) << text;
}

TEST_F(ExportSchedule, HalfAMinuteFromTenOClockExportsEveryThirtySeconds) {
    Add(dtCounting, "001");
    EXPECT_EQ(Controller->ExportEveryChanged("0.5"), "0.5");
    Clock = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
    ASSERT_TRUE(Open()); // switches the automatic export on at 10:00:00
    ASSERT_TRUE(Controller->AutoExportOn());
    EXPECT_EQ(Controller->StartStopCaption(), "Stop");
    EXPECT_EQ(Controller->StartStopHint(), "Click here to turn the automatic export off");
    // With a tick each second, 95 seconds hold three full intervals, at 30, 60 and 90. The last
    // five seconds must add nothing.
    for (int second = 1; second <= 95; ++second) {
        Clock = Clock.addSecs(1);
        Controller->Tick();
    }
    const QDate day(2026, 12, 15);
    Controller->WaitForSaves(); // the exports are reported once kept
    EXPECT_EQ(AutomaticExports, (std::vector<QDateTime>{QDateTime(day, QTime(10, 0, 30)),
                                                        QDateTime(day, QTime(10, 1, 0)),
                                                        QDateTime(day, QTime(10, 1, 30))}));
    const test::ReadWorkbook book = Saved();
    EXPECT_EQ(book.Sheets.at(0).Text(10, 3), "Automatic");
    EXPECT_EQ(book.Shown(book.Sheets.at(0), 10, 2), Time(QDateTime(day, QTime(10, 1, 30))));
    // Three exports fill rows 8 to 10, so an entry in row 11 would mean one too many.
    EXPECT_FALSE(book.Sheets.at(0).Has(11, 3));
}

TEST_F(ExportSchedule, AStartTimeOfEightHoldsTheExportFromMidnightUntilEight) {
    Add(dtCounting, "001");
    // Written straight into the environment before Open, as a setting stored earlier would be.
    Environment.Window.ExportStartTime = "08:00AM";
    Controller->ExportEveryChanged("60");
    Clock = QDateTime(QDate(2026, 12, 15), QTime(23, 30, 0));
    ASSERT_TRUE(Open());
    // Every second until a minute past nine the next morning.
    const QDateTime end(QDate(2026, 12, 16), QTime(9, 1, 0));
    // An hour after 23:30 would be 00:30, but the start time holds that export back until 08:00.
    // The next one is counted from there and comes at 09:00, not at half past.
    while (Clock < end) {
        Clock = Clock.addSecs(1);
        Controller->Tick();
    }
    const QDate nextDay(2026, 12, 16);
    Controller->WaitForSaves(); // the exports are reported once kept
    EXPECT_EQ(AutomaticExports, (std::vector<QDateTime>{QDateTime(nextDay, QTime(8, 0, 0)),
                                                        QDateTime(nextDay, QTime(9, 0, 0))}));
}

TEST_F(ExportSchedule, IntervalTextsThatAreNotNumbersAreErased) {
    EXPECT_EQ(Controller->ExportEveryChanged("5"), "5");
    EXPECT_EQ(Controller->ExportInterval(), 5.0f);
    EXPECT_EQ(Controller->ExportEveryChanged("5x"), "");
    // Only the text is erased, so an export already running keeps its pace.
    EXPECT_EQ(Controller->ExportInterval(), 5.0f); // the previous interval stays in force
    EXPECT_EQ(Controller->ExportEveryText(), "");
    // The erased entry counts as a change too: one for "5" and one for "5x".
    EXPECT_EQ(EnvironmentChanges, 2);
    // Leaving the empty field is refused with a warning, although an interval is still in force.
    EXPECT_FALSE(Controller->ExportEveryLeft());
    EXPECT_EQ(Prompts.TakeShown(),
              QStringList{"W: You have to type a valid Export every [] minutes value."});
    EXPECT_EQ(Controller->ExportEveryChanged("240"), "240");
    EXPECT_TRUE(Controller->ExportEveryLeft());
    EXPECT_EQ(Environment.Window.ExportEveryIncrement, "240");
    EXPECT_EQ(Environment.Window.ExportInterval, 240.0f);
}

TEST_F(ExportSchedule, AnInvalidStartTimeKeepsTheAutomaticExportOff) {
    Add(dtCounting, "001");
    // The text is taken as typed. It is checked only when the automatic export is to start, which
    // is why the message comes from Open.
    Controller->StartTimeChanged("13:00PM");
    EXPECT_EQ(EnvironmentChanges, 1);
    ASSERT_TRUE(Open());
    EXPECT_EQ(Prompts.TakeShown(),
              QStringList{"I: The start time you entered is not valid.  Please enter a time in 12 "
                          "hour format ending with either AM or PM."});
    // The bad time stops only the schedule: the file stays open, and the fields stay enabled so
    // that the time can be corrected.
    EXPECT_TRUE(Controller->FileOpen());
    EXPECT_FALSE(Controller->AutoExportOn());
    EXPECT_TRUE(Controller->ScheduleFieldsEnabled());
    Controller->StartTimeChanged("1:00PM");
    // The same button starts and stops the export. With a valid time the first click starts it and
    // locks the fields.
    Controller->ExportStartStopClick();
    EXPECT_TRUE(Controller->AutoExportOn());
    EXPECT_FALSE(Controller->ScheduleFieldsEnabled());
    Controller->ExportStartStopClick();
    EXPECT_FALSE(Controller->AutoExportOn());
    EXPECT_EQ(Controller->StartStopHint(), "Click here to turn the automatic export on");
}

TEST_F(ExportSchedule, ClosingTheFileSwitchesTheAutomaticExportOff) {
    Add(dtCounting, "001");
    Controller->ExportEveryChanged("0.5");
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Controller->AutoExportOn());
    // Answers the question that closing the file asks.
    Prompts.Answers = {PromptAnswer::Yes};
    ASSERT_TRUE(Controller->CloseExportFile());
    EXPECT_FALSE(Controller->AutoExportOn());
    EXPECT_EQ(Controller->StartStopCaption(), "Start");
    // A minute of ticks would make two exports at half a minute each if the schedule were still
    // running.
    for (int second = 0; second < 60; ++second) {
        Clock = Clock.addSecs(1);
        Controller->Tick();
    }
    // Exports are reported only once kept, so without this wait an empty list would prove nothing.
    Controller->WaitForSaves();
    EXPECT_TRUE(AutomaticExports.empty());
    Controller->ExportStartStopClick(); // no file: stays off
    EXPECT_FALSE(Controller->AutoExportOn());
}

} // namespace
} // namespace pollara
