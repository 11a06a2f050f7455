// The settings page's rules without widgets: fill, editable fields, typing filter, caret,
// leave checks, pacing time model and the values a write sends.
#include "workspace/SettingsEditor.h"

#include "model/EditMask.h"
#include "model/PrintQt.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Checks the settings page on plain display records, from the texts it shows to the pacing time it
// stores. The fixtures start from Loaded, which marks version and settings as read, and add the
// stored strings of one display type. SettingsPageFor turns a record into texts, masks and enabled
// flags; the key filters and leave checks use the same record to judge what is typed. The pacing
// functions change the record they are given, so the steps in their tests build on one another.
TTarsaSeriesDisplayFields Loaded(int type, uint8_t major = 1, uint8_t minor = 3,
                                 uint8_t release = 3) {
    TTarsaSeriesDisplayFields display;
    display.DisplayType = uint8_t(type);
    display.DisplayAddress = QStringLiteral("01");
    display.VersionInfoObtained = true;
    display.SettingsLoaded = true;
    display.MajorVersion = major;
    display.MinorRevision = minor;
    display.RevisionRelease = release;
    return display;
}

// Stored numbers carry no point: with Decimal0 2 and DropOff0 0, 12345 reads 123.45. The lengths
// of the nines return in the masks, where six nines give seven positions and four give five.
// PresetMode 3 makes both presets editable.
TTarsaSeriesDisplayFields Counting() {
    TTarsaSeriesDisplayFields display = Loaded(dtCounting);
    display.DropOff0 = 0;
    display.Decimal0 = 2;
    display.HLReload = QStringLiteral("999999");
    display.HLLowPreset = QStringLiteral("999999");
    display.HLHighPreset = QStringLiteral("999999");
    display.HLCounterScale1 = QStringLiteral("9999");
    display.HLCounterScale2 = QStringLiteral("9999");
    display.InitialValue = QStringLiteral("12345");
    display.Preset1 = QStringLiteral("1200");
    display.Preset2 = QStringLiteral("50000");
    display.Input1Factor = QStringLiteral("100");
    display.Input2Factor = QStringLiteral("250");
    display.PresetMode = 3;
    return display;
}

// A timer in MM:SS with one decimal: FieldSize0 2 (two minute digits), FieldSize1 0x14 (one
// decimal in a width of four: two second digits).
TTarsaSeriesDisplayFields MinSecTimer() {
    TTarsaSeriesDisplayFields display = Loaded(dtTimer, 1, 2, 0);
    display.TimerType = 4;
    display.FieldSize0 = QStringLiteral("2");
    display.FieldSize1 = QStringLiteral("20");
    // Hundredths of a second: 33050 / 100 is 330.5 seconds, or 5 minutes and 30.5 seconds.
    display.Preset1 = QStringLiteral("33050"); // 5:30.5
    display.Preset2 = QStringLiteral("910");
    display.InitialValue = QStringLiteral("0");
    display.PresetMode = 1;
    return display;
}

// Presets are scaled by DropOff0 + Decimal0, here two digits, so a stored 10 reads 0.1, while
// InitialValue is taken unscaled. PacingTime is in hundredths of a second: 3000 is 30 seconds a
// piece.
TTarsaSeriesDisplayFields Production() {
    TTarsaSeriesDisplayFields display = Loaded(dtProduction);
    display.HLReload = QStringLiteral("999");
    display.HLHighPreset = QStringLiteral("9999");
    display.DropOff0 = 1;
    display.Decimal0 = 1;
    display.InitialValue = QStringLiteral("500");
    display.Preset1 = QStringLiteral("10");
    display.Preset2 = QStringLiteral("20");
    display.PacingTime = QStringLiteral("3000");
    display.PacingTimeNumHours = 1;
    return display;
}

