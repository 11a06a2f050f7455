// Filling a display record from a unit's SYSTEM and USERSETUP images.
#include "programming/RecordFill.h"

#include "ParamTestSupport.h"
#include "model/PrintQt.h"
#include "storage/Prompts.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::Bytes;
using test::MakeDefinitions;

// Checks how raw parameter images become the fields of a display record. A test puts texts or raw
// bytes into the SYSTEM and USERSETUP images, runs the fill for a display type and firmware
// version, and compares the fields. Images and record live through the whole test, so a second
// fill starts from what the first one left; several tests use this to tell a field that is reset
// from one that is not touched. The remaining tests cover the digit helpers and the storing of
// learnt fields in a live display.
class RecordFillTest : public ::testing::Test {
  protected:
    // The shipped 1.3.3 layout unless a test brings its own definitions.
    explicit RecordFillTest(TParamDefinitions definitions = test::ShippedDefinitions("133"))
        : defs(std::move(definitions)), codec(defs, images) {}

    // A failing ASSERT leaves only this helper, not the test that called it, so the test then goes
    // on with the parameter unset.
    void Set(const char* name, const QString& value) {
        ASSERT_TRUE(codec.SetParameterText(QLatin1String(name), value)) << name;
    }
    // Bypasses the text conversion for values that are not plain numbers. It replaces as many
    // bytes as it is given, not the parameter's full size: three bytes for the 16-byte display
    // list leave the other 13 as they were, and too many would run into the next parameter.
    void SetBytes(const char* name, const QByteArray& bytes) {
        const TParamLookup def = defs.GetParameterDefinition(QLatin1String(name));
        ASSERT_TRUE(def.Found) << name;
        QByteArray& image = def.Block == TParamBlock::System ? images.System : images.UserSetup;
        image.replace(def.Offset, bytes.size(), bytes);
    }
    // Sets only type and version before filling. The image layout stays that of the definitions,
    // so a version older than 1.3.3 tests the fill's own version rules, not another layout.
    TFillOutcome Fill(int type, uint8_t major, uint8_t minor, uint8_t release) {
        d.DisplayType = uint8_t(type);
        d.MajorVersion = major;
        d.MinorRevision = minor;
        d.RevisionRelease = release;
        return FillDisplayFromParameters(d, codec);
    }

    // The codec is built on defs and images, so both must be declared, and thereby initialised,
    // before it.
    TParamDefinitions defs;
    TParamImages images;
    TParamCodec codec;
    TTarsaSeriesDisplayFields d;
};

TEST_F(RecordFillTest, UserSettingsAndLimitsOfACountingDisplay) {
    Set("USERSETUP_LowPreset", "1500");
    Set("USERSETUP_HighPreset", "-20");
    Set("USERSETUP_Reload", "7");
    Set("USERSETUP_CounterScale1", "100");
    Set("USERSETUP_CounterScale2", "250");
    Set("USERSETUP_ProductionReload", "3000");
    Set("SYSTEM_LL_Reload", "-99999");
    Set("SYSTEM_HL_Reload", "999999");
    Set("SYSTEM_HL_HighPreset", "99999");
    Set("SYSTEM_HL_CounterScale2", "9999");
    Set("SYSTEM_PresetMode", "25"); // first digit: 2
    Set("SYSTEM_CounterPrecision", "52");
    Set("SYSTEM_CounterFieldSize", "38");
    d.ENLowPreset = "kept";
    const TFillOutcome outcome = Fill(dtCounting, 1, 3, 3);
    EXPECT_TRUE(outcome.Completed);
    EXPECT_TRUE(outcome.Warnings.isEmpty()) << outcome.Warnings.join('\n').toStdString();
    EXPECT_EQ(d.Preset1, "1500");
    EXPECT_EQ(d.Preset2, "-20");
    EXPECT_EQ(d.InitialValue, "7");
    EXPECT_EQ(d.Input1Factor, "100");
    EXPECT_EQ(d.Input2Factor, "250");
    EXPECT_EQ(d.PacingTime, "3000");
    EXPECT_EQ(d.LLReload, "-99999");
    EXPECT_EQ(d.HLReload, "999999");
    EXPECT_EQ(d.HLHighPreset, "99999");
    EXPECT_EQ(d.HLCounterScale2, "9999");
    EXPECT_EQ(d.PresetMode, 2);
    EXPECT_EQ(d.Precision0, "52");
    EXPECT_EQ(d.DropOff0, 3); // 34h
    EXPECT_EQ(d.FieldSize0, "38");
    EXPECT_EQ(d.Decimal0, 2); // 26h
    // Even a completed fill leaves this field alone, so text already there survives.
    EXPECT_EQ(d.ENLowPreset, "kept");
    EXPECT_EQ(d.DisplayList, QString::fromLatin1(QByteArray(16, '0'))); // all zero bytes become "0"
}

