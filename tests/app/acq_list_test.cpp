// The acquisition list rules, the grid layout per type and the cell texts, without a window.
#include "support/ScriptedPrompts.h"
#include "workspace/AcqDisplayList.h"
#include "workspace/AcqGrid.h"

#include <gtest/gtest.h>

using namespace pollara;

namespace {

// The lock the workers share with the list edits (no worker runs here).
std::mutex displayLock;

// Puts a display straight into the list, with no padding and no check for a duplicate, so a test
// can set up states such as "05" beside "5". The list owns the display through a unique_ptr, so
// the returned reference outlives later growth of the list and ends when the entry is erased.
TTarsaSeriesDisplay& Put(TAcqDisplayLists& lists, int type, const QString& address,
                         const QString& name = QStringLiteral("x")) {
    auto display = std::make_unique<TTarsaSeriesDisplay>();
    display->DisplayType = static_cast<uint8_t>(type);
    display->DisplayAddress = address;
    display->DisplayName = name;
    lists[type].push_back(std::move(display));
    return *lists[type].back();
}

} // namespace

// Padding adds zeros up to two characters and cuts nothing off, so "123" stays as it is; an empty
// text becomes "00".
TEST(AcqListTest, PadAddressPrefixesZerosToTwoCharacters) {
    EXPECT_EQ(PadAddress(""), "00");
    EXPECT_EQ(PadAddress("5"), "05");
    EXPECT_EQ(PadAddress("05"), "05");
    EXPECT_EQ(PadAddress("123"), "123");
}

// A new display gets the lowest free number, counted over the lists of all types together, and its
// name is built from the padded address.
TEST(AcqListTest, AddressesAreUniqueOverAllTypesAndGapsAreReused) {
    TAcqDisplayLists lists;
    TScriptedPrompts prompts;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(AddDisplay(lists, displayLock, dtCounting, prompts), nullptr);
    // The three counting displays hold 00 to 02, so the first rate display gets 03 although its
    // own list is empty.
    TTarsaSeriesDisplay* rate = AddDisplay(lists, displayLock, dtRate, prompts);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(lists[0][0]->DisplayAddress, "00");
    EXPECT_EQ(lists[0][1]->DisplayAddress, "01");
    EXPECT_EQ(lists[0][2]->DisplayName, "Display02");
    EXPECT_EQ(rate->DisplayAddress, "03");
    EXPECT_EQ(rate->DisplayName, "Display03");
    EXPECT_EQ(rate->DisplayType, dtRate);
    EXPECT_TRUE(rate->Active);
    EXPECT_FALSE(rate->VersionInfoObtained);

    // Erasing the middle entry frees address 01. The next display, of yet another type, must take
    // that gap and not go on with 04.
    lists[0].erase(lists[0].begin() + 1);
    TTarsaSeriesDisplay* again = AddDisplay(lists, displayLock, dtTimer, prompts);
    EXPECT_EQ(again->DisplayAddress, "01");
    // Successful adds show no prompt.
    EXPECT_TRUE(prompts.Shown.isEmpty());
}

// Addresses are compared as numbers, so "5" and "005" both collide with the stored "05", while "0"
// stays free because no entry has the value 0.
TEST(AcqListTest, IsAddressFreeComparesIntegerValues) {
    TAcqDisplayLists lists;
    Put(lists, dtAnalog, "05");
    Put(lists, dtClock, "120");
    EXPECT_FALSE(IsAddressFree(lists, "5"));
    EXPECT_FALSE(IsAddressFree(lists, "005"));
    EXPECT_FALSE(IsAddressFree(lists, "120"));
    EXPECT_TRUE(IsAddressFree(lists, "06"));
    EXPECT_TRUE(IsAddressFree(lists, "0"));
}