TEST(SettingsFill, CountingDisplayShowsScaledValuesInMaskedFields) {
    const TSettingsPage page = SettingsPageFor(Counting());
    EXPECT_TRUE(page.Failure.isEmpty()) << page.Failure.toStdString();
    EXPECT_EQ(page.InitialValue.Text, "123.45");
    EXPECT_EQ(page.InitialValue.EditMask, "ccccccc;0; ");
    EXPECT_EQ(page.InitialValue.MaxLength, 6);
    // Trailing zeros and a bare point are dropped: 1200 with two decimals is 12.00 and shows as
    // 12.
    EXPECT_EQ(page.Preset1.Text, "12");
    EXPECT_EQ(page.Preset2.Text, "500");
    EXPECT_EQ(page.Input1Factor.Text, "1");
    EXPECT_EQ(page.Input2Factor.Text, "2.5");
    EXPECT_EQ(page.Input2Factor.EditMask, "ccccc;0; ");
    for (const TSettingFieldState* field :
         {&page.Preset1, &page.Preset2, &page.InitialValue, &page.Input1Factor, &page.Input2Factor})
        EXPECT_TRUE(field->Enabled);
    EXPECT_FALSE(page.ClockOffset.Enabled);
    EXPECT_TRUE(page.ClockOffset.Text.isEmpty());
    EXPECT_TRUE(page.WriteEnabled);
    EXPECT_FALSE(page.PacingEnabled);
    EXPECT_FALSE(page.TimerFormatVisible);
    // Every mask the fill hands out translates for a Qt edit.
    EXPECT_EQ(ParseEditMask(page.InitialValue.EditMask).QtInputMask, "xxxxxxx; ");
}

TEST(SettingsFill, ProductionInitialValueIsAnIntegerInDigitPositions) {
    const TSettingsPage page = SettingsPageFor(Production());
    EXPECT_EQ(page.InitialValue.Text, "500");
    EXPECT_EQ(page.InitialValue.EditMask, "999;0; ");
    EXPECT_EQ(page.Preset1.Text, "0.1"); // two scale digits
    EXPECT_TRUE(page.PacingEnabled);
    ASSERT_TRUE(page.Pacing);
    EXPECT_EQ(page.Pacing->SecondsPerPiece, "30");
}

// A byte of 128 or more stands for a negative offset: 250 - 256 = -6, while 5 stays 5. With
// firmware 1.3.2 the field is empty and disabled although the record still holds an offset.
TEST(SettingsFill, ClockOffsetIsTheStoredByteReadAsSigned) {
    TTarsaSeriesDisplayFields clock = Loaded(dtClock);
    clock.ClockOffset = QStringLiteral("250");
    TSettingsPage page = SettingsPageFor(clock);
    EXPECT_TRUE(page.ClockOffset.Enabled);
    EXPECT_EQ(page.ClockOffset.Text, "-6");
    clock.ClockOffset = QStringLiteral("5");
    EXPECT_EQ(SettingsPageFor(clock).ClockOffset.Text, "5");

    clock.RevisionRelease = 2; // 132
    page = SettingsPageFor(clock);
    EXPECT_FALSE(page.ClockOffset.Enabled);
    EXPECT_TRUE(page.ClockOffset.Text.isEmpty());
}

// The layout comes from the record: two minute digits, two second digits and one decimal give the
// mask !00:00.9, and 5:30.5 is padded to 05:30.5 so that its digits fall on the mask's positions.
TEST(SettingsFill, TimerShowsItsFormatAndGreysTheFactors) {
    const TSettingsPage page = SettingsPageFor(MinSecTimer());
    EXPECT_TRUE(page.Failure.isEmpty()) << page.Failure.toStdString();
    EXPECT_EQ(page.Preset1.Text, "05:30.5");
    EXPECT_EQ(page.Preset1.EditMask, "!00:00.9");
    EXPECT_EQ(page.Preset2.Text, "00:09.1"); // 910 hundredths, one decimal
    EXPECT_TRUE(page.TimerFormatVisible);
    EXPECT_EQ(page.TimerFormatLabel, "Timer Format: (MM:SS)");
    EXPECT_EQ(page.Input1Factor.Text, "0");
    EXPECT_FALSE(page.Input1Factor.Enabled);
    EXPECT_TRUE(page.Preset1.Enabled);  // PresetMode 1
    EXPECT_FALSE(page.Preset2.Enabled); // only for modes 3 to 5
}

