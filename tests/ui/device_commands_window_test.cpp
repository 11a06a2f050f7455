// The single display page and the grid against an in-process simulated display network:
// the settings group as it shows a display, the trigger, user value and reset commands, the
// parameter operations (scan, read, write, read all, constant read), the window locked (and
// still painting) while a command uses the line, and the lending of the line by a running
// poll.
#include "GuiTestSupport.h"
#include "PageObject.h"

#include "cli/HandOver.h"
#include "fieldcomm/DataPollThread.h"
#include "handover/CommandServer.h"
#include "handover/SingleInstance.h"
#include "programming/ParamTestSupport.h"
#include "sim/SimServer.h"
#include "storage/Environment.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"
#include "ui/acquisition/AcqGridModel.h"
#include "ui/acquisition/widgets/AcqGridView.h"
#include "ui/acquisition/widgets/DeviceCommandRunner.h"
#include "ui/acquisition/widgets/ParamOperationsRunner.h"
#include "ui/acquisition/widgets/SettingsGroup.h"
#include "ui/main/MainWindow.h"
#include "ui/main/VcrControls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <span>

using namespace pollara;
using namespace pollara::test;

namespace {

// One unit of every type on a firmware of its own, for the parameter operations.
struct ProgUnit {
    // Also the index of the type in the display type box and in the lists of the environment.
    int Type;
    const char* Address;
    // The text the version label must show once the unit has been scanned.
    const char* Firmware;
};
// The order matters: the test that borrows a running poll's line takes the first three entries as
// counting, rate and timer. Addresses "10" and "11" are also named directly by tests.
const ProgUnit kProgUnits[] = {{dtCounting, "10", "1.3.3"},  {dtRate, "11", "1.2.3"},
                               {dtTimer, "12", "1.1.8"},     {dtClock, "13", "1.3.3"},
                               {dtParallel, "14", "1.2.4"},  {dtAnalog, "15", "1.1.9"},
                               {dtProduction, "16", "1.3.3"}};

// A test first stores its displays with WriteEnvironment, then calls Open, which reads them from
// the home folder, and then works the controls. The helpers that press something return when the
// command has ended, so the next line of a test can look at the result.
class DeviceCommandsWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // Builds one simulated network for all the tests: two units with a fixed value for the resets
    // and triggers, and one unit per entry of kProgUnits for the parameter operations. A test uses
    // the units it has written into its environment.
    void SetUp() override {
        sim::SimConfig config;
        for (const char* address : {"05", "06"}) {
            sim::SimDisplay display;
            display.Address = address;
            display.Motion = sim::Motion::Fixed;
            display.Values[0] = "12";
            config.Displays.push_back(display);
        }
        config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
        for (const ProgUnit& unit : kProgUnits) {
            sim::SimDisplay display;
            display.Type = unit.Type;
            display.Address = unit.Address;
            display.Firmware = unit.Firmware;
            config.Displays.push_back(display);
        }
        // The definition files lie in the program's home, as an installation has them.
        for (const QFileInfo& file :
             QDir(QStringLiteral(POLLARA_BIN_DIR)).entryInfoList({"params.*"}, QDir::Files))
            QFile::copy(file.filePath(), QDir(home.path()).filePath(file.fileName()));
        // Port 0 lets the system pick a free port, so runs side by side do not collide.
        // WriteEnvironment asks the server for the port it got.
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
        // TearDown checks the window pointer.
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
    }

    void TearDown() override {
        // The window was built on a reference to the workspace, so it has to go first.
        if (window) window->close();
        window.reset();
        workspace.reset();
    }

    // Writes the environment: the displays given, on the simulator's line.
    void WriteEnvironment(std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays) {
        // The simulator must already be listening, since its port goes into the file, and Open
        // must come later, since the workspace is built on this folder.
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        // Displays are sorted into the list of their type and keep their order within it, so the
        // second counting display given becomes row 1 of the counting grid.
        for (auto& display : displays)
            environment.AcqDisplays[display->DisplayType].push_back(std::move(display));
        QString error;
        ASSERT_TRUE(SaveEnvironment(QDir(home.path()).filePath("Pollara.ini"), environment, error));
    }