// The search has two passes: the exact text first, then the integer value. Without the first pass,
// "5" would find the clock display stored as "05".
TEST(AcqListTest, FindByAddressPrefersTheStoredTextThenTheNumber) {
    TAcqDisplayLists lists;
    TTarsaSeriesDisplay& five = Put(lists, dtClock, "05");
    TTarsaSeriesDisplay& textFive = Put(lists, dtAnalog, "5");
    TTarsaSeriesDisplay& named = Put(lists, dtCounting, "A1");
    EXPECT_EQ(FindAcqDisplay(lists, "05").Display, &five);
    EXPECT_EQ(FindAcqDisplay(lists, "5").Display, &textFive); // the exact text wins
    EXPECT_EQ(FindAcqDisplay(lists, "005").Display, &five);   // else the first same number
    // Blanks around the search text are ignored, and an address that is no number can still be
    // found by its text.
    EXPECT_EQ(FindAcqDisplay(lists, " A1 ").Display, &named);
    // The result also tells where the display sits: its type and its zero-based position in the
    // list of that type, here the one analog entry.
    const TFoundDisplay found = FindAcqDisplay(lists, "5");
    EXPECT_EQ(found.Type, dtAnalog);
    EXPECT_EQ(found.Index, 0);
    EXPECT_EQ(FindAcqDisplay(lists, "6").Display, nullptr);
    // The text comparison respects case, and "a1" has no integer value to fall back on.
    EXPECT_EQ(FindAcqDisplay(lists, "a1").Display, nullptr);
    EXPECT_EQ(FindAcqDisplay(lists, "").Display, nullptr);
}

// An address that cannot be read as a number spoils the search for a free one, but the add still
// goes through: the user gets a warning and the new display takes address 00.
TEST(AcqListTest, AddressThatIsNotANumberGivesWarningAndAddress00) {
    TAcqDisplayLists lists;
    Put(lists, dtCounting, "abc");
    TScriptedPrompts prompts;
    TTarsaSeriesDisplay* added = AddDisplay(lists, displayLock, dtCounting, prompts);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->DisplayAddress, "00");
    ASSERT_EQ(prompts.Shown.size(), 1);
    // The start and the end of the message are checked; the part between them, where the error
    // itself is told, is left open. The leading W marks the prompt as a warning.
    EXPECT_TRUE(prompts.Shown[0].startsWith(
        "W: An error occurred while trying to find the next available Tarsa display address: "));
    EXPECT_TRUE(prompts.Shown[0].endsWith(": " + ErrorAdvice));
}

// With 256 addresses in use there is nothing left to hand out, so the result is null and the user
// gets one information prompt.
TEST(AcqListTest, AddIsRefusedWhenEveryAddressUpTo255IsTaken) {
    TAcqDisplayLists lists;
    // The addresses are dealt out over the seven types. A search through the counting list alone
    // would find 01 free, since that address belongs to type 1.
    for (int address = 0; address <= 255; ++address)
        Put(lists, address % kAcqTypeCount, PadAddress(QString::number(address)));
    TScriptedPrompts prompts;
    EXPECT_EQ(AddDisplay(lists, displayLock, dtCounting, prompts), nullptr);
    EXPECT_EQ(prompts.Shown, QStringList{"I: " + acqtext::NoFreeAddress});
}

