// Labels, timer texts and masks, pacing sentences and scaled values of a display.
#include "model/ValueFormat.h"

#include "model/PrintQt.h"

#include <gtest/gtest.h>

#include <optional>

namespace pollara {
namespace {

// Builds a timer display with just the settings the timer functions need. The two field sizes are
// texts, as the display record holds them, so rows can also pass empty or unreadable ones.
TTarsaSeriesDisplayFields Timer(uint8_t timerType, const char* fieldSize0, const char* fieldSize1) {
    TTarsaSeriesDisplayFields display;
    display.DisplayType = dtTimer;
    display.TimerType = timerType;
    display.FieldSize0 = fieldSize0;
    display.FieldSize1 = fieldSize1;
    return display;
}

// The tables run one entry past the last known display, timer and range value, so 7 checks the
// first unknown number. Rate units end earlier, at 2. An unknown number gives an empty label, not
// a fallback as AcqModelName does.
TEST(ValueFormat, LabelTables) {
    TTarsaSeriesDisplayFields d;
    const char* types[] = {"140 (Counter)",
                           "260 (Rate Monitor)",
                           "330 (Timer)",
                           "375 (Clock)",
                           "380 (Parallel)",
                           "385 (Analog)",
                           "490 (Production Monitor)",
                           ""};
    const char* timers[] = {"(SS)", "(MM)", "(HH)", "(DD)", "(MM:SS)", "(HH:MM:SS)", "(HH:MM)", ""};
    const char* ranges[] = {"1mA", "20mA", "20mV", "1V", "5V", "10V", "100V", ""};
    const char* rates[] = {"(RPS)", "(RPM)", "(RPH)", "", "", "", "", ""};
    for (int value = 0; value < 8; ++value) {
        // One number drives all four settings, as each label function is expected to look only at
        // its own.
        d.DisplayType = d.TimerType = d.AnalogType = d.RateType = uint8_t(value);
        EXPECT_EQ(DisplayTypeText(d), types[value]) << value;
        EXPECT_EQ(TimerFormatText(d), timers[value]) << value;
        EXPECT_EQ(AnalogRangeText(d), ranges[value]) << value;
        EXPECT_EQ(RateUnitText(d), rates[value]) << value;
    }
    d.DisplayType = d.TimerType = d.AnalogType = d.RateType = 255;
    EXPECT_TRUE(DisplayTypeText(d).isEmpty());
    EXPECT_TRUE(TimerFormatText(d).isEmpty());
    EXPECT_TRUE(AnalogRangeText(d).isEmpty());
    EXPECT_TRUE(RateUnitText(d).isEmpty());
}

// A field size packs two numbers: the high hex digit is the count of decimals, the low one the
// full width. The whole digits are what is left after the decimals and the point: 21 is 15h, so 5
// - 1 - 1 = 3. Without decimals no point is taken off, so 5 stays 5.
TEST(ValueFormat, TimerFieldWidths) {
    struct Case {
        uint8_t timerType;
        const char* fs0;
        const char* fs1;
        TimerWidths widths;
    };
    // The widths are the first part's digits, the second number and the decimals. One-unit forms
    // split FieldSize0, whereas the forms with a colon split FieldSize1 for their last part: 37 is
    // 25h and gives 5 - 2 - 1 = 2 digits with 2 decimals. Texts that are no number count as 0.
    const Case cases[] = {
        {ttSeconds, "21", "", {3, 0, 1}},      // 15h: one decimal, width 5
        {ttSeconds, " 21 ", "37", {3, 37, 1}}, // one-unit forms keep FieldSize1 whole
        {ttDays, "5", "", {5, 0, 0}},
        {ttSeconds, "16", "", {-2, 0, 1}}, // 10h: width 0 leaves a negative count
        {ttMinSec, "2", "2", {2, 2, 0}},
        {ttHourMinSec, "2", "37", {2, 2, 2}}, // 25h: two decimals, width 5
        {ttHourMin, "3", "20", {3, 2, 1}},    // 14h
        {ttMinSec, "", "", {0, 0, 0}},
        {ttSeconds, "x", "y", {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimerFieldWidths(Timer(c.timerType, c.fs0, c.fs1)), c.widths)
            << int(c.timerType) << " " << c.fs0 << " " << c.fs1;
}

// Stored values are hundredths of a second. 366050 is 3660.5 s, which splits into 1 hour, 1 minute
// and 0.5 s, shown as "01:01:00.50". In the hours and minutes form the rest stays in the minutes:
// 729000 is 7290 s, so 2 hours and 1.5 minutes.
TEST(ValueFormat, FormatTimerValueGivesMaskAndText) {
    struct Case {
        uint8_t timerType;
        const char* fs0;
        const char* fs1;
        const char* stored;
        const char* mask;
        const char* text;
    };
    // The mask follows the widths, not the value. For size 21 it has 3 digits, a point and 1
    // decimal, so five "c". With empty sizes only the colon is left in the mask, yet the value is
    // still written out as "0:09".
    const Case cases[] = {
        {ttMinSec, "2", "2", "905", "!00:00", "00:09"},
        {ttMinSec, "2", "2", "6500", "!00:00", "01:05"},
        // The last part's leading "0" follows the rounded text: 9.5 s shows as "10", not "010".
        {ttMinSec, "2", "2", "950", "!00:00", "00:10"},
        {ttMinSec, "2", "20", "999", "!00:00.9", "00:10.0"},
        {ttMinSec, "2", "20", "905", "!00:00.9", "00:09.1"},
        // A negative last part gets no "0" in front of its sign.
        {ttMinSec, "2", "2", "-500", "!00:00", "00:-5"},
        {ttMinSec, "2", "37", "6050", "!00:00.99", "01:00.50"},
        {ttMinSec, "", "", "905", "!:", "0:09"},
        {ttHourMinSec, "2", "37", "366050", "!00:00:00.99", "01:01:00.50"},
        {ttHourMinSec, "3", "2", "3966000", "!000:00:00", "011:01:00"},
        {ttHourMin, "3", "20", "729000", "!000:00c9", "002:01.5"},
        {ttHourMin, "2", "2", "4320000", "!00:00", "12:00"},
        {ttSeconds, "21", "", "12340", "ccccc;0; ", "123.4"},
        {ttSeconds, "3", "", "12340", "ccc;0; ", "123"},
        {ttMinutes, "36", "", "4500", "cccc;0; ", "0.75"}, // 24h: two decimals, width 4
        {ttHours, "3", "", "720000", "ccc;0; ", "2"},
        {ttDays, "17", "", "12960000", "cc;0; ", "1.5"}, // 11h: negative lead adds nothing
        {ttSeconds, "21", "", " 500 ", "ccccc;0; ", "5.0"},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<TimerText> result =
            FormatTimerValue(Timer(c.timerType, c.fs0, c.fs1), c.stored, &error);
        // This has to be an ASSERT: it leaves the test on failure, before the empty optional would
        // be dereferenced below.
        ASSERT_TRUE(result) << c.stored << ": " << error.toStdString();
        EXPECT_EQ(result->EditMask, c.mask) << int(c.timerType) << " " << c.stored;
        EXPECT_EQ(result->Value, c.text) << int(c.timerType) << " " << c.stored;
    }
}

// An unreadable number, one beyond the range and an unknown format each have their own message.
// The last row stores a readable 100, so the format alone causes the failure.
TEST(ValueFormat, FormatTimerValueReportsWhatItCannotShow) {
    struct Case {
        uint8_t timerType;
        const char* stored;
        const char* error;
    };
    const Case cases[] = {
        {ttMinSec, "", "The value  is not a valid number."},
        {ttSeconds, "abc", "The value abc is not a valid number."},
        {ttHourMinSec, "1e30", "The value 1e30 is too large."},
        {7, "100", "The timer format 7 is not known."},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(FormatTimerValue(Timer(c.timerType, "2", "2"), c.stored, &error)) << c.stored;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(FormatTimerValue(Timer(ttSeconds, "2", "2"), "x")); // no error text wanted
}

// Zeros are put in front until two characters stand before the colon, or before the point if there
// is no colon. "1.5:3" stays as it is because three characters already precede its colon, and "7"
// because it has no separator at all.
TEST(ValueFormat, PadTimerText) {
    const std::pair<const char*, const char*> cases[] = {
        {"9.5", "09.5"},    {"5:07", "05:07"}, {"123.5", "123.5"},      {"7", "7"},
        {":30", "00:30"},   {".5", "00.5"},    {"1:02:03", "01:02:03"}, {"100:00", "100:00"},
        {"1.5:3", "1.5:3"}, {"", ""},
    };
    for (const auto& [text, padded] : cases)
        EXPECT_EQ(PadTimerText(text), padded) << text;
}

// The inverse of FormatTimerValue: each part is scaled to its unit and the sum is given in
// hundredths of a second. Parts are read from the largest unit down and missing ones count as
// nothing, so "1:30" in the hours, minutes and seconds form is 5400 s, stored as 540000.
TEST(ValueFormat, ParseTimerTextGivesWholeHundredths) {
    struct Case {
        uint8_t timerType;
        const char* shown;
        const char* stored;
    };
    // All rows use field sizes of 2, which have no decimals, and "01:00.50" still reads as 6050:
    // the sizes shape what is shown but don't limit what is read.
    const Case cases[] = {
        {ttMinSec, "01:30", "9000"},
        {ttMinSec, "1", "6000"},
        {ttMinSec, " 1:30 ", "9000"},
        {ttMinSec, "01:00.50", "6050"},
        {ttSeconds, "123.4", "12340"},
        {ttSeconds, "1.15", "115"},  // not 114 from binary noise
        {ttSeconds, "1.155", "115"}, // real fractions of a hundredth are cut off
        {ttSeconds, "-1.5", "-150"},
        {ttMinutes, "0.75", "4500"},
        {ttHours, "2", "720000"},
        {ttDays, "1.5", "12960000"},
        {ttHourMinSec, "01:01:00.50", "366050"},
        {ttHourMinSec, "1:30", "540000"},
        {ttHourMinSec, "2", "720000"},
        {ttHourMinSec, "01: 1:00", "366000"},
        {ttHourMin, "002:01.5", "729000"},
        {ttHourMin, "3", "1080000"},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<QString> stored =
            ParseTimerText(Timer(c.timerType, "2", "2"), c.shown, &error);
        ASSERT_TRUE(stored) << c.shown << ": " << error.toStdString();
        EXPECT_EQ(*stored, c.stored) << int(c.timerType) << " " << c.shown;
    }
}

// The message names the part that failed, not the whole text. The minutes and seconds form splits
// at the first colon only, so "1:2:3" fails on "2:3". A colon with nothing behind it is an error,
// although leaving out the colon and the part together is allowed.
TEST(ValueFormat, ParseTimerTextFailsOnAnyPartThatIsNoNumber) {
    struct Case {
        uint8_t timerType;
        const char* shown;
        const char* error;
    };
    const Case cases[] = {
        {ttSeconds, "", "The value  is not a valid number."},
        {ttSeconds, "12a", "The value 12a is not a valid number."},
        {ttMinSec, "01:", "The value  is not a valid number."},
        {ttMinSec, "ab:30", "The value ab is not a valid number."},
        {ttMinSec, "1:2:3", "The value 2:3 is not a valid number."},
        {ttHourMinSec, "1:2:x", "The value x is not a valid number."},
        {ttHourMin, "1,5:00", "The value 1,5 is not a valid number."},
        {ttDays, "1e300", "The value 1e300 is too large."},
        // An unknown format must not turn the setting into 0.
        {7, "5", "The timer format 7 is not known."},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ParseTimerText(Timer(c.timerType, "2", "2"), c.shown, &error)) << c.shown;
        EXPECT_EQ(error, c.error) << c.shown;
    }
}

TEST(ValueFormat, TimerTextsGoBackToTheStoredValue) {
    // What the editor shows (format, then pad) reads back to the same hundredths when the
    // form has room for every digit.
    struct Case {
        uint8_t timerType;
        const char* fs0;
        const char* fs1;
        const char* stored;
    };
    // The sizes of 37 and 20 matter here: they give the decimals that the stored values need. The
    // last row is 359999.99 s, or 99 hours, 59 minutes and 59.99 seconds, where every part is at
    // its limit and a rounding slip would show.
    const Case cases[] = {
        {ttMinSec, "2", "37", "6050"},         {ttHourMinSec, "2", "37", "366050"},
        {ttHourMin, "3", "20", "729000"},      {ttSeconds, "37", "", "12345"},
        {ttHourMinSec, "3", "37", "35999999"},
    };
    for (const Case& c : cases) {
        const TTarsaSeriesDisplayFields display = Timer(c.timerType, c.fs0, c.fs1);
        const std::optional<TimerText> shown = FormatTimerValue(display, c.stored);
        ASSERT_TRUE(shown) << c.stored;
        // A failed parse gives an empty optional, which never equals a text, so this one
        // comparison covers both failure and a wrong value.
        EXPECT_EQ(ParseTimerText(display, PadTimerText(shown->Value)), QString(c.stored))
            << shown->Value.toStdString();
    }
}

// The pacing time is in hundredths of a second per piece: 3000 is 30 s, or 0.5 minutes. The pieces
// form divides the hours by it, 8 * 3600 / 30 = 960. Only production displays have such a
// sentence; the others get an empty text.
TEST(ValueFormat, PacingTimeText) {
    struct Case {
        uint8_t displayType;
        const char* pacing;
        uint8_t type;
        uint8_t minSec;
        double hours;
        const char* text;
    };
    // Rounding to two decimals is for the text only. With 0.125 hours and 36 s per piece the count
    // is 450 / 36 = 12.5, while the hours are shown as 0.12, which would have given 12. A pacing
    // time of 0 is fine per piece, but can't be divided by in the pieces form.
    const Case cases[] = {
        {dtProduction, "3000", 0, 0, 1, "30 seconds per piece"},
        {dtProduction, "3000", 0, 1, 1, "0.5 minutes per piece"},
        {dtProduction, "3000", 1, 0, 8, "960 pieces in 8 hour(s)"},
        {dtProduction, "3000", 1, 1, 8, "960 pieces in 8 hour(s)"}, // the pieces form wins
        {dtProduction, "12.5", 0, 0, 1, "0.12 seconds per piece"},  // half to even
        {dtProduction, "37.5", 0, 0, 1, "0.38 seconds per piece"},
        {dtProduction, "7", 1, 0, 1, "51428.57 pieces in 1 hour(s)"},
        {dtProduction, "3600", 1, 0, 0.125, "12.5 pieces in 0.12 hour(s)"},
        {dtProduction, "0", 0, 0, 1, "0 seconds per piece"},
        {dtProduction, "0", 1, 0, 1, ""}, // no pieces from a pacing time of 0
        {dtProduction, "", 0, 0, 1, ""},
        {dtProduction, "abc", 0, 0, 1, ""},
        {dtCounting, "3000", 0, 0, 1, ""},
        {dtTimer, "3000", 1, 0, 8, ""},
    };
    for (const Case& c : cases) {
        TTarsaSeriesDisplayFields display;
        display.DisplayType = c.displayType;
        display.PacingTime = c.pacing;
        display.PacingTimeType = c.type;
        display.PacingTimeMinSec = c.minSec;
        display.PacingTimeNumHours = c.hours;
        EXPECT_EQ(PacingTimeText(display), c.text) << c.pacing << " type " << int(c.type);
    }
}

// The digits are the drop-off and the decimals added together.
TEST(ValueFormat, ScaleDigitsPerSetting) {
    TTarsaSeriesDisplayFields display;
    // The two pairs add up to different sums, 1 + 2 = 3 and 0 + 1 = 1, so each result shows which
    // pair was used, and 0 shows that neither was.
    display.DropOff0 = 1;
    display.Decimal0 = 2;
    display.EfficiencyDropOff = 0;
    display.EfficiencyDecimal = 1;
    struct Case {
        uint8_t type;
        bool efficiency;
        ScaledSetting setting;
        int digits;
    };
    // In a production display the efficiency pair replaces the normal one for the presets only.
    // The input factors keep the normal pair either way, and the initial value isn't scaled.
    const Case cases[] = {
        {dtCounting, false, ScaledSetting::Preset1, 3},
        {dtCounting, false, ScaledSetting::InitialValue, 3},
        {dtCounting, true, ScaledSetting::Preset2, 3}, // the efficiency pair is production's
        {dtRate, false, ScaledSetting::Input2Factor, 3},
        {dtProduction, false, ScaledSetting::Preset1, 3},
        {dtProduction, false, ScaledSetting::InitialValue, 0},
        {dtProduction, false, ScaledSetting::Input1Factor, 3},
        {dtProduction, true, ScaledSetting::Preset1, 1},
        {dtProduction, true, ScaledSetting::Preset2, 1},
        {dtProduction, true, ScaledSetting::InitialValue, 0},
        {dtProduction, true, ScaledSetting::Input2Factor, 3},
    };
    for (const Case& c : cases) {
        display.DisplayType = c.type;
        display.ProdMonIsEfficiency = c.efficiency;
        EXPECT_EQ(ScaleDigits(display, c.setting), c.digits)
            << int(c.type) << " " << c.efficiency << " " << int(c.setting);
    }
}

// The stored text is a whole number with the point left out: 1234 with 2 digits is shown as 12.34,
// and reading multiplies by 100 again. Trailing zeros may be dropped, as 1200 shown as "12" still
// comes back as 1200.
TEST(ValueFormat, ScaledValuesBothWays) {
    struct Case {
        const char* stored;
        int digits;
        const char* shown;
    };
    const Case cases[] = {
        {"1234", 2, "12.34"}, {"1200", 2, "12"}, {"-5", 1, "-0.5"},        {"1234", 0, "1234"},
        {"5", 4, "0.0005"},   {"0", 3, "0"},     {"999999", 3, "999.999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatScaledValue(c.stored, c.digits), QString(c.shown)) << c.stored;
        EXPECT_EQ(UnscaleValue(c.shown, c.digits), QString(c.stored)) << c.shown;
    }
    EXPECT_EQ(UnscaleValue("12.345", 2), QString("1234.5")); // the device takes no fraction
    EXPECT_EQ(UnscaleValue(" 7 ", 0), QString("7"));
}

// Both directions refuse the same texts and quote them unchanged in the same message.
TEST(ValueFormat, ScaledValuesReportTextsThatAreNoNumbers) {
    const char* bad[] = {"", "abc", "1,500", "12..3"};
    for (const char* text : bad) {
        QString error;
        EXPECT_FALSE(FormatScaledValue(text, 2, &error)) << text;
        EXPECT_EQ(error, QString("The value %1 is not a valid number.").arg(text));
        // Emptied so that the next check can't pass on the message left by the call before.
        error.clear();
        EXPECT_FALSE(UnscaleValue(text, 2, &error)) << text;
        EXPECT_EQ(error, QString("The value %1 is not a valid number.").arg(text));
    }
    QString error;
    // 1e300 is itself a readable number; shifted by 10 digits it would be 1e310, beyond the
    // largest double of about 1.8e308, so the size check has to cover the scaled result.
    EXPECT_FALSE(UnscaleValue("1e300", 10, &error));
    EXPECT_EQ(error, "The value 1e300 is too large.");
}

// The mask gets one "c" for each character of the given text, plus one for the point if there are
// decimals: "-99999" with 1 digit makes 6 + 1 = 7. "c" takes any character, which leaves room for
// a sign or point, whereas the integer mask uses "9" and so allows only digits and blanks.
TEST(ValueFormat, NumericEditMasks) {
    EXPECT_EQ(NumericEditMask("9999", 2), "ccccc;0; ");
    EXPECT_EQ(NumericEditMask("9999", 0), "cccc;0; ");
    EXPECT_EQ(NumericEditMask("-99999", 1), "ccccccc;0; ");
    EXPECT_EQ(NumericEditMask("", 0), ";0; ");
    EXPECT_EQ(IntegerEditMask("999999"), "999999;0; ");
}

} // namespace
} // namespace pollara