    // Builds the workspace and the window as they would start on the stored environment, then
    // shortens the waits and picks the display type the test begins with.
    void Open(int type) {
        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        window = std::make_unique<TfrmPollaraMain>(*workspace,
                                                   QStringLiteral(POLLARA_SOURCE_DIR "/data/help"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The runners belong to the window, so their timings can be set once it exists. The
        // acknowledge time-out of 2000 ms is what a command to a silent unit waits for.
        Runner().Timing.OpenSettleMs = 0;
        Runner().Timing.AcknowledgeTimeoutMs = 2000;
        ParamRunner().DropSessionPauseMs = 50;
        ChooseType(type);
        // Emptied here so that a test can compare the whole list of prompts with what its own
        // steps caused.
        prompts.TakeShown(); // a missing definition file
    }

    // Throws with the control's name when there is none, so a renamed control fails the test with
    // a clear message and not with a null pointer.
    template <typename T> T* Control(const char* name) {
        return Find<T>(window.get(), QString::fromLatin1(name));
    }
    // Found by type without an object name, which is enough as long as the window has one runner
    // of this kind.
    TDeviceCommandRunner& Runner() { return *window->findChild<TDeviceCommandRunner*>(); }
    TParamOperationsRunner& ParamRunner() { return *window->findChild<TParamOperationsRunner*>(); }
    // The commands run on the line's thread: the window hears their end by signal.
    void WaitIdle() {
        // qWaitFor keeps the event loop turning, which lets the signals from the line's thread
        // arrive; a plain sleep would leave the runners busy. Both runners are asked, so the
        // helper serves device commands and parameter operations alike.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !Runner().Busy() && !ParamRunner().Busy(); }, 30000));
    }
    void Click(const char* button) {
        QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
        WaitIdle();
    }
    // Fires the menu's action directly, without opening the menu.
    void Trigger(const char* action) {
        window->findChild<QAction*>(action)->trigger();
        WaitIdle();
    }
    // The simulated unit's own memory, so a test can compare what was really stored with what the
    // window claims. EXPECT is used because gtest's ASSERT macros need a function that returns
    // void; for a failed lookup the failure is recorded and the block is returned as it is.
    QByteArray UserSetup(const char* address) {
        QByteArray block;
        EXPECT_TRUE(server->ProgMemory(address, nullptr, &block));
        return block;
    }
    // Play, and the poll's first pass.
    void PlayUntilFirstPass() {
        // An ASSERT leaves this helper alone and not the test, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        QTest::mouseClick(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return workspace->AcqStatus() == TWorkspace::RunStatus::Running; }, 10000));
        ASSERT_TRUE(workspace->WaitForAcqPass(0, 10000));
    }
    // What a user sees while a command waits on the line: the window locked with the hourglass,
    // and still painting.
    struct BusyWindow {
        // Locked and WaitCursor stay true once seen in a sample; General holds the text of the
        // latest sample.
        bool Locked = false;
        bool WaitCursor = false;
        int Paints = 0;
        QString General; // status panel 3 while busy
    };
    // Runs the action with a 50 ms timer beside it that samples the window whenever busy() holds.
    // The action has to turn the event loop, as Click and Trigger do while waiting, or the timer
    // never fires. The busy time must also span a tick, so tests make the unit silent or slow; a
    // command that ended within 50 ms could leave every field at its default.
    BusyWindow WatchWhileBusy(const std::function<bool()>& busy,
                              const std::function<void()>& action) {
        BusyWindow seen;
        QWidget* statusBar = Control<QWidget>("StatusBar1");
        struct PaintCounter : QObject {
            int* Count;
            explicit PaintCounter(int* count) : Count(count) {}
            bool eventFilter(QObject*, QEvent* event) override {
                // Counting goes through an event filter because the status bar's class is not the
                // test's to change. Returning false lets the paint event go on to the bar.
                if (event->type() == QEvent::Paint) ++*Count;
                return false;
            }
        } counter(&seen.Paints);
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!busy()) return;
            // The result is kept with "or", so a later sample taken while the lock is being lifted
            // cannot erase an earlier one.
            seen.Locked = seen.Locked || !Control<QTabWidget>("m_pcMain")->isEnabled();
            seen.WaitCursor =
                seen.WaitCursor || (QApplication::overrideCursor() &&
                                    QApplication::overrideCursor()->shape() == Qt::WaitCursor);
            seen.General = window->StatusPanelText(3);
            // Installing the same filter again at the next tick does not double the count, as Qt
            // moves a filter that is already there. update() merely asks for a paint; the event
            // comes when the event loop runs, so a count above zero shows that the window was not
            // frozen.
            statusBar->installEventFilter(&counter);
            statusBar->update();
        });
        probe.start(50);
        action();
        probe.stop();
        // The counter is a local object: it is taken off before it goes, and later paints are not
        // counted.
        statusBar->removeEventFilter(&counter);
        return seen;
    }
    TSettingsGroup& Settings() { return *window->findChild<TSettingsGroup*>(); }
    TAcqGridModel& Grid() { return *Control<TAcqGridView>("m_grdTarsaDisplays")->GridModel(); }
    // QComboBox emits activated when a user picks an entry, not when code sets the index, so the
    // signal is sent by hand. This also makes choosing the type already shown display it again,
    // which LoadSettings relies on.
    void ChooseType(int type) {
        Control<QComboBox>("m_cboDisplayType")->setCurrentIndex(type);
        emit Control<QComboBox>("m_cboDisplayType")->activated(type);
    }
    // isVisible() is false for a control on a tab page that is not in front, so tests that check
    // visibility or click on this page come here first.
    void ShowSinglePage() {
        Control<QTabWidget>("m_pcTarsaDisplays")->setCurrentIndex(1);
        QApplication::processEvents();
    }
    // The settings of the current display as read from the unit, then shown again.
    void LoadSettings(int type) {
        // Sets the flag itself instead of scanning the unit, so the page shows the values the test
        // put into the record. Choosing the type again then fills the settings group from it.
        TTarsaSeriesDisplay* current = window->AcqController().CurrentDisplay();
        ASSERT_TRUE(current);
        current->SettingsLoaded = true;
        ChooseType(type);
    }
    // Layout counts columns from 1 and the model from 0, hence the minus one: a reset column of 6
    // is model index 5. The click goes to the viewport, whose coordinates visualRect uses, and
    // must hit the button drawn inside the cell.
    void ClickResetCell(int row) {
        TAcqGridView* view = Control<TAcqGridView>("m_grdTarsaDisplays");
        const QRect cell = view->visualRect(Grid().index(row, Grid().Layout().ResetColumn - 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          TAcqGridDelegate::ButtonRect(cell).center());
        WaitIdle();
    }
    // The commands the simulator got, without their framing: one leading and three trailing bytes
    // are cut, so a frame of 10 bytes leaves the 6 of "T05:IR". Frames with ":X" are left out so
    // that lists can be compared exactly even while the poll runs.
    QStringList Received() const {
        QStringList frames;
        for (const QByteArray& frame : server->ReceivedFrames())
            if (!frame.contains(":X"))
                frames << QString::fromLatin1(frame.mid(1, frame.size() - 4));
        return frames;
    }
    // Saves a picture of the window when POLLARA_SCREENSHOT_DIR names a folder.
    void Screenshot(const QString& name) {
        // Without the variable nothing is written, so the pictures have no effect on a normal run.
        const QString folder = qEnvironmentVariable("POLLARA_SCREENSHOT_DIR");
        if (!folder.isEmpty()) window->grab().save(QDir(folder).filePath(name + ".png"));
    }

    // Members are destroyed in reverse order, so the window and the workspace go before the
    // server, the prompts and the folder they use, even without TearDown.
    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TfrmPollaraMain> window;
};