// The fill ends at the first text that is no number and keeps what it set before. A caller must
// therefore look at Failure before it takes a page as complete.
TEST(SettingsFill, AFailureStopsTheFillWhereItHappened) {
    TTarsaSeriesDisplayFields display = Counting();
    display.Preset1 = QStringLiteral("abc");
    const TSettingsPage page = SettingsPageFor(display);
    EXPECT_EQ(page.Failure, "The value abc is not a valid number.");
    EXPECT_EQ(page.InitialValue.Text, "123.45");   // filled before
    EXPECT_TRUE(page.Input1Factor.Text.isEmpty()); // never reached
}

// The page opens in two stages. Without version data no text is set, even if the record holds
// values; with version data but no loaded settings the texts appear, yet the fields and the write
// stay disabled.
TEST(SettingsFill, NothingWithoutVersionAndNothingEditableWithoutSettings) {
    TTarsaSeriesDisplayFields display = Counting();
    display.VersionInfoObtained = false;
    TSettingsPage page = SettingsPageFor(display);
    EXPECT_TRUE(page.InitialValue.Text.isEmpty());
    EXPECT_FALSE(page.WriteEnabled);

    display.VersionInfoObtained = true;
    display.SettingsLoaded = false;
    page = SettingsPageFor(display);
    EXPECT_EQ(page.InitialValue.Text, "123.45");
    EXPECT_FALSE(page.InitialValue.Enabled);
    EXPECT_FALSE(page.Preset1.Enabled);
    EXPECT_FALSE(page.WriteEnabled);
}

TEST(SettingsFill, WriteNeedsTheFirmwareOfEachType) {
    struct Case {
        int type;
        uint8_t major, minor, release;
        bool write;
    };
    const Case cases[] = {
        {dtParallel, 1, 2, 4, true},   {dtParallel, 1, 2, 3, false},   {dtAnalog, 1, 1, 9, true},
        {dtAnalog, 1, 1, 8, false},    {dtTimer, 1, 1, 8, true},       {dtTimer, 1, 1, 7, false},
        {dtProduction, 1, 3, 0, true}, {dtProduction, 1, 2, 9, false}, {dtCounting, 0, 0, 1, true},
        {dtRate, 0, 0, 1, true},       {dtClock, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type << " " << int(c.major) << int(c.minor) << int(c.release));
        TTarsaSeriesDisplayFields display = Loaded(c.type, c.major, c.minor, c.release);
        const TSettingsPage page = SettingsPageFor(display);
        // The write, the field's flag on the page and SettingFieldEditable must agree; a field
        // open for typing while the write is barred would take input that cannot be sent.
        EXPECT_EQ(page.WriteEnabled, c.write);
        EXPECT_EQ(page.InitialValue.Enabled, c.write);
        EXPECT_EQ(SettingFieldEditable(display, SettingField::InitialValue), c.write);
    }
}

// The loop goes on to 6 because the rule for Preset2 has an upper end: mode 6 closes it again but
// leaves Preset1 open.
TEST(SettingsFill, PresetModeDecidesWhichPresetsAreEditable) {
    TTarsaSeriesDisplayFields display = Counting();
    for (int mode = 0; mode <= 6; ++mode) {
        display.PresetMode = uint8_t(mode);
        const TSettingsPage page = SettingsPageFor(display);
        EXPECT_EQ(page.Preset1.Enabled, mode != 0) << mode;
        EXPECT_EQ(page.Preset2.Enabled, mode >= 3 && mode <= 5) << mode;
    }
}

