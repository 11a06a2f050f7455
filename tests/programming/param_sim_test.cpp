// The parameter operations over the programming link against pollara-sim: one display of every
// type on its own firmware branch, scanned, read, written and read again.
#include "fieldcomm/DataPollThread.h"
#include "lines/DeviceCommands.h"
#include "lines/LineJobs.h"
#include "lines/ParamOperations.h"
#include "programming/Lbk2Com.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "workspace/BackgroundWork.h"
#include "workspace/Workspace.h"

#include "ParamTestSupport.h"
#include "model/PrintQt.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QTest>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Drives the scan, read and write of display parameters against simulated units and compares the
// results with the units' own memory. A table gives each display type an address, a firmware, the
// texts to write and the numbers they must become, and the fixture builds simulator and records
// from it. Later tests hand the same operations to a workspace as line jobs, so that poll,
// parameter session and device commands compete for one line. A Read there needs its definitions
// loaded beforehand, and a job that used the session ends by releasing its port, so that the poll
// can have the line.
struct TypeCase {
    int Type;
    const char* Address;
    const char* Firmware;
    // The texts go in the order low preset, high preset, reload, the two counter scales, clock
    // offset. A null text means that the value is not written, so it has no entry in Stored.
    TSettingsTexts Edited; // as the settings page shows them
    // The values the unit must then hold, by parameter name.
    std::vector<std::pair<const char*, qint64>> Stored;
};

const TypeCase kTypes[] = {
    {dtCounting,
     "10",
     "1.3.3",
     {"200.5", "600", "1.5", "2.5", "1", {}},
     {{"USERSETUP_LowPreset", 2005},
      {"USERSETUP_HighPreset", 6000},
      {"USERSETUP_Reload", 15},
      {"USERSETUP_CounterScale1", 25},
      {"USERSETUP_CounterScale2", 10}}},
    {dtRate,
     "11",
     "1.2.3",
     {"350", "1250", "4", "3", "2", {}},
     {{"USERSETUP_LowPreset", 350},
      {"USERSETUP_HighPreset", 1250},
      {"USERSETUP_Reload", 4},
      {"USERSETUP_CounterScale1", 3},
      {"USERSETUP_CounterScale2", 2}}},
    {dtTimer,
     "12",
     "1.1.8",
     {"02:15", "10:00", "00:30", "7", "8", {}},
     {{"USERSETUP_LowPreset", 13500},
      {"USERSETUP_HighPreset", 60000},
      {"USERSETUP_Reload", 3000},
      {"USERSETUP_CounterScale1", 7},
      {"USERSETUP_CounterScale2", 8}}},
    {dtClock,
     "13",
     "1.3.3",
     {"5", "6", "7", "1", "1", "-30"},
     {{"USERSETUP_LowPreset", 5},
      {"USERSETUP_HighPreset", 6},
      {"USERSETUP_Reload", 7},
      {"USERSETUP_CounterScale1", 1},
      {"USERSETUP_CounterScale2", 1},
      {"USERSETUP_ClockOffset", -30}}},
    {dtParallel,
     "14",
     "1.2.4",
     {"150", "250", "3", "1", "1", {}},
     {{"USERSETUP_LowPreset", 150},
      {"USERSETUP_HighPreset", 250},
      {"USERSETUP_Reload", 3},
      {"USERSETUP_CounterScale1", 1},
      {"USERSETUP_CounterScale2", 1}}},
    {dtAnalog,
     "15",
     "1.1.9",
     {"30.25", "40", "0.5", "1", "1", {}},
     {{"USERSETUP_LowPreset", 3025},
      {"USERSETUP_HighPreset", 4000},
      {"USERSETUP_Reload", 50},
      {"USERSETUP_CounterScale1", 100},
      {"USERSETUP_CounterScale2", 100}}},
    {dtProduction,
     "16",
     "1.3.3",
     {"90.5", "100", "12", "3", "4", {}},
     {{"USERSETUP_LowPreset", 90500},
      {"USERSETUP_HighPreset", 100000},
      {"USERSETUP_Reload", 12},
      {"USERSETUP_CounterScale1", 3},
      {"USERSETUP_CounterScale2", 4},
      {"USERSETUP_ProductionReload", 4500}}},
};