// A production record with values as it holds them, as whole numbers without a decimal point: with
// one decimal, a preset of 1200 is shown as 120 and a factor of 10 as 1. The pacing time is in
// hundredths of a second. Sub-display 2 takes the user value, which is why the write is addressed
// to "05;2".
std::unique_ptr<TTarsaSeriesDisplay> Production(const QString& address) {
    auto display = MakeDisplay(dtProduction, address);
    display->HLReload = "9999";
    display->HLLowPreset = "99999";
    display->HLHighPreset = "99999";
    display->HLCounterScale1 = "9999";
    display->HLCounterScale2 = "9999";
    display->DropOff0 = 0;
    display->Decimal0 = 1;
    display->InitialValue = "500";
    display->Preset1 = "1200";
    display->Preset2 = "2400";
    display->Input1Factor = "10";
    display->Input2Factor = "10";
    display->PacingTime = "3000";
    display->PresetMode = 3;
    display->HasUserDefinedDisplay = true;
    display->UserDefinedDispIndex = 2;
    display->UserDefinedDispSize = 8;
    return display;
}

TEST_F(DeviceCommandsWindowTest, ProductionSettingsPageAndItsCommands) {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    displays.push_back(Production("05"));
    WriteEnvironment(std::move(displays));
    Open(dtProduction);
    LoadSettings(dtProduction);
    ShowSinglePage();
    TSettingsGroup& settings = Settings();
    EXPECT_EQ(settings.FieldText(SettingField::InitialValue), "500");
    EXPECT_EQ(settings.FieldText(SettingField::Preset1), "120");
    EXPECT_EQ(settings.FieldText(SettingField::Input1Factor), "1");
    EXPECT_TRUE(settings.m_edtPreset2->isEnabled());
    // 3000 hundredths are 30 seconds per piece, and 3600 / 30 gives the 120 pieces per hour below.
    EXPECT_EQ(settings.FieldText(SettingField::SecondsPerPiece), "30");
    EXPECT_EQ(settings.FieldText(SettingField::PiecesPerHours1), "120");
    EXPECT_FALSE(settings.m_lblTimerType->isVisible());
    Screenshot("settings-production");

    // The pacing model changes the record at once and marks the environment changed.
    settings.m_edtSecondsPerPiece->setFocus();
    // setText does not commit the value, so Return follows. 60 seconds become 6000 in the record,
    // and the rate is worked out anew as 3600 / 60 = 60.
    settings.m_edtSecondsPerPiece->setText("60");
    QTest::keyClick(settings.m_edtSecondsPerPiece, Qt::Key_Return);
    EXPECT_EQ(window->AcqController().CurrentDisplay()->PacingTime, "6000");
    EXPECT_EQ(settings.FieldText(SettingField::PiecesPerHours1), "60");
    EXPECT_TRUE(workspace->EnvironmentChanged());

    // Trigger input 2: acknowledged.
    Click("m_btnTriggerInput2");
    // TakeShown empties the list as well, so the next comparison starts from nothing.
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: Input 2 was successfully triggered!"});
    EXPECT_EQ(Received(), QStringList{"T05:I2"});

    // The user value: typed into the record, written to its sub-display.
    QLineEdit* value = Control<QLineEdit>("m_edtSerialValue");
    ASSERT_TRUE(value->isEnabled());
    value->setFocus();
    // Typed key by key and checked without Return: the record follows the text as it is entered.
    QTest::keyClicks(value, "LOT 7");
    EXPECT_EQ(window->AcqController().CurrentDisplay()->UserDefinedValue, "LOT 7");
    Control<QCheckBox>("m_chkIncludeValueInExport")->click();
    EXPECT_TRUE(window->AcqController().CurrentDisplay()->IncludeUserDefinedInExport);
    // Drops the trigger's frame, so the list below holds the write alone.
    server->ClearReceived();
    Click("m_btnWriteVariables");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_EQ(Received(), QStringList{"T05;2:DLOT 7"});

    // A display that refuses: the warning quotes the byte it sent.
    server->SetFault("05", sim::Fault::RefuseCommands);
    Click("m_btnTriggerInput1");
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: Unit 05 is not responding.  Check your display to see if the input "
                          "was triggered, and then try again if necessary.  Error: Response came "
                          "back with unexpected value : \x15"});
}