TEST_F(RecordFillTest, ClockOffsetExistsFrom133On) {
    Set("USERSETUP_ClockOffset", "-60");
    Set("SYSTEM_LL_ClockOffset", "-720");
    Set("SYSTEM_HL_ClockOffset", "720");
    d.LLClockOffset = "old low";
    d.HLClockOffset = "old high";
    // The image holds all three values, yet for 1.3.2 the offset becomes 0 and the limits keep
    // their old text. Only the version decides this.
    Fill(dtClock, 1, 3, 2);
    EXPECT_EQ(d.ClockOffset, "0");
    EXPECT_EQ(d.LLClockOffset, "old low");
    EXPECT_EQ(d.HLClockOffset, "old high");
    Fill(dtClock, 1, 3, 3);
    EXPECT_EQ(d.ClockOffset, "-60");
    EXPECT_EQ(d.LLClockOffset, "-720");
    EXPECT_EQ(d.HLClockOffset, "720");
}

TEST_F(RecordFillTest, UserDefinedSubDisplayComesFromTheListAndTheSizes) {
    // FFh marks the user-defined entry, and its position picks the digit from the sizes. The byte
    // 54h reads low half first, giving the text 45; the entry at index 1 takes the second digit,
    // so the size is 5.
    SetBytes("SYSTEM_DisplayList", Bytes({0x01, 0xFF, 0x02}));
    SetBytes("SYSTEM_VirtualDisplaySize", Bytes({0x54})); // the text "45"
    Fill(dtCounting, 1, 3, 3);
    EXPECT_EQ(d.VirtualDisplaySize, "45");
    EXPECT_TRUE(d.HasUserDefinedDisplay);
    EXPECT_EQ(d.UserDefinedDispIndex, 1);
    EXPECT_EQ(d.UserDefinedDispSize, 5);
    // With an FFh entry in the list, zero bytes stay zero bytes. They become the character 0 only
    // in a list without one.
    EXPECT_EQ(d.DisplayList, QString::fromLatin1(Bytes({0x01, 0xFF, 0x02}) + QByteArray(13, '\0')));

    // An FFh entry past the end of the sizes is no user-defined sub-display.
    SetBytes("SYSTEM_DisplayList", Bytes({0x01, 0x02, 0xFF}));
    // The sizes again give two digits, for index 0 and 1, while FFh now stands at index 2. Index
    // and size must go back to 0 rather than keep the values of the first fill.
    SetBytes("SYSTEM_VirtualDisplaySize", Bytes({0x54, 0x00}));
    Fill(dtCounting, 1, 3, 3);
    EXPECT_FALSE(d.HasUserDefinedDisplay);
    EXPECT_EQ(d.UserDefinedDispIndex, 0);
    EXPECT_EQ(d.UserDefinedDispSize, 0);

    // Before 1.3.0 there is no list.
    Fill(dtCounting, 1, 2, 4);
    EXPECT_EQ(d.DisplayList, "0");
}

TEST_F(RecordFillTest, PrecisionGivesTheDropOff) {
    // 5 is a single hex digit with nothing above it, so the drop-off is 0 and no error.
    Set("SYSTEM_CounterPrecision", "5");
    Fill(dtCounting, 1, 3, 3);
    EXPECT_EQ(d.DropOff0, 0);

    Set("SYSTEM_CounterPrecision", "160"); // A0h: no decimal digit
    // Set to 9 beforehand to show that the failed conversion writes 0 instead of keeping the old
    // value. It adds a warning but does not end the fill.
    d.DropOff0 = 9;
    const TFillOutcome outcome = Fill(dtCounting, 1, 3, 3);
    EXPECT_TRUE(outcome.Completed);
    EXPECT_EQ(d.DropOff0, 0);
    ASSERT_EQ(outcome.Warnings.size(), 1);
    EXPECT_EQ(outcome.Warnings[0],
              "An error occurred while trying to obtain the dropoff from the precision parameter: "
              "The value A is not a valid number.: ");
}