// gtest builds a new fixture for each test, so a firmware change or a fault set on the simulator
// by one test cannot reach another.
class ParamSimTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }
    void SetUp() override {
        sim::SimConfig config;
        config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
        for (const TypeCase& c : kTypes) {
            sim::SimDisplay display;
            display.Type = c.Type;
            display.Address = c.Address;
            display.Firmware = c.Firmware;
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        // Port 0 lets the system pick a free port, which is why the channel is filled in only
        // after the start has succeeded. If this fails, gtest skips the test body, so no test
        // indexes into empty lists.
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        operations.Channel = {0, 9600, "127.0.0.1", QString::number(server->TcpPort()), false, {}};
        operations.ProgramDirectory = QStringLiteral(POLLARA_BIN_DIR);
        operations.DropSessionPauseMs = 50;
        for (const TypeCase& c : kTypes) {
            auto display = test::MakeDisplay(c.Type, c.Address, 0, 0, 0);
            // With version 0.0.0 and no version info the record knows nothing of its unit, and a
            // scan has to find the firmware first.
            display->VersionInfoObtained = false;
            lists[c.Type].push_back(std::move(display));
        }
    }
    // Relies on SetUp having put one record under each type of the table.
    TTarsaSeriesDisplay& Display(int type) { return *lists[type][0]; }
    // Reads the unit's user settings straight from the simulator, past the operations under test.
    // A failed lookup marks the test as failed but does not stop it.
    QByteArray UserSetup(const char* address) {
        QByteArray block;
        EXPECT_TRUE(server->ProgMemory(address, nullptr, &block));
        return block;
    }

    std::unique_ptr<sim::SimServer> server;
    TLbk2Com session;
    TScriptedPrompts prompts;
    TParamOperationsView view;
    // Members are initialised in the order of declaration, so session, prompts and view must stand
    // above the operations built from them.
    TParamOperations operations{session, prompts, view};
    TAcqDisplayLists lists;
};

// All types go through one session, so passing from one row to the next also makes it change from
// one firmware's parameter layout to another.
TEST_F(ParamSimTest, EveryTypeScansReadsWritesAndReadsAgain) {
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.Type) + " firmware " + c.Firmware);
        TTarsaSeriesDisplay& display = Display(c.Type);
        // The text after the assertion is built only when it fails. A successful scan therefore
        // leaves its prompts in the list, and the exact comparison after Read also proves that the
        // scan showed none.
        ASSERT_TRUE(operations.ScanForVersion(display).Ok)
            << prompts.TakeShown().join('\n').toStdString();
        TTarsaSeriesDisplayFields fields = display.Snapshot();
        EXPECT_EQ(QStringLiteral("%1.%2.%3")
                      .arg(fields.MajorVersion)
                      .arg(fields.MinorRevision)
                      .arg(fields.RevisionRelease),
                  c.Firmware);
        EXPECT_TRUE(fields.SettingsLoaded);
        EXPECT_EQ(fields.HLReload, "999999");

        ASSERT_TRUE(operations.Read(display).Ok);
        EXPECT_EQ(prompts.TakeShown(), QStringList{"I: " + paramtext::ReadDone});
        // The edited texts have no place for the production reload. Write takes it from the
        // record's PacingTime, so it is set there, under the lock that guards the fields.
        if (c.Type == dtProduction) {
            std::lock_guard lock(display.FieldLock);
            display.PacingTime = "4500";
        }

        // Taken after the Read and just before the Write, so that any difference found later comes
        // from the Write alone.
        const QByteArray before = UserSetup(c.Address);
        ASSERT_TRUE(operations.Write(display, c.Edited).Ok)
            << prompts.Shown.join('\n').toStdString();
        EXPECT_EQ(prompts.TakeShown(), QStringList{"I: " + paramtext::WriteDone});

        // Exactly the bytes of the values written changed, each to its little-endian value.
        QByteArray expected = before;
        // Looked up anew for each type, since offsets and sizes belong to the firmware whose
        // definitions the session holds at this point.
        const TParamDefinitions& defs = session.Definitions;
        for (const auto& [name, value] : c.Stored) {
            const TParamLookup def = defs.GetParameterDefinition(QLatin1String(name));
            ASSERT_TRUE(def.Found) << name;
            // Replaces exactly as many bytes as the parameter has, so the image keeps its length
            // and later offsets stay right. For example 2005 is 7D5h and goes in as D5 07,
            // followed by zeros if the parameter is wider.
            expected.replace(def.Offset, def.Size, test::LittleEndian(value, def.Size));
        }
        // Comparing the whole block also catches a stray write beside the parameters; hex text
        // makes a failure readable.
        EXPECT_EQ(UserSetup(c.Address).toHex(' '), expected.toHex(' '));

        // A new record with the version known but no settings: what it shows after the Read can
        // only have come from the unit, not from the Write's record.
        auto again = test::MakeDisplay(c.Type, c.Address, fields.MajorVersion, fields.MinorRevision,
                                       fields.RevisionRelease);
        ASSERT_TRUE(operations.Read(*again).Ok);
        // Empties the list, because the next type compares its own Read prompts exactly.
        prompts.TakeShown();
        const TTarsaSeriesDisplayFields read = again->Snapshot();
        // These fields hold the stored number as text, not the form of the settings page: after
        // writing 200.5 the low preset reads 2005. A name that is not in the row's Stored list is
        // passed over, as the production reload is for all types but production.
        const std::pair<const char*, const QString*> shown[] = {
            {"USERSETUP_LowPreset", &read.Preset1},
            {"USERSETUP_HighPreset", &read.Preset2},
            {"USERSETUP_Reload", &read.InitialValue},
            {"USERSETUP_ProductionReload", &read.PacingTime}};
        for (const auto& [name, field] : shown)
            for (const auto& [stored, value] : c.Stored)
                if (QLatin1String(stored) == QLatin1String(name)) {
                    EXPECT_EQ(*field, QString::number(value)) << name;
                }
    }
}