TEST_F(DeviceCommandsWindowTest, TimerSettingsTakeMinutesAndSeconds) {
    auto timer = MakeDisplay(dtTimer, "06", 1, 2, 0);
    timer->TimerType = 4;
    timer->FieldSize0 = "2";
    timer->FieldSize1 = "20";
    // In hundredths of a second: 330.50 seconds are 5 minutes and 30.5 seconds, shown as "05:30.5"
    // in the MM:SS format.
    timer->Preset1 = "33050";
    timer->Preset2 = "6000";
    timer->InitialValue = "0";
    timer->PresetMode = 3;
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    displays.push_back(std::move(timer));
    WriteEnvironment(std::move(displays));
    Open(dtTimer);
    LoadSettings(dtTimer);
    ShowSinglePage();
    TSettingsGroup& settings = Settings();
    EXPECT_TRUE(settings.m_lblTimerType->isVisible());
    EXPECT_EQ(settings.m_lblTimerType->text(), "Timer Format: (MM:SS)");
    EXPECT_EQ(settings.FieldText(SettingField::Preset1), "05:30.5");
    // The input factors and the pacing time do not apply to this timer, so their controls are
    // closed.
    EXPECT_FALSE(settings.m_edtInput1Factor->isEnabled());
    EXPECT_FALSE(settings.m_grpPacingTime->isEnabled());
    Screenshot("settings-timer");

    settings.m_edtPreset1->setFocus();
    // 75 is above the 59 a seconds place may hold, so Return brings up the message.
    settings.m_edtPreset1->setText("05:75");
    QTest::keyClick(settings.m_edtPreset1, Qt::Key_Return);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: The seconds place of the Preset 1 must be between 0 and 59."});
}