TEST(HighNibbleDigitTest, Table) {
    // The number is written in hex, and the first of at least two digits counts if it is decimal:
    // 52 is 34h and gives 3, 159 is 9Fh and gives 9, 255 is FFh and gives 0. Blanks around the
    // number are ignored, and empty text gives 0.
    const std::pair<const char*, int> cases[] = {
        {"52", 3},  {"5", 0},   {"", 0},  {"  ", 0},   {" 38 ", 2}, {"159", 9},
        {"255", 0}, {"160", 0}, {"x", 0}, {"4096", 1}, // 1000h: the first of its digits
    };
    for (const auto& [text, digit] : cases)
        EXPECT_EQ(HighNibbleDigit(text), digit) << text;
    QString warning;
    // A result of 0 can mean a real 0 or a failure, and only the warning tells them apart. The
    // pointer may be left out, as the table above does.
    HighNibbleDigit("x", &warning);
    EXPECT_TRUE(warning.startsWith(kDropOffFailurePrefix)) << warning.toStdString();
    // Cleared first, so that text from the previous call cannot be taken for a new warning.
    warning.clear();
    HighNibbleDigit("159", &warning);
    EXPECT_TRUE(warning.isEmpty());
}

TEST(DefaultTimerDisplaySizeTest, Table) {
    const int expected[] = {2, 2, 2, 3, 4, 6, 4, 2};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(DefaultTimerDisplaySize(uint8_t(type)), expected[type]) << type;
    EXPECT_EQ(HexDigitValue(u'7'), 7);
    EXPECT_EQ(HexDigitValue(u'f'), 15);
    // Only lower-case hex letters are accepted; F has no value although f is 15.
    EXPECT_FALSE(HexDigitValue(u'F').has_value());
    EXPECT_FALSE(HexDigitValue(u'g').has_value());
}

TEST_F(RecordFillTest, TimerDisplaySizeFromASingleSizeOrTheTimerType) {
    Set("SYSTEM_TimerType", "5");
    Set("SYSTEM_TimerPrecision1", "18");
    Set("SYSTEM_TimerFieldSize0", "2");
    Set("SYSTEM_TimerFieldSize1", "37");
    // 06h gives the one-digit text 6, which is used as the size directly. The precision 18 is 12h,
    // so its drop-off is 1, and the field size 37 is 25h, so its decimal is 2.
    SetBytes("SYSTEM_VirtualDisplaySize", Bytes({0x06}));
    Fill(dtTimer, 1, 3, 3);
    EXPECT_EQ(d.TimerType, 5);
    EXPECT_EQ(d.TimerDisplaySize, 6);
    EXPECT_EQ(d.Precision1, "18");
    EXPECT_EQ(d.DropOff1, 1);
    EXPECT_EQ(d.FieldSize1, "37");
    EXPECT_EQ(d.Decimal1, 2);

    Set("SYSTEM_TimerType", "0");
    // Two digits, 45, are no single size, so the timer type decides: type 0 gives 2, neither 4 nor
    // 5.
    SetBytes("SYSTEM_VirtualDisplaySize", Bytes({0x54}));
    Fill(dtTimer, 1, 3, 3);
    EXPECT_EQ(d.TimerDisplaySize, 2); // the default for seconds
}

TEST_F(RecordFillTest, RateShowsDownTimeInItsTimerType) {
    Set("SYSTEM_RateDisplayFactor", "1");
    // Any value but 0 should count as true here; 3 is used rather than 1.
    Set("SYSTEM_RateShowDownTime", "3");
    Set("SYSTEM_TimerType", "4");
    Set("SYSTEM_RatePrecision", "16");
    Fill(dtRate, 1, 3, 3);
    EXPECT_EQ(d.RateType, 1);
    EXPECT_TRUE(d.RateShowDownTime);
    EXPECT_EQ(d.TimerType, 4);
    EXPECT_EQ(d.DropOff0, 1);

    Set("SYSTEM_RateShowDownTime", "0");
    // The image still holds timer type 4. Keeping 6 therefore shows that the parameter was not
    // read at all.
    d.TimerType = 6;
    Fill(dtRate, 1, 3, 3);
    EXPECT_FALSE(d.RateShowDownTime);
    EXPECT_EQ(d.TimerType, 6); // not read without down time
}