// The record still carries 1.3.3 from the scan when the unit changes to 1.3.2. Write must notice
// this before it sends values placed by the old layout.
TEST_F(ParamSimTest, WriteAfterAFirmwareChangeRefusesAndWritesNothing) {
    TTarsaSeriesDisplay& display = Display(dtCounting);
    ASSERT_TRUE(operations.ScanForVersion(display).Ok);
    server->SetFirmware("10", "1.3.2");
    const QByteArray before = UserSetup("10");
    int finishedBefore = 0, finishedAfter = 0;
    // Only the count is wanted here, so the two memory images are passed as null. Comparing it
    // before and after shows that the refused Write did not raise it, which equal memory alone
    // would not tell.
    server->ProgMemory("10", nullptr, nullptr, &finishedBefore);
    EXPECT_FALSE(operations.Write(display, {"1", "2", "3", "4", "5", {}}).Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: " + paramtext::FirmwareChanged});
    server->ProgMemory("10", nullptr, nullptr, &finishedAfter);
    EXPECT_EQ(UserSetup("10"), before);
    EXPECT_EQ(finishedAfter, finishedBefore);
    // Version and settings described the old firmware, so the refusal also takes back both marks
    // on the record.
    EXPECT_FALSE(display.VersionInfoObtained);
    EXPECT_FALSE(display.SettingsLoaded);
}

// The records have not been scanned here, so reading them all includes finding their versions. No
// answer is scripted either: the prompts' default has to let the opening question pass.
TEST_F(ParamSimTest, ReadAllWarnsOnceForASilentDisplayAndReadsTheRest) {
    server->SetProgFault("11", sim::ProgFault::Silent);
    // One failed display makes the whole outcome not Ok, yet the run goes on to the end and still
    // shows its closing message.
    const TParamOutcome outcome = operations.ReadAllDisplays(lists);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList({"Q: " + paramtext::ReadAllQuestion,
                           "W: An error occurred while trying to read display 11.  Error: "
                           "Unit is not responding.",
                           "I: " + paramtext::ReadAllDone}));
    for (const TypeCase& c : kTypes)
        EXPECT_EQ(Display(c.Type).Snapshot().SettingsLoaded, c.Type != dtRate) << c.Address;
    EXPECT_EQ(Display(dtProduction).Snapshot().Preset1, "85000");
    // The table mixes several firmware versions, so definitions are changed along the way. What
    // stays loaded at the end is 1.3.3, the version of the production unit among others.
    EXPECT_EQ(session.Definitions.LoadedParamsVersion, (TParamVersion{1, 3, 3}));
}