TEST_F(DeviceCommandsWindowTest, GridResetPausesARunningPollAndLeavesAUsersPauseAlone) {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    displays.push_back(MakeDisplay(dtCounting, "05"));
    displays.push_back(MakeDisplay(dtCounting, "06"));
    WriteEnvironment(std::move(displays));
    Open(dtCounting);
    ASSERT_NO_FATAL_FAILURE(PlayUntilFirstPass());
    EXPECT_EQ(window->StatusPanelText(0), "DA: Running");

    QStringList panels;
    // Qt calls slots in the order they were connected, so a slot the window connected in its
    // constructor runs before this one and the panel text is already up to date. Passing the
    // window as context also makes the lambda run on the window's thread.
    QObject::connect(workspace.get(), &TWorkspace::AcqLineBorrowedChanged, window.get(),
                     [&] { panels << window->StatusPanelText(0); });
    server->ClearReceived();
    // Row 1 is display 06, the second one stored. The scripted prompts answer Yes when nothing is
    // queued, so the reset goes ahead.
    ClickResetCell(1);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"Q: Are you sure you want to reset display 06?"});
    EXPECT_EQ(Received(), QStringList{"T06:IR"});
    // One pair: the line was borrowed once and given back once.
    EXPECT_EQ(panels, (QStringList{"DA: Paused", "DA: Running"}));
    EXPECT_TRUE(workspace->DataPollRunning());

    // Paused by the user: the command leaves the pause as it is.
    QTest::mouseClick(Control<TVcrControls>("m_oAcqVCRControls")->PauseButton(), Qt::LeftButton);
    // The pause takes effect some time after the click, so the status is awaited before the next
    // command.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace->AcqStatus() == TWorkspace::RunStatus::Paused; }, 10000));
    panels.clear();
    server->ClearReceived();
    ClickResetCell(0);
    EXPECT_EQ(Received(), QStringList{"T05:IR"});
    // With the poll already paused by the user there is nothing to borrow, so no change is
    // signalled and the poll is not started again by the command.
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_EQ(workspace->AcqStatus(), TWorkspace::RunStatus::Paused);
    EXPECT_EQ(window->StatusPanelText(0), "DA: Paused");

    // Reset All Displays from the Tools menu: every active, scanned display.
    server->ClearReceived();
    // Clears the question left by the reset of display 05 above, which was not looked at.
    prompts.TakeShown();
    Trigger("m_mniResetAllDisplays");
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"Q: Are you sure you want to reset all of the displays?"});
    // One frame per display, in the order of the list.
    EXPECT_EQ(Received(), (QStringList{"T05:IR", "T06:IR"}));
}

TEST_F(DeviceCommandsWindowTest, ResetsAreRefusedWhileAManualExportRuns) {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    displays.push_back(MakeDisplay(dtCounting, "05"));
    WriteEnvironment(std::move(displays));
    Open(dtCounting);
    // What the export controller says while "Export All Displays Now" writes its rows with
    // "Export on Reset" checked.
    Runner().ResetBlockedByExport = [] { return true; };
    server->ClearReceived();
    // The block is checked before the question: the prompt list holds the message alone, with no
    // "Q:" entry.
    ClickResetCell(0);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: A manual export was still being executed.  Wait for a second or two "
                          "until it is done, and then try again."});
    // The menu command has a text of its own, ending in "try to reset again".
    Trigger("m_mniResetAllDisplays");
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: A manual export was still being executed.  Wait for a second or two "
                          "until it is done, and then try to reset again."});
    EXPECT_TRUE(Received().isEmpty());
}

TEST_F(DeviceCommandsWindowTest, WindowIsLockedAndPaintsWhileAUnitIsSilent) {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    displays.push_back(MakeDisplay(dtCounting, "05"));
    WriteEnvironment(std::move(displays));
    Open(dtCounting);
    ShowSinglePage();
    // The simulator gives no answer at all, so the command runs into its 2000 ms time-out, which
    // leaves time for many samples of 50 ms.
    server->SetFault("05", sim::Fault::Silent);

    // While the command waits for the silent unit, the window is locked and still paints.
    const BusyWindow seen =
        WatchWhileBusy([&] { return Runner().Busy(); }, [&] { Click("m_btnTriggerInput1"); });
    EXPECT_TRUE(seen.Locked);
    EXPECT_TRUE(seen.WaitCursor);
    EXPECT_GT(seen.Paints, 0);
    // The lock and the hourglass must both be gone afterwards. A null override cursor means that
    // every cursor set has been taken back.
    EXPECT_TRUE(Control<QTabWidget>("m_pcMain")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QStringList shown = prompts.TakeShown();
    // One warning for one failed command; its end is compared, where the cause stands. The zero
    // count means that not a byte had come in.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(
        shown[0].endsWith("Error: Timeout trying to get response: response never received.  "
                          "InBuffCount: 0"))
        << shown[0].toStdString();
}