// The cases run in order on the same display, and each starts from the address and name the one
// before it left behind. Reordering them changes the expected values.
TEST(AcqListTest, ApplyRefusalsAndTheNameThatIsStillApplied) {
    TAcqDisplayLists lists;
    // "Mine" at 05 is the display being edited; "Other" at 07 is of another type, which shows that
    // the check for a taken address crosses the types.
    TTarsaSeriesDisplay& mine = Put(lists, dtCounting, "05", "Mine");
    Put(lists, dtRate, "07", "Other");
    const QString range = "I: You must enter an address between the values of 0 and 255.";
    const QString used = "I: The address you have entered is already used by another display.";
    // An outcome, the prompt and both stored values are given per case, because a refused address
    // does not settle what happens to the name.
    struct Case {
        QString address, name;
        ApplyOutcome outcome;
        QString shown, addressAfter, nameAfter;
    };
    // Out of range stops before the name is touched. "7" collides with 07, so the address stays
    // 05, yet the name becomes "Renamed". A refused name also holds back the free address 9. When
    // applied, 40 letters are cut to 32 and "3" is stored as "03".
    const Case cases[] = {
        {"256", "New", ApplyOutcome::AddressOutOfRange, range, "05", "Mine"},
        {"  ", "New", ApplyOutcome::AddressOutOfRange, range, "05", "Mine"},
        {"7", "Renamed", ApplyOutcome::AddressInUse, used, "05", "Renamed"},
        // Its own address with an extra leading zero counts as a change to a taken address.
        {"005", "Mine", ApplyOutcome::AddressInUse, used, "05", "Mine"},
        {"9", QString::fromUtf8("Żółw линия 1"), ApplyOutcome::NameRefused,
         QString::fromUtf8("I: The display name cannot hold the character \"Ż\": the environment "
                           "file and the displays keep only the characters of the Windows-1252 "
                           "code page."),
         "05", "Mine"},
        {"255", QString(40, 'n'), ApplyOutcome::Applied, {}, "255", QString(32, 'n')},
        {"3", "Three", ApplyOutcome::Applied, {}, "03", "Three"},
    };
    for (const Case& c : cases) {
        // Fresh prompts per case, so that messages of earlier cases do not count.
        TScriptedPrompts prompts;
        EXPECT_EQ(ApplyAddressAndName(lists, mine, c.address, c.name, prompts), c.outcome)
            << c.address.toStdString();
        // An empty expected text stands for no prompt at all, not for a prompt with empty text.
        EXPECT_EQ(prompts.Shown, c.shown.isEmpty() ? QStringList{} : QStringList{c.shown});
        EXPECT_EQ(mine.DisplayAddress, c.addressAfter) << c.address.toStdString();
        EXPECT_EQ(mine.DisplayName, c.nameAfter);
    }
}

// No and Cancel both keep the display; the list shrinks after Yes.
TEST(AcqListTest, DeleteAsksAndOnlyYesRemoves) {
    TAcqDisplayLists lists;
    Put(lists, dtCounting, "00", "Press 4");
    TScriptedPrompts prompts;
    // The scripted answers are used up in this order, one per question, so the first three calls
    // below get No, Cancel and Yes.
    prompts.Answers = {PromptAnswer::No, PromptAnswer::Cancel, PromptAnswer::Yes};
    EXPECT_FALSE(DeleteDisplay(lists, displayLock, dtCounting, 0, prompts));
    EXPECT_FALSE(DeleteDisplay(lists, displayLock, dtCounting, 0, prompts));
    EXPECT_EQ(lists[0].size(), 1u);
    EXPECT_TRUE(DeleteDisplay(lists, displayLock, dtCounting, 0, prompts));
    EXPECT_TRUE(lists[0].empty());
    // The question names the display by its name, not by its address.
    EXPECT_EQ(prompts.Shown.last(), "Q: Are you sure you want to delete the Press 4 display?");
    EXPECT_FALSE(DeleteDisplay(lists, displayLock, dtCounting, 0, prompts)); // nothing left
}