// FilterNumericKey returns the key to let it through and 0 to drop it. The last argument is the
// caret, and it matters: in 123.45 a digit passes at position 1, as the whole part has only three
// of its six places filled. Blanks at the end are unused mask positions and do not count as
// characters.
TEST(SettingsTyping, FilterKeepsDecimalsAndWholePartWithinTheirPlaces) {
    const auto filter = NumericKeyFilterFor(Counting(), SettingField::InitialValue);
    ASSERT_TRUE(filter);
    // "123.45": the decimals are full; behind the point nothing more goes in.
    EXPECT_EQ(FilterNumericKey(*filter, "123.45 ", u'6', 6), 0);
    EXPECT_EQ(FilterNumericKey(*filter, "123.45 ", u'6', 1), u'6'); // in front of the point
    EXPECT_EQ(FilterNumericKey(*filter, "123.4  ", u'6', 5), u'6');
    // No point: six characters fill the whole part; only the point may follow.
    EXPECT_EQ(FilterNumericKey(*filter, "123456 ", u'7', 6), 0);
    EXPECT_EQ(FilterNumericKey(*filter, "123456 ", u'.', 6), u'.');
    EXPECT_EQ(FilterNumericKey(*filter, "12345  ", u'-', 5), u'-');
    // Letters never; Backspace and Delete always.
    EXPECT_EQ(FilterNumericKey(*filter, "1", u'a', 1), 0);
    EXPECT_EQ(FilterNumericKey(*filter, "123456", kBackspaceKey, 6), kBackspaceKey);
    EXPECT_EQ(FilterNumericKey(*filter, "123.45", kDeleteKey, 6), kDeleteKey);
}

// Having no filter is a valid answer, so a caller must test the result before using it: an analog
// display has a filter for Preset1 but none for InitialValue.
TEST(SettingsTyping, FilterTableFollowsTheDisplayType) {
    TTarsaSeriesDisplayFields display = Counting();
    display.DisplayType = dtClock;
    EXPECT_FALSE(NumericKeyFilterFor(display, SettingField::Preset1));
    display.DisplayType = dtAnalog;
    EXPECT_TRUE(NumericKeyFilterFor(display, SettingField::Preset1));
    EXPECT_FALSE(NumericKeyFilterFor(display, SettingField::InitialValue));
    EXPECT_FALSE(NumericKeyFilterFor(display, SettingField::SecondsPerPiece));

    TTarsaSeriesDisplayFields production = Production();
    // With ProdMonIsEfficiency set, the preset takes its scale from the efficiency pair, 1 and 2,
    // not from DropOff0 and Decimal0, 1 and 1. DecimalDigits 2 tells the two sources apart.
    production.ProdMonIsEfficiency = true;
    production.EfficiencyDropOff = 1;
    production.EfficiencyDecimal = 2;
    const auto preset = NumericKeyFilterFor(production, SettingField::Preset1);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->DropOffDigits, 1);
    EXPECT_EQ(preset->DecimalDigits, 2);
    const auto initial = NumericKeyFilterFor(production, SettingField::InitialValue);
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->DropOffDigits + initial->DecimalDigits, 0);
    // The hours edit takes four characters before the point and two decimals.
    const auto hours = NumericKeyFilterFor(production, SettingField::PiecesPerHours2);
    ASSERT_TRUE(hours);
    EXPECT_EQ(FilterNumericKey(*hours, "9999", u'9', 4), 0);
    EXPECT_EQ(FilterNumericKey(*hours, "9999", u'.', 4), u'.');
    EXPECT_EQ(FilterNumericKey(*hours, "99.99", u'9', 5), 0);
}