TEST_F(RecordFillTest, ParallelAndAnalogFormatsFollowTheFirmware) {
    Set("SYSTEM_ParallelPrecision", "33");
    Set("SYSTEM_ParallelFieldSize", "21");
    // Parallel formats count from 1.2.4 on. Just before that the stored 33 and 21 are ignored and
    // the fields read 0; from then on 33 is 21h and gives drop-off 2, and 21 is 15h and gives
    // decimal 1.
    Fill(dtParallel, 1, 2, 3);
    EXPECT_EQ(d.Precision0, "0");
    EXPECT_EQ(d.FieldSize0, "0");
    EXPECT_EQ(d.DropOff0, 0);
    EXPECT_EQ(d.Decimal0, 0);
    Fill(dtParallel, 1, 2, 4);
    EXPECT_EQ(d.Precision0, "33");
    EXPECT_EQ(d.DropOff0, 2);
    EXPECT_EQ(d.Decimal0, 1);

    Set("SYSTEM_AnalogPrecision", "17");
    Set("SYSTEM_AnalogRange", "4");
    Set("SYSTEM_AnalogTopDisplay", "10000");
    Set("SYSTEM_AnalogBottomDisplay", "-500");
    // Precision0 still holds 33 from the parallel fill, so the 0 expected here shows that firmware
    // before 1.1.9 has the field reset, not skipped.
    Fill(dtAnalog, 1, 1, 8);
    EXPECT_EQ(d.Precision0, "0");
    EXPECT_EQ(d.AnalogTop, 0);
    Fill(dtAnalog, 1, 1, 9);
    EXPECT_EQ(d.Precision0, "17");
    EXPECT_EQ(d.DropOff0, 1);
    EXPECT_EQ(d.AnalogType, 4);
    EXPECT_EQ(d.AnalogTop, 10000);
    EXPECT_EQ(d.AnalogBottom, -500);
}

TEST_F(RecordFillTest, ProductionFormatsByFirmwareAndProcessVariable) {
    Set("SYSTEM_CounterPrecision", "16");
    Set("SYSTEM_ProdMonPrecision", "32");
    Set("SYSTEM_ProdMonFieldSize", "21");
    // The process variable is an index into this list. Location 1 picks 06h, the efficiency
    // display, while location 0 picks 02h, a counter. An entry 0Ch anywhere in the list enables
    // the average rate.
    SetBytes("SYSTEM_DisplayList", Bytes({0x02, 0x06, 0x0C}));
    Set("SYSTEM_ProcessVariableLocation", "1");

    Fill(dtProduction, 1, 2, 4);
    EXPECT_FALSE(d.ProdMonIsEfficiency);
    EXPECT_EQ(d.ProcessVariable, "");
    EXPECT_EQ(d.Precision0, "0");
    EXPECT_TRUE(d.AvgRateDisabled);

    Fill(dtProduction, 1, 3, 2);
    EXPECT_FALSE(d.ProdMonIsEfficiency);
    EXPECT_EQ(d.Precision0, "16");
    EXPECT_EQ(d.EfficiencyPrecision, "0");
    // For 1.3.2 the efficiency precision text stays 0, but the drop-off is already worked out from
    // the stored 32, which is 20h and gives 2.
    EXPECT_EQ(d.EfficiencyDropOff, 2);
    EXPECT_FALSE(d.AvgRateDisabled); // 0Ch in the list

    Fill(dtProduction, 1, 3, 3);
    EXPECT_EQ(d.ProcessVariable, "1");
    EXPECT_TRUE(d.ProdMonIsEfficiency);
    EXPECT_EQ(d.EfficiencyPrecision, "32");
    EXPECT_EQ(d.EfficiencyDropOff, 2);
    EXPECT_EQ(d.EfficiencyFieldSize, "21");
    EXPECT_EQ(d.EfficiencyDecimal, 1);
    EXPECT_EQ(d.Precision0, "16");
    EXPECT_EQ(d.DropOff0, 1);

    Set("SYSTEM_ProcessVariableLocation", "0"); // a counter sub-display
    Fill(dtProduction, 1, 3, 3);
    EXPECT_FALSE(d.ProdMonIsEfficiency);
    EXPECT_EQ(d.EfficiencyDropOff, 2);

    Set("SYSTEM_ProcessVariableLocation", "40"); // past the list's end: no efficiency display
    // The third byte is written as zero on purpose: it removes 0Ch from the list, and the average
    // rate becomes disabled.
    SetBytes("SYSTEM_DisplayList", Bytes({0x02, 0x06, 0x00}));
    const TFillOutcome outcome = Fill(dtProduction, 1, 3, 3);
    EXPECT_TRUE(outcome.Completed);
    EXPECT_FALSE(d.ProdMonIsEfficiency);
    EXPECT_TRUE(d.AvgRateDisabled);
}