// Reading and writing while the poll runs are jobs of the line's owner: the poll lends them its
// line and takes it back; a pause the user took is left alone.
TEST_F(ParamSimTest, OperationsBorrowTheLineOfARunningPoll) {
    // Declared before the workspace, so the directory is removed only after the workspace that
    // uses it is gone.
    QTemporaryDir home;
    TScriptedPrompts workspacePrompts;
    TWorkspace workspace(home.path(), workspacePrompts);
    workspace.Environment.Acquisition = operations.Channel;
    for (const TypeCase& c : kTypes)
        workspace.Environment.AcqDisplays[c.Type].push_back(
            test::MakeDisplay(c.Type, c.Address, 1, 3, 3));
    QStringList panel;
    // Records the panel text at each borrow and return, so the order of the changes can be checked
    // as well as the final state.
    QObject::connect(&workspace, &TWorkspace::AcqLineBorrowedChanged,
                     [&] { panel << workspace.AcqPanelText(); });
    // The operations run on the line owner's thread, while the scripted prompts belong to the
    // test's thread; this wrapper stands between them.
    TThreadPrompts threadPrompts(prompts, &workspace);
    TParamOperations borrowing(session, threadPrompts, view);
    borrowing.Channel = operations.Channel;
    borrowing.ProgramDirectory = operations.ProgramDirectory;
    TTarsaSeriesDisplay& counting = *workspace.Environment.AcqDisplays[dtCounting][0];
    // The definitions of the shown display's version, as the page loads them.
    const TParamVersion version{1, 3, 3};
    QString message;
    ASSERT_TRUE(session.Definitions.LoadParameterDefinitions(
        ParamsFilePath(operations.ProgramDirectory, version), message));
    // Loading the file and noting its version are two steps. The note has to match the record's
    // 1.3.3, as it tells which layout the session holds.
    session.Definitions.LoadedParamsVersion = version;

    workspace.AcqPlay(dtCounting);
    // The worker opens its channel on its own thread and reports back.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return workspace.AcqPanelText() == runtext::DARunning; }, 10000));
    // Waits for further passes counted from now, so passes already made do not count: at 5,
    // passes(1) waits for 6. The time limit applies to each single wait, not to the sum.
    const auto passes = [&](uint64_t count) {
        const uint64_t target = workspace.AcqPassCount() + count;
        while (workspace.AcqPassCount() < target)
            if (!workspace.WaitForAcqPass(workspace.AcqPassCount(), 20000)) return false;
        return true;
    };
    ASSERT_TRUE(passes(1));
    // The operation as a job of the line's owner; the test's thread serves the prompts.
    const auto onLine = [&](std::function<TParamOutcome()> operation) {
        TLineJob job;
        TParamOutcome outcome;
        job.Work = [&](bool) {
            outcome = operation();
            return TJobOutcome{outcome.Ok, outcome.Message};
        };
        // Closes the session's port once the work is over, successful or not; while it stayed open
        // the poll could not have the line to itself.
        job.Cleanup = [&] { session.ReleasePort(); };
        const auto reply = workspace.SubmitAcqJob(std::move(job));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->IsFinished(); }, 30000));
        QTest::qWait(20); // the line given back is heard
        return outcome;
    };

    ASSERT_TRUE(onLine([&] { return borrowing.Read(counting); }).Ok)
        << prompts.Shown.join('\n').toStdString();
    ASSERT_TRUE(onLine([&] {
                    // Only the low preset is given. Write has to accept null texts for all the
                    // others.
                    return borrowing.Write(counting, {"12", {}, {}, {}, {}, {}});
                }).Ok)
        << prompts.Shown.join('\n').toStdString();
    // Two jobs make two pairs: paused while the line is lent, running once it is back.
    EXPECT_EQ(panel, QStringList({runtext::DAPaused, runtext::DARunning, runtext::DAPaused,
                                  runtext::DARunning}));
    EXPECT_TRUE(workspace.DataPollRunning());
    EXPECT_TRUE(passes(1)); // the poll took its line back

    workspace.AcqPause();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return workspace.AcqPanelText() == runtext::DAPaused; }, 10000));
    // Drops whatever the user's pause itself reported, so that only the next job can add to the
    // list.
    panel.clear();
    ASSERT_TRUE(onLine([&] { return borrowing.Read(counting); }).Ok);
    // The poll was already paused, so lending the line changes nothing on the panel, and the end
    // of the job must not set the poll running again.
    EXPECT_TRUE(panel.isEmpty());
    EXPECT_EQ(workspace.AcqStatus(), TWorkspace::RunStatus::Paused);
    EXPECT_EQ(workspace.AcqPanelText(), runtext::DAPaused);
    workspace.AcqStop();
}

