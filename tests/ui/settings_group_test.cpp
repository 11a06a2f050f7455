// The "Operation Parameters" group as the user types into it: masks, the typing filter, the
// checks when a field is left, and the pacing views of a production display.
#include "model/AcqDisplay.h"
#include "storage/Prompts.h"
#include "support/ScriptedPrompts.h"
#include "ui/acquisition/widgets/SettingsGroup.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Puts a display into a TSettingsGroup and works its fields with keys, focus changes and clicks.
// Show() marks the display as loaded, hands the group its address and waits for the window to be
// active, which the focus checks depend on. A test then changes a field and either leaves it
// through Leave() or presses Return, and compares the field, the messages in the prompts and, for
// pacing, the display itself, which the group writes back to.
class SettingsGroupTest : public ::testing::Test {
  protected:
    // QApplication keeps references to argc and argv, so both are static and outlive this
    // function.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "settings_group_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    // Sets release 1.3.3 over whatever the test had put there. The display must outlive its use by
    // the group, which holds on to the address.
    void Show(TTarsaSeriesDisplay& display) {
        display.VersionInfoObtained = true;
        display.SettingsLoaded = true;
        display.MajorVersion = 1;
        display.MinorRevision = 3;
        display.RevisionRelease = 3;
        group.ShowDisplay(&display);
        group.show();
        group.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
    }

    // Puts the focus into the field, then moves it away as a click elsewhere would.
    void Leave(QLineEdit* edit) {
        // The field must have the focus before it can lose it, or the check on leaving would not
        // run.
        edit->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        edit->clearFocus();
        QApplication::processEvents();
    }

    // Declared before the group, which is built with it and is destroyed first.
    TScriptedPrompts prompts;
    TSettingsGroup group{prompts};
};

TEST_F(SettingsGroupTest, TimerTakesMinutesAndSecondsAndRefusesSeventyFive) {
    TTarsaSeriesDisplay timer;
    timer.DisplayType = dtTimer;
    timer.TimerType = 4;
    timer.FieldSize0 = "2";
    timer.FieldSize1 = "20"; // one decimal
    timer.Preset1 = "100";
    timer.Preset2 = "200";
    timer.InitialValue = "0";
    timer.PresetMode = 3;
    Show(timer);
    EXPECT_TRUE(group.m_lblTimerType->isVisible());
    EXPECT_EQ(group.m_lblTimerType->text(), "Timer Format: (MM:SS)");
    // The stored 100 shows as 1.0 second, so presets count in hundredths of a second.
    EXPECT_EQ(group.m_edtPreset1->text(), "00:01.0");
    EXPECT_FALSE(group.m_edtInput1Factor->isEnabled());
    EXPECT_EQ(group.m_edtInput1Factor->text(), "0");

    // Typed into the mask's positions: the literals stay where they are.
    group.m_edtPreset1->setFocus();
    group.m_edtPreset1->selectAll();
    // Five digits fill the five open positions: 05 minutes, 30 seconds, 5 tenths.
    QTest::keyClicks(group.m_edtPreset1, "05305");
    EXPECT_EQ(group.FieldText(SettingField::Preset1), "05:30.5");
    Leave(group.m_edtPreset1);
    EXPECT_TRUE(prompts.TakeShown().isEmpty());

    // The mask lets 75 through because it looks only at the kind of character; the range is
    // checked on leaving.
    group.m_edtPreset1->setText("05:75");
    Leave(group.m_edtPreset1);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: The seconds place of the Preset 1 must be between 0 and 59."});
    QApplication::processEvents();
    EXPECT_TRUE(group.m_edtPreset1->hasFocus());
}

TEST_F(SettingsGroupTest, CountingFieldFiltersKeysAndChecksOnLeaving) {
    TTarsaSeriesDisplay counting;
    counting.DisplayType = dtCounting;
    // Two decimals turn the stored 12345 into 123.45.
    counting.Decimal0 = 2;
    counting.HLReload = "999999";
    counting.HLLowPreset = "999999";
    counting.HLHighPreset = "999999";
    counting.HLCounterScale1 = "999";
    counting.HLCounterScale2 = "999";
    counting.InitialValue = "12345";
    counting.Preset1 = "100";
    counting.Preset2 = "200";
    counting.Input1Factor = "100";
    counting.Input2Factor = "100";
    counting.PresetMode = 1;
    Show(counting);
    EXPECT_EQ(group.m_edtInitialValue->text(), "123.45");
    EXPECT_TRUE(group.m_btnWriteParameters->isEnabled());
    EXPECT_FALSE(group.m_edtPreset2->isEnabled()); // preset mode 1

    // Behind the point with two decimals there, a third is refused; letters never go in.
    group.m_edtInitialValue->setFocus();
    // Position 6 is the end of "123.45", where a 7 would become a third decimal.
    group.m_edtInitialValue->setCursorPosition(6);
    QTest::keyClick(group.m_edtInitialValue, '7');
    QTest::keyClick(group.m_edtInitialValue, 'a');
    EXPECT_EQ(group.FieldText(SettingField::InitialValue), "123.45");

    // An empty factor becomes 1 without a message; the single message taken below belongs to the
    // -2.
    group.m_edtInput1Factor->setText("");
    Leave(group.m_edtInput1Factor);
    EXPECT_EQ(group.FieldText(SettingField::Input1Factor), "1");
    group.m_edtInput2Factor->setText("-2");
    Leave(group.m_edtInput2Factor);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: The input factor must be greater than zero."});
}

