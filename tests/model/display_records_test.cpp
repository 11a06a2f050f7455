// The acquisition and distribution records: defaults, lookups, live value reset.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include "model/PrintQt.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

// The expected values describe a record that has never been polled: no version obtained, no
// settings loaded, a poll time of 0 and nothing in the live values. Code that reads a new record
// relies on these, so a changed default has to be changed here on purpose.
TEST(AcqDisplay, NewRecordHasItsDefaults) {
    const TTarsaSeriesDisplay display;
    EXPECT_EQ(display.StatusDetail, "No Version Info");
    EXPECT_TRUE(display.CommStatus.isEmpty());
    EXPECT_TRUE(display.Active);
    EXPECT_EQ(display.ExportRow, 8);
    EXPECT_EQ(display.PacingTimeNumHours, 1.0);
    EXPECT_EQ(display.DisplayType, 0);
    EXPECT_FALSE(display.VersionInfoObtained);
    EXPECT_FALSE(display.SettingsLoaded);
    EXPECT_EQ(display.LastPollTime, 0);
    EXPECT_FALSE(display.ProdMonIsEfficiency);
    for (const QString& value : display.LiveValues)
        EXPECT_TRUE(value.isEmpty());
}

// Compares whole records instead of single fields: the expected record is a copy in which only the
// live values are emptied, so a reset that also touched one of the fields set below would make the
// two differ.
TEST(AcqDisplay, ResetLiveValuesLeavesEverythingElse) {
    TTarsaSeriesDisplayFields display;
    // These fields get values unlike those of a new record, because a reset that rebuilt the whole
    // record would go unnoticed if they still held their defaults. That is why the status detail
    // is emptied here.
    display.DisplayAddress = "05";
    display.DisplayName = "Line 3";
    display.MajorVersion = 1;
    display.MinorRevision = 3;
    display.RevisionRelease = 3;
    display.VersionInfoObtained = true;
    display.CommStatus = "Waiting";
    display.StatusDetail = "";
    display.LastPollTime = 45000.5;
    display.Preset1 = "100";
    // Slot 0 gets the text "0", not an empty one, so there is something to clear in each slot.
    for (int i = 0; i < kLiveValueCount; ++i)
        display.LiveValues[i] = QString::number(i);

    // The copy has to be taken before the reset, otherwise both sides would already carry its
    // effects.
    TTarsaSeriesDisplayFields expected = display;
    expected.LiveValues.fill(QString());
    display.ResetLiveValues();
    EXPECT_EQ(display, expected);
}

// The type number is the index into both tables, and a model name leads back to the same number.
TEST(AcqDisplay, ModelNamesAndTheirInverse) {
    const char* names[] = {"140", "260", "330", "375", "380", "385", "490"};
    const char* boxLabels[] = {"140 (Count)",    "260 (Rate)",   "330 (Timer)",     "375 (Clock)",
                               "380 (Parallel)", "385 (Analog)", "490 (Production)"};
    // The loop runs to kAcqTypeCount, so both tables need an entry for each type; a new type means
    // a new row in each.
    for (int type = 0; type < kAcqTypeCount; ++type) {
        EXPECT_EQ(AcqModelName(type), names[type]);
        EXPECT_EQ(AcqTypeFromModelName(names[type]), type);
        EXPECT_EQ(AcqTypeBoxLabel(type), boxLabels[type]);
    }
    // An unknown type still gets a model name, that of type 0, but an empty box label. A caller
    // that must tell an unknown type from a real 140 therefore can't do it by the model name.
    for (int type : {-1, 7, 8, 255}) {
        EXPECT_EQ(AcqModelName(type), "140") << type;
        EXPECT_TRUE(AcqTypeBoxLabel(type).isEmpty()) << type;
    }
    EXPECT_EQ(AcqTypeFromModelName("W400"), -1);
    EXPECT_EQ(AcqTypeFromModelName(""), -1);
}

// The three parts are written as decimal texts, joined and read as one number: 1, 10, 0 gives
// "1100". The parts have no fixed width, so the result isn't unique (11, 0, 0 joins to the same
// digits) and 1.10.0 isn't comparable digit by digit with 1.3.3, which is 133.
TEST(AcqDisplay, FirmwareNumberJoinsTheDecimalTexts) {
    struct Case {
        uint8_t major, minor, release;
        int number;
    };
    // The largest parts give 255255255, which still fits a 32-bit int.
    const Case cases[] = {{1, 2, 4, 124}, {1, 10, 0, 1100}, {1, 1, 8, 118},
                          {0, 0, 0, 0},   {1, 3, 3, 133},   {255, 255, 255, 255255255}};
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareNumber(c.major, c.minor, c.release), c.number)
            << int(c.major) << "." << int(c.minor) << "." << int(c.release);
}