// A device command and a parameter Read given right after Pause, and again while Play is still
// opening the line, wait for the poll to let go of it: the simulator never hears two hosts
// on its line at once.
TEST_F(ParamSimTest, JobsRightAfterPauseOrDuringPlayNeverOverlapThePoll) {
    QTemporaryDir home;
    TScriptedPrompts workspacePrompts;
    TWorkspace workspace(home.path(), workspacePrompts);
    ASSERT_TRUE(workspace.OpenLogs());
    workspace.Environment.Acquisition = operations.Channel;
    for (const TypeCase& c : kTypes)
        workspace.Environment.AcqDisplays[c.Type].push_back(
            test::MakeDisplay(c.Type, c.Address, 1, 3, 3));
    TTarsaSeriesDisplay& counting = *workspace.Environment.AcqDisplays[dtCounting][0];
    server->SetLatency(5); // every exchange takes a while: a wider window to overlap in
    TThreadPrompts threadPrompts(prompts, &workspace);
    TParamOperations reading(session, threadPrompts, view);
    reading.Channel = operations.Channel;
    reading.ProgramDirectory = operations.ProgramDirectory;
    TDeviceCommands commands(operations.Channel, threadPrompts);
    commands.Timing.OpenSettleMs = 0;
    // The definitions of the display's version, as the page loads them before a Read.
    const TParamVersion version{1, 3, 3};
    QString message;
    ASSERT_TRUE(session.Definitions.LoadParameterDefinitions(
        ParamsFilePath(operations.ProgramDirectory, version), message));
    session.Definitions.LoadedParamsVersion = version;

    // Submits both jobs before waiting for either, so the Read is already queued while the trigger
    // command runs or waits. The captured locals stay valid because the wait lasts until both
    // replies are finished.
    const auto giveBoth = [&] {
        TLineJob read;
        read.Work = [&](bool) {
            const TParamOutcome outcome = reading.Read(counting);
            return TJobOutcome{outcome.Ok, outcome.Message};
        };
        read.Cleanup = [&] { session.ReleasePort(); };
        const auto trigger = workspace.SubmitAcqJob(
            CommandJob(commands.Timing, [&] { return commands.TriggerInput(&counting, 1); }, {}));
        const auto readReply = workspace.SubmitAcqJob(std::move(read));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return trigger->IsFinished() && readReply->IsFinished(); }, 30000));
        EXPECT_TRUE(trigger->Outcome().Ok);
        EXPECT_TRUE(readReply->Outcome().Ok) << readReply->Outcome().Message.toStdString();
    };

    // Right after Pause: the poll may still be in the middle of a display.
    workspace.AcqPlay(dtCounting);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Running; }, 10000));
    // Waits until the count has risen above 0, so that the poll is known to have used the line
    // before it is paused.
    ASSERT_TRUE(workspace.WaitForAcqPass(0, 20000));
    workspace.AcqPause();
    // Given without waiting for the paused state: the gap between asking for the pause and the
    // poll letting go is what is tested.
    giveBoth();
    EXPECT_EQ(server->OverlappingTraffic(), 0);

    // While Play is still opening the line.
    workspace.AcqStop();
    workspace.AcqPlay(dtCounting);
    // Guards the case itself. Were the line already open here, the jobs would meet a running poll
    // instead of a starting one.
    ASSERT_TRUE(workspace.AcqStarting());
    giveBoth();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Running; }, 10000));
    // The poll takes its line back and goes on.
    ASSERT_TRUE(workspace.WaitForAcqPass(workspace.AcqPassCount(), 20000));
    EXPECT_EQ(server->OverlappingTraffic(), 0);
    workspace.AcqStop();
}