TEST(SettingsCaret, EnterRightEndAndDelete) {
    EXPECT_EQ(CaretOnEnter(), (TCaretPlace{0, 1}));
    // The arrow is held back when a blank stands at the caret, which keeps it out of the unfilled
    // positions: index 2 of the text is a blank, index 1 the digit 2. At 4 in 1234 there is no
    // character, and the key passes.
    EXPECT_TRUE(SwallowRightArrow("12  ", 2));
    EXPECT_FALSE(SwallowRightArrow("12  ", 1));
    EXPECT_FALSE(SwallowRightArrow("1234", 4));
    // End goes behind the last character that is not blank. In the full text 12345 that would be
    // 5, past the last position, so the result is 4; an empty text gives 0.
    EXPECT_EQ(CaretForEndKey("12.5   "), 4);
    EXPECT_EQ(CaretForEndKey("12345"), 4);
    EXPECT_EQ(CaretForEndKey(""), 0);
    // A blank left at the caret is closed up: the rest moves one place left and a blank is added
    // at the end, so the text keeps its six characters. With the caret behind the last character
    // nothing moves.
    const TDeleteShift shifted = ShiftAfterDelete("1 345 ", 1);
    EXPECT_EQ(shifted.Text, "1345  ");
    EXPECT_EQ(shifted.Caret, (TCaretPlace{1, 1}));
    EXPECT_EQ(ShiftAfterDelete("123", 3).Text, "123");
}

// A check returns its verdict together with the text to put in the field. Blank input is accepted
// and replaced, by 0 for a scaled value but by 1 for a factor, because a factor of 0 is itself
// refused.
TEST(SettingsLeave, ScaledAndFactorFields) {
    const TTarsaSeriesDisplayFields display = Counting();
    TFieldCheck check = CheckSettingField(display, SettingField::Preset1, "   ");
    EXPECT_TRUE(check.Ok);
    EXPECT_EQ(check.Text, "0");
    check = CheckSettingField(display, SettingField::InitialValue, "12a ");
    EXPECT_FALSE(check.Ok);
    EXPECT_TRUE(check.KeepFocus);
    EXPECT_EQ(check.Information, QStringList{"The value 12a is not a valid number."});

    check = CheckSettingField(display, SettingField::Input1Factor, "");
    EXPECT_TRUE(check.Ok);
    EXPECT_EQ(check.Text, "1");
    check = CheckSettingField(display, SettingField::Input2Factor, "-2");
    EXPECT_FALSE(check.Ok);
    EXPECT_TRUE(check.KeepFocus);
    EXPECT_EQ(check.Information, QStringList{"The input factor must be greater than zero."});
    check = CheckSettingField(display, SettingField::Input2Factor, "0");
    EXPECT_FALSE(check.Ok);
    EXPECT_TRUE(CheckSettingField(display, SettingField::Input2Factor, "2.5").Ok);
}

// A value out of range does not hold the focus here; check.Text brings back the stored offset, 250
// read as -6. Both -12 and 12 are allowed. Empty input is accepted and also returns to -6, not to
// 0.
TEST(SettingsLeave, ClockOffset) {
    TTarsaSeriesDisplayFields clock = Loaded(dtClock);
    clock.ClockOffset = QStringLiteral("250");
    EXPECT_TRUE(CheckSettingField(clock, SettingField::ClockOffset, "-12").Ok);
    EXPECT_TRUE(CheckSettingField(clock, SettingField::ClockOffset, "12").Ok);
    TFieldCheck check = CheckSettingField(clock, SettingField::ClockOffset, "13");
    EXPECT_FALSE(check.Ok);
    EXPECT_FALSE(check.KeepFocus);
    EXPECT_EQ(check.Information, QStringList{"The clock offset value must be between -12 and 12."});
    EXPECT_EQ(check.Text, "-6");
    check = CheckSettingField(clock, SettingField::ClockOffset, "");
    EXPECT_TRUE(check.Ok);
    EXPECT_EQ(check.Text, "-6");
    check = CheckSettingField(clock, SettingField::ClockOffset, "1.5");
    EXPECT_FALSE(check.Ok);
    // A text that is no integer is reported in Warning, an integer out of range in Information, so
    // a caller has to look at both.
    EXPECT_EQ(check.Warning, "An error occurred while trying check the clock offset: The value 1.5 "
                             "is not a valid integer.");
}