// A command from pollara-cli, while the window holds the folder and polls: it runs between
// two polls as the grid's Reset does, locks the window (which still paints) and is named in the
// status bar; its output and exit code go back to the client.
TEST_F(DeviceCommandsWindowTest, CommandFromPollaraCliLocksTheWindowAndRunsBetweenPolls) {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    displays.push_back(MakeDisplay(dtCounting, "05"));
    displays.push_back(MakeDisplay(dtCounting, "06"));
    WriteEnvironment(std::move(displays));
    Open(dtCounting);
    // As the program's start does: the folder held, the command socket listening.
    TProgramHomeLock lock(home.path(), QString::fromLatin1(TSingleInstanceGuard::WindowHolderName));
    ASSERT_EQ(lock.Acquire(), TProgramHomeLock::Result::Held);
    // Declared in the test body, so the server is gone before TearDown destroys the window whose
    // jobs and host it uses.
    TCommandServer commands(cli::HandOverExecutor(window->HandOverJobs(), window->HandOverHost()));
    ASSERT_TRUE(commands.Listen(home.path()));
    ASSERT_NO_FATAL_FAILURE(PlayUntilFirstPass());
    // Set after the first pass so that it does not slow the start of the poll. At 300 ms the
    // command spans several samples of the watcher.
    server->SetLatency(300); // the command takes a moment to be watched
    server->ClearReceived();

    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A home folder set in the caller's shell must not reach the client; the one given with --home
    // is to count.
    environment.remove("POLLARA_HOME");
    client.setProcessEnvironment(environment);
    const BusyWindow seen = WatchWhileBusy(
        [&] { return window->HandOverJobs().Busy(); },
        [&] {
            // start() returns at once and the end is awaited with qWaitFor. The window has to
            // serve the client from this same thread, so a blocking wait for the process would
            // keep the command from being answered.
            client.start(QStringLiteral(POLLARA_BIN_DIR "/pollara-cli"),
                         {"reset", "--home", home.path(), "05"});
            // Waits until the command has arrived, so that the picture shows the locked window.
            if (QTest::qWaitFor([&] { return window->HandOverJobs().Busy(); }, 10000))
                Screenshot("handover-busy");
            (void)QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000);
        });
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(client.readAllStandardOutput(), "Display 05 was reset.\n");
    EXPECT_TRUE(seen.Locked);
    EXPECT_TRUE(seen.WaitCursor);
    EXPECT_GT(seen.Paints, 0);
    EXPECT_EQ(seen.General, "Command from pollara-cli: Reset 05");
    // Its question was answered as the command line answers it: no box.
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_TRUE(Received().contains("T05:IR"));
    // The command's frames never ran into an exchange of the poll, which shows that it took its
    // turn on the line.
    EXPECT_EQ(server->OverlappingTraffic(), 0);

    // Afterwards the window is free and the poll goes on.
    EXPECT_TRUE(Control<QTabWidget>("m_pcMain")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_NE(window->StatusPanelText(3), seen.General);
    EXPECT_EQ(window->StatusPanelText(0), "DA: Running");
    // The count is read now and a further pass awaited, so a pass made before the command cannot
    // satisfy the check.
    const uint64_t passes = workspace->AcqPassCount();
    EXPECT_TRUE(workspace->WaitForAcqPass(passes, 10000));
}

// Every unit of the network, added unscanned: "Scan for Version" shows its version and the
// settings read from it.
std::vector<std::unique_ptr<TTarsaSeriesDisplay>> UnscannedUnits() {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    for (const ProgUnit& unit : kProgUnits) {
        // The version numbers are zero and the flag is cleared, as for a display nobody has
        // scanned. Type and address match the simulated unit, so a scan finds it.
        auto display = MakeDisplay(unit.Type, unit.Address, 0, 0, 0);
        display->VersionInfoObtained = false;
        displays.push_back(std::move(display));
    }
    return displays;
}

TEST_F(DeviceCommandsWindowTest, ScanShowsTheVersionAndSettingsOfEveryType) {
    WriteEnvironment(UnscannedUnits());
    Open(dtCounting);
    // Opening alone must not mark the environment as changed; otherwise the check at the end would
    // not show that the scans did it.
    EXPECT_FALSE(workspace->EnvironmentChanged());
    for (const ProgUnit& unit : kProgUnits) {
        SCOPED_TRACE(std::string("type ") + std::to_string(unit.Type));
        ChooseType(unit.Type);
        ShowSinglePage();
        EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), "Unknown");
        // Without a known version the parameters cannot be read, so the button opens after the
        // scan.
        EXPECT_FALSE(Control<QPushButton>("m_btnReadParameters")->isEnabled());

        Click("m_btnScanDisplayForVersionInfo");
        EXPECT_TRUE(prompts.TakeShown().isEmpty()); // a scan that worked says nothing
        EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), unit.Firmware);
        // A copy of the fields, so the check does not depend on the live record.
        const TTarsaSeriesDisplayFields fields =
            window->AcqController().CurrentDisplay()->Snapshot();
        EXPECT_TRUE(fields.SettingsLoaded);
        EXPECT_FALSE(Settings().FieldText(SettingField::Preset1).isEmpty());
        EXPECT_TRUE(Control<QPushButton>("m_btnReadParameters")->isEnabled());
        EXPECT_TRUE(Control<QPushButton>("m_btnWriteParameters")->isEnabled());
        // Checked in every round, because a lock left behind by one scan would spoil the scan of
        // the next type.
        EXPECT_TRUE(Control<QTabWidget>("m_pcMain")->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (unit.Type == dtProduction) Screenshot("settings-production-scanned");
        if (unit.Type == dtTimer) Screenshot("settings-timer-scanned");
    }
    EXPECT_TRUE(workspace->EnvironmentChanged());
}