// Checks the layout of the seven types. Column numbers count from 1, and the last three are in the
// same order throughout: export comment, reset, lamp. Type 0 has 8 columns, so these are 6, 7 and
// 8.
TEST(AcqGridTest, ColumnsPerType) {
    // The numbers after the type are the column count and the columns of the lamp, the reset cell
    // and the export comment.
    struct Case {
        int type, columns, led, reset, comment;
        QStringList headings;
    };
    const Case cases[] = {
        {0,
         8,
         8,
         7,
         6,
         {"Addr", "Name", "Count", "Rate", "Comm. Status", "Export Comment", "Reset", ""}},
        {1,
         9,
         9,
         8,
         7,
         {"Addr", "Name", "Count", "Rate", "Down Time", "Comm. Status", "Export Comment", "Reset",
          ""}},
        {2, 7, 7, 6, 5, {"Addr", "Name", "Timer", "Comm. Status", "Export Comment", "Reset", ""}},
        {3, 7, 7, 6, 5, {"Addr", "Name", "Clock", "Comm. Status", "Export Comment", "Reset", ""}},
        {4, 7, 7, 6, 5, {"Addr", "Name", "Value", "Comm. Status", "Export Comment", "Reset", ""}},
        {5,
         12,
         12,
         11,
         10,
         {"Addr", "Name", "Value", "Min Value", "Max Value", "Range Top", "Range Bottom",
          "Input Type", "Comm. Status", "Export Comment", "Reset", ""}},
        {6,
         12,
         12,
         11,
         10,
         {"Addr", "Name", "Count", "Rate", "Pace Count", "Avg Rate", "Difference", "Efficiency",
          "Comm. Status", "Export Comment", "Reset", ""}},
    };
    for (const Case& c : cases) {
        const AcqTypeLayout& layout = AcqGridLayout(c.type);
        EXPECT_EQ(layout.ColumnCount(), c.columns);
        EXPECT_EQ(layout.LedColumn, c.led);
        EXPECT_EQ(layout.ResetColumn, c.reset);
        EXPECT_EQ(layout.ExportCommentColumn, c.comment);
        // Comparing the whole heading list also catches a swapped or missing column. The lamp
        // column has an empty heading.
        QStringList headings;
        for (const AcqColumn& column : layout.Columns)
            headings << column.Heading;
        EXPECT_EQ(headings, c.headings) << c.type;
        // Only the export comment and the reset cell can be edited.
        for (int column = 1; column <= layout.ColumnCount(); ++column)
            EXPECT_EQ(layout.Columns[column - 1].Editable,
                      column == c.comment || column == c.reset);
    }
    // Columns is indexed from 0, one less than the column number: index 5 is column 6, Range Top.
    const AcqTypeLayout& analog = AcqGridLayout(dtAnalog);
    EXPECT_EQ(analog.Columns[5].Alignment, Qt::AlignLeft | Qt::AlignVCenter);   // Range Top
    EXPECT_EQ(analog.Columns[2].Alignment, Qt::AlignRight | Qt::AlignVCenter);  // Value
    EXPECT_EQ(AcqGridLayout(dtCounting).Columns[6].Alignment, Qt::AlignCenter); // Reset
}

// The width table is indexed from 0 while AcqColumnWidth takes a column number from 1.
TEST(AcqGridTest, WidthsComeFromTheTableButTheLampIsAlways20) {
    // A copy, so the defaults read at the end of the test stay unchanged.
    TAcqColumnWidths widths = DefaultAcqColumnWidths;
    // Index 7 is column 8, the lamp of type 0: the stored 55 must be ignored and 20 returned.
    // Index 2 is column 3, where the stored 99 counts.
    widths[0][7] = 55;
    widths[0][2] = 99;
    EXPECT_EQ(AcqColumnWidth(widths, 0, 8), 20);
    EXPECT_EQ(AcqColumnWidth(widths, 0, 3), 99);
    EXPECT_EQ(AcqColumnWidth(DefaultAcqColumnWidths, 5, 3), 70);
}