// A unit that goes silent in the middle of a Scan never confirms the session's close. The
// session's port (a serial line here: a pseudo-terminal) is closed after the job all the same,
// so Play opens it again and the other displays are polled in its first pass.
TEST(ParamSimPtyTest, ScanOfAUnitGoneSilentLeavesTheSerialLineToThePoll) {
    // A plain TEST has no suite setup, so the application object that the Qt waits need is made
    // here.
    pollara::test::EnsureCoreApplication();
    sim::SimConfig config;
    config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
    for (const char* address : {"10", "11", "12"}) {
        sim::SimDisplay display;
        display.Address = address;
        display.Motion = sim::Motion::Fixed;
        display.Values[0] = "5";
        config.Displays.push_back(display);
    }
    // The last display added is 12, the only one that falls silent; 10 and 11 keep answering.
    config.Displays.back().ProgFault = sim::ProgFault::SilentAfterOpen;
    sim::SimServer server(config);
    QString device, error;
    ASSERT_TRUE(server.StartPty(&device, &error)) << error.toStdString();

    QTemporaryDir home;
    TScriptedPrompts prompts;
    TWorkspace workspace(home.path(), prompts);
    ASSERT_TRUE(workspace.OpenLogs());
    workspace.Environment.Acquisition.ComPort = 1;
    workspace.Environment.Acquisition.SerialDevice = device;
    for (const char* address : {"10", "11"})
        workspace.Environment.AcqDisplays[dtCounting].push_back(
            test::MakeDisplay(dtCounting, address, 1, 3, 3));
    auto silent = test::MakeDisplay(dtCounting, "12", 0, 0, 0);
    // Unlike 10 and 11, this record has no version, so it is the one to scan. It is added last and
    // therefore has index 2.
    silent->VersionInfoObtained = false;
    workspace.Environment.AcqDisplays[dtCounting].push_back(std::move(silent));

    TLbk2Com session;
    TThreadPrompts threadPrompts(prompts, &workspace);
    TParamOperationsView view;
    TParamOperations scanning(session, threadPrompts, view);
    scanning.Channel = workspace.Environment.Acquisition;
    scanning.ProgramDirectory = QStringLiteral(POLLARA_BIN_DIR);
    scanning.DropSessionPauseMs = 50;
    TLineJob scan;
    scan.Work = [&](bool) {
        const TParamOutcome outcome =
            scanning.ScanForVersion(*workspace.Environment.AcqDisplays[dtCounting][2]);
        return TJobOutcome{outcome.Ok, outcome.Message};
    };
    // Runs although the scan fails. Without it the session would keep the serial device open and
    // Play could not take it over.
    scan.Cleanup = [&] { session.ReleasePort(); };
    const auto reply = workspace.SubmitAcqJob(std::move(scan));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->IsFinished(); }, 60000));
    EXPECT_FALSE(reply->Outcome().Ok);
    // Taking the list also empties it, so a later failure message shows only what Play brought up.
    ASSERT_EQ(prompts.TakeShown().size(), 1); // the scan's warning

    prompts.Answers = {PromptAnswer::Yes}; // poll although one display is not scanned
    workspace.AcqPlay(dtCounting);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Running; }, 10000))
        << prompts.Shown.join('\n').toStdString();
    ASSERT_TRUE(workspace.WaitForAcqPass(0, 20000));
    // Index 2 is left out, because the silent unit cannot reach this status. The two others must
    // have it from the first pass, which shows that the line was opened again.
    for (int index : {0, 1})
        EXPECT_EQ(workspace.Environment.AcqDisplays[dtCounting][index]->Snapshot().CommStatus,
                  status::Waiting);
    workspace.AcqStop();
}

} // namespace
} // namespace pollara