TEST_F(SettingsGroupTest, ClockOffsetOutOfRangeGoesBackToTheDisplaysValue) {
    TTarsaSeriesDisplay clock;
    clock.DisplayType = dtClock;
    // The offset is a signed value kept in one byte: 250 - 256 = -6.
    clock.ClockOffset = "250";
    Show(clock);
    EXPECT_TRUE(group.m_edtClockOffset->isEnabled());
    EXPECT_EQ(group.FieldText(SettingField::ClockOffset), "-6");
    group.m_edtClockOffset->setText("13");
    Leave(group.m_edtClockOffset);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: The clock offset value must be between -12 and 12."});
    EXPECT_EQ(group.FieldText(SettingField::ClockOffset), "-6");

    clock.RevisionRelease = 2; // 1.3.2: no clock offset
    // Called directly, because Show() would set the release back to 3.
    group.ShowDisplay(&clock);
    EXPECT_FALSE(group.m_edtClockOffset->isEnabled());
    EXPECT_TRUE(group.m_edtClockOffset->text().isEmpty());
}

TEST_F(SettingsGroupTest, PacingViewsFollowEachOther) {
    TTarsaSeriesDisplay production;
    production.DisplayType = dtProduction;
    // 3000 hundredths are 30 seconds a piece, which makes 3600 / 30 = 120 pieces in 1 hour.
    production.PacingTime = "3000";
    production.PacingTimeNumHours = 1;
    production.PacingTimeType = 1;
    int changes = 0;
    // Connected before Show(), so the count of 1 further down also proves that showing a display
    // does not report a change.
    QObject::connect(&group, &TSettingsGroup::PacingChanged, [&] { ++changes; });
    Show(production);
    EXPECT_TRUE(group.m_grpPacingTime->isEnabled());
    EXPECT_EQ(group.FieldText(SettingField::SecondsPerPiece), "30");
    EXPECT_EQ(group.FieldText(SettingField::PiecesPerHours1), "120");
    EXPECT_EQ(group.FieldText(SettingField::PiecesPerHours2), "1");
    EXPECT_TRUE(group.m_rdoPiecesPerHours->isChecked());
    EXPECT_FALSE(group.m_edtSecondsPerPiece->isEnabled());

    group.m_edtPiecesPerHours1->setFocus();
    group.m_edtPiecesPerHours1->setText("60");
    // Return is what takes the typed number over: 60 pieces in 1 hour are 60 seconds each, stored
    // as 6000.
    QTest::keyClick(group.m_edtPiecesPerHours1, Qt::Key_Return);
    EXPECT_EQ(production.PacingTime, "6000");
    EXPECT_EQ(group.FieldText(SettingField::SecondsPerPiece), "60");
    EXPECT_EQ(changes, 1);

    group.m_edtPiecesPerHours1->setText("0");
    QTest::keyClick(group.m_edtPiecesPerHours1, Qt::Key_Return);
    group.m_edtPiecesPerHours1->setText("60");
    group.m_edtPiecesPerHours2->setText("9999");
    QTest::keyClick(group.m_edtPiecesPerHours2, Qt::Key_Return);
    // 9999 hours * 3600 / 60 pieces = 599940 seconds, or 59994000 hundredths. The 0 before it was
    // refused and left no trace here.
    EXPECT_EQ(production.PacingTime, "59994000");
    // 3 pieces in 9999 hours would be 11998800 seconds each; this is refused and the stored time
    // stays.
    group.m_edtPiecesPerHours1->setText("3");
    QTest::keyClick(group.m_edtPiecesPerHours1, Qt::Key_Return);
    EXPECT_EQ(prompts.TakeShown(), (QStringList{"I: You cannot enter the value 0 here.",
                                                "I: The number you entered was too small."}));
    EXPECT_EQ(production.PacingTime, "59994000");

    // The seconds form, then minutes: 60 seconds become 60 minutes.
    group.m_edtPiecesPerHours1->setText("60");
    group.m_edtPiecesPerHours2->setText("1");
    QTest::keyClick(group.m_edtPiecesPerHours2, Qt::Key_Return);
    group.m_rdoSecondsPerPiece->click();
    EXPECT_EQ(production.PacingTimeType, 0);
    EXPECT_TRUE(group.m_edtSecondsPerPiece->isEnabled());
    group.m_cboSecondsPerPiece->setCurrentIndex(1);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit group.m_cboSecondsPerPiece->activated(1);
    EXPECT_EQ(production.PacingTimeMinSec, 1);
    // 60 minutes * 60 seconds * 100 = 360000.
    EXPECT_EQ(production.PacingTime, "360000");
}

} // namespace
} // namespace pollara