TEST(DistDisplay, NewDisplayMessageAndLineDefaults) {
    const TDistributionDisplay display;
    EXPECT_EQ(display.DisplayAddress, "001");
    EXPECT_EQ(display.DisplayName, "Display1");
    EXPECT_TRUE(display.Messages.empty());
    EXPECT_TRUE(display.Active);
    EXPECT_EQ(display.CurrentMessage, 0);

    // A new message has no lines until AddDefaultLines is called.
    TDistributionMessage message;
    EXPECT_EQ(message.PlayDuration, 2);
    EXPECT_EQ(message.PlayStart, 0);
    EXPECT_TRUE(message.Lines.empty());

    message.AddDefaultLines();
    ASSERT_EQ(message.Lines.size(), 2u);
    for (const auto& line : message.Lines) {
        ASSERT_EQ(line->Sections.size(), 1u);
        const TDistMsgLineSection& section = *line->Sections[0];
        // Section numbers start at 1 although the vector index starts at 0.
        EXPECT_EQ(section.Number, 1);
        EXPECT_EQ(section.Type, stText);
        EXPECT_EQ(section.NumberOfChars, 20);
        EXPECT_TRUE(section.TextValue.isEmpty());
        EXPECT_EQ(section.DisplayVariable.DisplayType, 0);
        EXPECT_TRUE(section.DisplayVariable.DisplayAddress.isEmpty());
        // "I" is the code named "None" in the variable table, so a new section points at no live
        // value.
        EXPECT_EQ(section.DisplayVariable.DisplayVariable, "I");
        EXPECT_TRUE(section.DisplayVariable.Caption.isEmpty());
    }
}

// As with the acquisition types, an unknown number falls back to the first model name, while an
// unknown name gives -1. The name lookup is case sensitive.
TEST(DistDisplay, TypeLookup) {
    EXPECT_EQ(DistModelName(0), "W400");
    EXPECT_EQ(DistModelName(1), "90417");
    for (int type : {-1, 2, 5, 255})
        EXPECT_EQ(DistModelName(type), "W400") << type;
    EXPECT_EQ(DistTypeFromModelName("W400"), 0);
    EXPECT_EQ(DistTypeFromModelName("90417"), 1);
    EXPECT_EQ(DistTypeFromModelName("w400"), -1);
}

// A code works as a single digit in a longer count: empty is 0, "1" to "9" are themselves and
// letters go on from "A" at 10, so "C" is 12. From "G" on, codes have a name but no live value,
// hence -1.
TEST(DistDisplay, VariableCodesNamesAndLiveValueIndexes) {
    struct Case {
        const char* code;
        const char* name;
        int liveIndex;
    };
    const Case cases[] = {
        {"", "Display Value", 0},
        {"1", "Down Time", 1},
        {"6", "Efficiency", 6},
        {"9", "Maximum Analog", 9},
        {"A", "Parallel Value", 10},
        {"C", "Average Rate", 12},
        {"F", "Clock Time", 15},
        {"G", "Current Date", -1},
        {"H", "Current Time", -1},
        {"I", "None", -1},
        {"J", "User Defined", -1},
        // Codes outside the table have no name and select nothing.
        {"0", "", -1},
        {"K", "", -1},
        {"a", "", -1},
        {"10", "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VariableName(c.code), c.name) << c.code;
        EXPECT_EQ(LiveValueIndex(c.code), c.liveIndex) << c.code;
        // Only codes with a name can be looked up backwards; the rows with an empty name are
        // skipped.
        if (*c.name) {
            QString code = "unchanged";
            ASSERT_TRUE(VariableCodeOfName(c.name, code));
            EXPECT_EQ(code, c.code);
        }
    }
    // A failed lookup must leave the caller's code as it was.
    QString code = "unchanged";
    EXPECT_FALSE(VariableCodeOfName("Bogus", code));
    EXPECT_EQ(code, "unchanged");
}

// The messages are held by unique_ptr, and two separately built records never share a pointer.
// They are equal only if the comparison follows the pointers down through messages, lines and
// sections.
TEST(DistDisplay, EqualityLooksThroughOwnedRecords) {
    TDistributionDisplay a, b;
    for (TDistributionDisplay* d : {&a, &b}) {
        d->Messages.push_back(std::make_unique<TDistributionMessage>());
        d->Messages.back()->AddDefaultLines();
    }
    EXPECT_EQ(a, b);
    b.Messages[0]->Lines[1]->Sections[0]->TextValue = "SHIFT 2";
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pollara