TEST_F(DeviceCommandsWindowTest, WriteStoresTheEditedSettingsInTheUnit) {
    WriteEnvironment(UnscannedUnits());
    Open(dtCounting);
    ShowSinglePage();
    Click("m_btnScanDisplayForVersionInfo");
    ASSERT_TRUE(Control<QPushButton>("m_btnWriteParameters")->isEnabled())
        << prompts.Shown.join('\n').toStdString();

    // The counting unit shows one decimal: the typed values go to the unit multiplied by ten.
    const std::pair<SettingField, const char*> typed[] = {{SettingField::Preset1, "200.5"},
                                                          {SettingField::Preset2, "600"},
                                                          {SettingField::InitialValue, "1.5"},
                                                          {SettingField::Input1Factor, "2.5"},
                                                          {SettingField::Input2Factor, "1"}};
    // No Return is pressed here, so the write has to work with text that was not confirmed in the
    // edit.
    for (const auto& [field, text] : typed) {
        Settings().Edit(field)->setText(text);
        ASSERT_EQ(Settings().FieldText(field), text);
    }
    const QByteArray before = UserSetup("10");
    Click("m_btnWriteParameters");
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: User settings have been successfully stored."});
    // Starts from the block as it was and changes the five edited fields, so comparing the whole
    // block also proves that nothing else in the unit was touched.
    QByteArray expected = before;
    // The typed values times ten: 200.5 becomes 2005, 1.5 becomes 15 and 2.5 becomes 25.
    const std::pair<const char*, qint64> stored[] = {{"USERSETUP_LowPreset", 2005},
                                                     {"USERSETUP_HighPreset", 6000},
                                                     {"USERSETUP_Reload", 15},
                                                     {"USERSETUP_CounterScale1", 25},
                                                     {"USERSETUP_CounterScale2", 10}};
    for (const auto& [name, value] : stored) {
        const TParamLookup def =
            window->AcqController().ParamDefinitions().GetParameterDefinition(QLatin1String(name));
        // Fatal, because the offset and size of a parameter that was not found must not be used on
        // the block.
        ASSERT_TRUE(def.Found) << name;
        // The new bytes have the size of the old ones, so the offsets of the other parameters stay
        // valid. The low byte comes first: 2005 is 0x07D5 and is stored as D5 07.
        expected.replace(def.Offset, def.Size, LittleEndian(value, def.Size));
    }
    // Compared as hex so that a failure shows which bytes differ.
    EXPECT_EQ(UserSetup("10").toHex(' '), expected.toHex(' '));
    EXPECT_EQ(window->AcqController().CurrentDisplay()->Snapshot().Preset1, "2005");
    EXPECT_EQ(Settings().FieldText(SettingField::Preset1), "200.5");

    // Read brings back what the unit holds.
    Settings().m_edtPreset1->setText("1");
    Click("m_btnReadParameters");
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: User settings have been successfully read."});
    EXPECT_EQ(Settings().FieldText(SettingField::Preset1), "200.5");

    // New firmware in the unit since the scan: nothing is written, and the display must be
    // scanned again before its settings can be written.
    server->SetFirmware("10", "1.3.2");
    const QByteArray beforeRefusal = UserSetup("10");
    Click("m_btnWriteParameters");
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: The display you are writing to has a different version of firmware "
                          "than currently being maintained by this utility.  please re-scan the "
                          "display for version information."});
    EXPECT_EQ(UserSetup("10"), beforeRefusal);
    // The refusal also forgets the version, which closes Read and Write and leaves the scan as the
    // way forward.
    EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), "Unknown");
    EXPECT_FALSE(Control<QPushButton>("m_btnWriteParameters")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnReadParameters")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("m_btnScanDisplayForVersionInfo")->isEnabled());
}