TEST(SettingsLeave, TimerTexts) {
    const TTarsaSeriesDisplayFields timer = MinSecTimer();
    EXPECT_TRUE(CheckSettingField(timer, SettingField::Preset1, "05:30.5").Ok);
    TFieldCheck check = CheckSettingField(timer, SettingField::Preset1, "05:75");
    EXPECT_FALSE(check.Ok);
    EXPECT_TRUE(check.KeepFocus);
    EXPECT_EQ(check.Information,
              QStringList{"The seconds place of the Preset 1 must be between 0 and 59."});

    struct Case {
        int timerType;
        QString text;
        bool ok;
        QStringList messages;
    };
    const QString minutes = "The minutes place of the Initial Value must be between 0 and 59.";
    const QString seconds = "The seconds place of the Initial Value must be between 0 and 59.";
    // Type 0 reads a plain number, 4 minutes and seconds, 5 hours, minutes and seconds, and 6 has
    // its minutes behind the colon. The limit lies below 60, not at 59: 59.9 passes and 60 fails.
    // Type 5 does not stop at the first bad part, so 01:60:61.5 gives two messages, minutes first.
    // A refusal may come without a message, as for 01:5x, so Ok must be tested and not the list.
    const Case cases[] = {
        {0, "  ", false, {"You must enter a time value."}},
        {0, "12.5", true, {}},
        {2, "1x", false, {"The value you entered was invalid."}},
        {4, "12", true, {}},
        {4, "01:59.9", true, {}},
        {4, "01:60", false, {seconds}},
        {4, "01:5x", false, {}},
        {5, "01:60:61.5", false, {minutes, seconds}},
        {5, "01:59:59", true, {}},
        {5, "01:05:60", false, {seconds}},
        {6, "10:60.5", false, {minutes}},
        {6, "10:59.5", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timerType << " " << c.text.toStdString());
        const TTimerCheck result = ValidateTimerText(c.timerType, c.text, "Initial Value");
        EXPECT_EQ(result.Ok, c.ok);
        EXPECT_EQ(result.Information, c.messages);
    }
}

// Seconds a piece and pieces in a number of hours are both worked out from PacingTime, so a change
// to one view alters the other. With 3000 hundredths and 1 hour: 3000 / 100 = 30 seconds, and
// 360000 / 3000 = 120 pieces.
TEST(SettingsPacing, ThreeViewsOfOnePacingTime) {
    TTarsaSeriesDisplayFields display = Production();
    std::optional<TPacingView> view = FillPacingControls(display);
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, (TPacingView{0, false, "30", "120", "1"}));

    // 60 pieces an hour: one a minute.
    TPacingChange change = LeavePiecesPerHours1(display, "60");
    EXPECT_TRUE(change.Changed());
    EXPECT_EQ(display.PacingTime, "6000");
    EXPECT_EQ(FillPacingControls(display)->SecondsPerPiece, "60");

    // The piece count is the divisor of the conversion, so 0 has no result; the record keeps its
    // time.
    change = LeavePiecesPerHours1(display, "0");
    EXPECT_EQ(change.Result, TPacingChange::Outcome::Refused);
    EXPECT_EQ(change.Message, "You cannot enter the value 0 here.");
    EXPECT_EQ(display.PacingTime, "6000");

    // Fewer pieces mean a longer time, so the number counts as too small when the time grows too
    // large: 9999 * 360000 / 3 = 1199880000 hundredths.
    display.PacingTimeNumHours = 9999;
    change = LeavePiecesPerHours1(display, "3");
    EXPECT_EQ(change.Result, TPacingChange::Outcome::Refused);
    EXPECT_EQ(change.Message, "The number you entered was too small.");
    EXPECT_EQ(display.PacingTime, "6000");
}