// A unit of 1.3.1 whose display list is three bytes long.
class ShortListFillTest : public RecordFillTest {
  protected:
    // Offsets run within each block: the list takes SYSTEM bytes 0 to 2, the precision byte 3 and
    // the preset mode bytes 4 to 9, while USERSETUP starts again at 0. Parameters not named here
    // do not exist for the fill.
    ShortListFillTest()
        : RecordFillTest(
              MakeDefinitions({{"SYSTEM_DisplayList", 0, 3, 2},
                               {"SYSTEM_CounterPrecision", 3, 1, 0},
                               {"SYSTEM_PresetMode", 4, 6, 2}, // a text, to break the fill
                               {"USERSETUP_LowPreset", 0, 4, 0}})) {}
};

TEST_F(ShortListFillTest, ZeroEntriesOfAListWithoutUserDisplayBecomeZeroCharacters) {
    // The middle byte 00h must come out as the character 0, which is 30h. 0Ch stays as it is and
    // keeps the average rate enabled.
    SetBytes("SYSTEM_DisplayList", Bytes({0x01, 0x00, 0x0C}));
    Set("SYSTEM_PresetMode", "1");
    Fill(dtProduction, 1, 3, 1);
    EXPECT_EQ(d.DisplayList, QString::fromLatin1(Bytes({0x01, '0', 0x0C})));
    EXPECT_FALSE(d.AvgRateDisabled);
}

TEST_F(ShortListFillTest, MissingParametersKeepTheirFields) {
    d.Preset2 = "old preset";
    d.HLReload = "old limit";
    d.AnalogTop = 77;
    Set("USERSETUP_LowPreset", "12");
    Set("SYSTEM_PresetMode", "3");
    const TFillOutcome outcome = Fill(dtAnalog, 1, 3, 3);
    // A parameter without a definition is no failure: the fill passes over its field and runs to
    // the end.
    EXPECT_TRUE(outcome.Completed);
    EXPECT_EQ(d.Preset1, "12");
    EXPECT_EQ(d.Preset2, "old preset"); // never the parameter's name
    EXPECT_EQ(d.HLReload, "old limit");
    EXPECT_EQ(d.AnalogTop, 77);
    EXPECT_EQ(d.PresetMode, 3);
}

TEST_F(ShortListFillTest, AFirstDigitThatIsNoDigitEndsTheFillThere) {
    Set("USERSETUP_LowPreset", "12");
    Set("SYSTEM_PresetMode", "x9");
    SetBytes("SYSTEM_DisplayList", Bytes({0x01, 0x02, 0x03}));
    d.DisplayList = "old list";
    const TFillOutcome outcome = Fill(dtCounting, 1, 3, 3);
    // Unlike a bad drop-off, this error stops the fill. Fields set earlier keep their new values,
    // so the caller is left with a partly filled record and must look at Completed.
    EXPECT_FALSE(outcome.Completed);
    EXPECT_EQ(d.Preset1, "12");           // set before the failing step
    EXPECT_EQ(d.DisplayList, "old list"); // after it
    ASSERT_EQ(outcome.Warnings.size(), 1);
    EXPECT_EQ(outcome.Warnings[0],
              kFillFailurePrefix + "The value x is not a valid number.: " + ErrorAdvice);
}

TEST(StoreDeviceFieldsTest, KeepsWhatThePollThreadOwns) {
    TTarsaSeriesDisplay display;
    display.LiveValues[0] = "123";
    display.CommStatus = status::Waiting;
    display.StatusDetail = "";
    display.LastPollTime = 45000.5;
    // A snapshot taken before a long operation grows old while the poll goes on. Storing it must
    // bring in what was learnt, such as the preset, without putting back old live values, status
    // or poll time.
    TTarsaSeriesDisplayFields learnt = display.Snapshot();
    learnt.Preset1 = "10";
    learnt.LiveValues[0] = "stale";
    learnt.CommStatus = "stale";
    learnt.LastPollTime = 1;
    StoreDeviceFields(display, learnt);
    EXPECT_EQ(display.Preset1, "10");
    EXPECT_EQ(display.LiveValues[0], "123");
    EXPECT_EQ(display.CommStatus, status::Waiting);
    EXPECT_EQ(display.LastPollTime, 45000.5);
}

} // namespace
} // namespace pollara