TEST_F(DeviceCommandsWindowTest, ParameterOperationsBorrowTheLineOfARunningPoll) {
    // The first three units of the network: counting, rate and timer, in that type order.
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    for (const ProgUnit& unit : std::span(kProgUnits).first(3))
        displays.push_back(MakeDisplay(unit.Type, unit.Address, 1, 3, 3));
    WriteEnvironment(std::move(displays));
    Open(dtCounting);
    ShowSinglePage();
    ASSERT_NO_FATAL_FAILURE(PlayUntilFirstPass());
    QStringList panels;
    QObject::connect(workspace.get(), &TWorkspace::AcqLineBorrowedChanged, window.get(),
                     [&] { panels << window->StatusPanelText(0); });

    Click("m_btnReadParameters");
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: User settings have been successfully read."});
    // The line was taken from the poll and returned once for the one read.
    EXPECT_EQ(panels, (QStringList{"DA: Paused", "DA: Running"}));
    EXPECT_TRUE(workspace->DataPollRunning());

    // Read All Displays with the second unit silent: one warning naming it, the third is still
    // read, the line goes back to the poll once.
    panels.clear();
    // Address "11" is the rate unit, the middle one of the three, so the run has to get past a
    // failure to reach the timer.
    server->SetProgFault("11", sim::ProgFault::Silent);
    const BusyWindow seen = WatchWhileBusy([&] { return ParamRunner().Busy(); },
                                           [&] { Trigger("m_mniReadAllDisplays"); });
    // The closing message comes even though one display failed; the failure is told by the warning
    // before it.
    EXPECT_EQ(prompts.TakeShown(),
              QStringList({"Q: Are you sure you want to read all of the displays?  This may take "
                           "several seconds.",
                           "W: An error occurred while trying to read display 11.  Error: Unit is "
                           "not responding.",
                           "I: All displays have been successfully read."}));
    // A single pair for three displays: the line is kept for the whole run and not returned
    // between units.
    EXPECT_EQ(panels, (QStringList{"DA: Paused", "DA: Running"}));
    const TAcqDisplayLists& lists = workspace->AcqDisplayLists();
    EXPECT_TRUE(lists[dtCounting][0]->Snapshot().SettingsLoaded);
    EXPECT_FALSE(lists[dtRate][0]->Snapshot().SettingsLoaded);
    EXPECT_TRUE(lists[dtTimer][0]->Snapshot().SettingsLoaded);
    // The digits of the timer unit's firmware 1.1.8: 1 * 100 + 1 * 10 + 8 = 118.
    EXPECT_EQ(lists[dtTimer][0]->Snapshot().MajorVersion * 100 +
                  lists[dtTimer][0]->Snapshot().MinorRevision * 10 +
                  lists[dtTimer][0]->Snapshot().RevisionRelease,
              118);
    // The silent unit kept the window locked, with the hourglass, and painting.
    EXPECT_TRUE(seen.Locked);
    EXPECT_TRUE(seen.WaitCursor);
    EXPECT_GT(seen.Paints, 0);
    EXPECT_TRUE(Control<QTabWidget>("m_pcMain")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DeviceCommandsWindowTest, ConstantReadLogsEachReadOfTheNamedCount) {
    std::vector<std::unique_ptr<TTarsaSeriesDisplay>> displays;
    auto display = MakeDisplay(dtCounting, "10");
    display->DisplayName = "3"; // the name field serves as the repetition count
    displays.push_back(std::move(display));
    WriteEnvironment(std::move(displays));
    const QString ini = QDir(home.path()).filePath("Pollara.ini");
    // The setting is put into the stored file as bytes, with the CRLF line ends the file has, and
    // before Open, so that the workspace starts with it.
    WriteFile(ini, ReadFile(ini).replace("[General]\r\n", "[General]\r\nConstantRead=1\r\n"));
    Open(dtCounting);
    ShowSinglePage();
    QPushButton* button = Control<QPushButton>("m_btnConstantRead");
    ASSERT_TRUE(button->isEnabled());
    Click("m_btnConstantRead");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    // The text ends with a line break, so splitting would leave an empty last part; empty parts
    // are skipped to keep the count exact.
    const QStringList lines =
        QString::fromLocal8Bit(ReadFile(QDir(home.path()).filePath("ConstantReadLog.txt")))
            .split("\r\n", Qt::SkipEmptyParts);
    // One opening line and two lines for each of the three reads: 1 + 3 * 2 = 7.
    ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" Log file opened"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(lines[1 + 2 * k].endsWith(" Start read of Parms " + QString::number(k)));
        EXPECT_TRUE(lines[2 + 2 * k].endsWith(" Parms Read Successfully"));
    }
}

} // namespace