// A cell text depends on the type, the column and the fields of the display. Each case changes
// just the fields it needs and leaves the others at their defaults.
TEST(AcqGridTest, CellTexts) {
    // The setter runs on a fresh display before the text is asked for; the description appears
    // when the case fails.
    struct Case {
        const char* what;
        int type, column;
        std::function<void(TTarsaSeriesDisplayFields&)> set;
        QString text;
    };
    // Sets the three version parts, which decide whether a down time can be shown.
    auto version = [](TTarsaSeriesDisplayFields& d, int a, int b, int c) {
        d.MajorVersion = a;
        d.MinorRevision = b;
        d.RevisionRelease = c;
    };
    const Case cases[] = {
        {"padded address", 0, 1, [](auto& d) { d.DisplayAddress = " 5 "; }, "05"},
        {"count trimmed", 0, 3, [](auto& d) { d.LiveValues[2] = "  123 "; }, "123"},
        {"counting rate", 0, 4, [](auto& d) { d.LiveValues[3] = " 5"; }, "5 (RPS)"},
        {"empty rate", 0, 4, [](auto&) {}, ""},
        {"status", 0, 5, [](auto& d) { d.CommStatus = "Comm. Failed"; }, "Comm. Failed"},
        {"comment", 0, 6, [](auto& d) { d.ExportComment = "shift 2"; }, "shift 2"},
        {"rate per minute", 1, 4,
         [](auto& d) {
             // Rate type 1 selects the per-minute unit. The unit is added after the live value.
             d.RateType = 1;
             d.LiveValues[3] = "7";
         },
         "7 (RPM)"},
        {"down time 1.1.8", 1, 5,
         [&](auto& d) {
             // The switch is on and a value is there, so the version 1.1.8 alone causes the "NA".
             version(d, 1, 1, 8);
             d.RateShowDownTime = true;
             d.LiveValues[1] = "12";
         },
         "NA"},
        {"down time off", 1, 5,
         [&](auto& d) {
             // Now the version is high enough, but the down time is not switched on, which gives
             // "NA" as well.
             version(d, 1, 1, 9);
             d.LiveValues[1] = "12";
         },
         "NA"},
        {"down time 1.1.9", 1, 5,
         [&](auto& d) {
             // With 1.1.9 and the switch on, both conditions hold and the value appears with its
             // unit.
             version(d, 1, 1, 9);
             d.RateShowDownTime = true;
             d.LiveValues[1] = "12";
         },
         "12 (SS)"},
        {"timer", 2, 3,
         [](auto& d) {
             // Timer type 4 gives the unit MM:SS, and the blank after the value is dropped before
             // the unit is added.
             d.TimerType = 4;
             d.LiveValues[1] = "01:05 ";
         },
         "01:05 (MM:SS)"},
        {"clock as it is", 3, 3, [](auto& d) { d.LiveValues[15] = " 12:30 "; }, " 12:30 "},
        {"parallel", 4, 3, [](auto& d) { d.LiveValues[10] = " 255"; }, "255"},
        {"analog max", 5, 5, [](auto& d) { d.LiveValues[9] = "9.9 "; }, "9.9"},
        {"range top", 5, 6, [](auto& d) { d.AnalogTop = 100; }, "100"},
        {"range bottom", 5, 7, [](auto& d) { d.AnalogBottom = -5; }, "-5"},
        {"input type", 5, 8, [](auto& d) { d.AnalogType = 1; }, "20mA"},
        {"avg rate disabled", 6, 6,
         [](auto& d) {
             // A disabled average shows a bare "0" and ignores the live value 9. An enabled one
             // without a value still shows its unit, as the next case has it.
             d.AvgRateDisabled = true;
             d.LiveValues[12] = "9";
         },
         "0"},
        {"avg rate empty", 6, 6, [](auto&) {}, " (RPH)"},
        {"efficiency scaled", 6, 8,
         [](auto& d) {
             // The raw value is scaled by the drop-off: 9550 with a drop-off of 2 is divided by
             // 100 and gives 95.5.
             d.EfficiencyDropOff = 2;
             d.EfficiencyDecimal = 0;
             d.LiveValues[6] = "9550";
         },
         "95.5%"},
        {"efficiency shown", 6, 8,
         [](auto& d) {
             // Here the value already is an efficiency, so it is not scaled: the text keeps its
             // leading blank and gains a percent sign.
             d.ProdMonIsEfficiency = true;
             d.LiveValues[6] = " 95.5";
         },
         " 95.5%"},
        {"efficiency empty", 6, 8, [](auto& d) { d.LiveValues[6] = "  "; }, ""},
        {"reset cell", 6, 11, [](auto& d) { d.LiveValues[6] = "1"; }, ""},
    };
    for (const Case& c : cases) {
        // Built anew per case, so a field set by one setter cannot leak into the next.
        TTarsaSeriesDisplayFields display;
        display.DisplayType = static_cast<uint8_t>(c.type);
        c.set(display);
        EXPECT_EQ(AcqCellText(display, c.type, c.column), c.text) << c.what;
    }
}