TEST(SettingsPacing, SecondsUnitAndHours) {
    TTarsaSeriesDisplayFields display = Production();
    EXPECT_EQ(LeaveSecondsPerPiece(display, "  ").Result, TPacingChange::Outcome::Skipped);
    EXPECT_TRUE(LeaveSecondsPerPiece(display, "45.5").Changed());
    EXPECT_EQ(display.PacingTime, "4550");
    // The bound applies to the stored time: 9999999 seconds give 999999900 hundredths and are
    // stored, while 10000000 would give 1000000000.
    EXPECT_EQ(LeaveSecondsPerPiece(display, "10000000").Message,
              "The number you entered was too large.");
    EXPECT_EQ(LeaveSecondsPerPiece(display, "9999999").Result, TPacingChange::Outcome::Stored);
    EXPECT_EQ(display.PacingTime, "999999900");
    const TPacingChange failed = LeaveSecondsPerPiece(display, "x");
    EXPECT_EQ(failed.Result, TPacingChange::Outcome::Failed);
    EXPECT_EQ(failed.Message, "An error occurred while trying to update the pacing time number of "
                              "hours: The value x is not a valid number.");

    // The number stays and changes its meaning: 30 seconds become 30 minutes.
    display.PacingTime = "3000";
    // The text in the field is converted anew under the new unit: 30 * 60 * 100 = 180000. The view
    // divides by 6000 for minutes, so the field still reads 30.
    EXPECT_TRUE(ChangePacingUnit(display, 1, "30").Changed());
    EXPECT_EQ(display.PacingTimeMinSec, 1);
    EXPECT_EQ(display.PacingTime, "180000");
    EXPECT_EQ(FillPacingControls(display)->SecondsPerPiece, "30");
    // Too large in minutes: refused, the unit stays as it was.
    EXPECT_TRUE(ChangePacingUnit(display, 0, "30").Changed());
    display.PacingTime = "999999900";
    // 9999999 minutes would be 59999994000 hundredths. A unit changed in spite of the refusal
    // would give the old time a new meaning.
    EXPECT_EQ(ChangePacingUnit(display, 1, "9999999").Message,
              "The number you entered was too large.");
    EXPECT_EQ(display.PacingTimeMinSec, 0);

    // Hours: 120 pieces in 2 hours.
    display.PacingTime = "3000";
    display.PacingTimeMinSec = 0;
    // Hours come first, then pieces: 2 * 360000 / 120 = 6000. The hours are stored too, as the
    // time alone cannot give them back.
    EXPECT_TRUE(LeavePiecesPerHours2(display, "2", "120").Changed());
    EXPECT_EQ(display.PacingTimeNumHours, 2);
    EXPECT_EQ(display.PacingTime, "6000");
    EXPECT_EQ(LeavePiecesPerHours2(display, "0", "120").Message,
              "You cannot enter the value 0 here.");
    // Here the hours are what was entered, so a time that is too long counts as too large: 5000 *
    // 360000 / 1 = 1800000000.
    EXPECT_EQ(LeavePiecesPerHours2(display, "5000", "1").Message,
              "The number you entered was too large.");
    EXPECT_EQ(display.PacingTimeNumHours, 2);

    SetPacingTimeType(display, 1);
    const auto view = FillPacingControls(display);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->PiecesPerHours);
    EXPECT_EQ(view->PiecesPerHours1, "120");
    EXPECT_EQ(view->PiecesPerHours2, "2");
}

// A time that comes to less than a hundredth of a second is refused, and the message follows the
// number entered. 0.001 seconds is 0.1 hundredths, so the number was too small; 100000000 pieces
// in 1 hour leave 360000 / 100000000 = 0.0036, so it was too large.
TEST(SettingsPacing, NegativeAndVanishingTimesAreRefused) {
    TTarsaSeriesDisplayFields display = Production();
    EXPECT_EQ(LeaveSecondsPerPiece(display, "-5").Message,
              "You cannot enter a negative value here.");
    EXPECT_EQ(LeaveSecondsPerPiece(display, "0.001").Message,
              "The number you entered was too small.");
    EXPECT_EQ(LeavePiecesPerHours1(display, "100000000").Message,
              "The number you entered was too large.");
    EXPECT_EQ(display.PacingTime, "3000");
}

} // namespace
} // namespace pollara
