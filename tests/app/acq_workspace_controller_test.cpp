// The acquisition workspace controller without a window: the current display and type, the
// list edits and their lock, the parameter definitions, and the lock that follows a run
// against an in-process simulated display network.
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/ScriptedPrompts.h"
#include "workspace/AcqWorkspaceController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

// Joins a controller to a real workspace in a temporary home directory. The order of the members
// matters: the workspace is built from home and prompts and the controller from the workspace, and
// they are destroyed in reverse.
class AcqControllerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }

    // Adds a display behind the controller's back, so the environment does not count as changed.
    // With scanned set, the display has version 1.3.3 as known, and selecting it makes the
    // controller look for the parameter definitions of that version.
    TTarsaSeriesDisplay& Put(int type, const QString& address, bool scanned = false) {
        auto display = std::make_unique<TTarsaSeriesDisplay>();
        display->DisplayType = static_cast<uint8_t>(type);
        display->DisplayAddress = address;
        display->DisplayName = "Display" + address;
        display->VersionInfoObtained = scanned;
        display->MajorVersion = 1;
        display->MinorRevision = 3;
        display->RevisionRelease = 3;
        workspace.AcqDisplayLists()[type].push_back(std::move(display));
        return *workspace.AcqDisplayLists()[type].back();
    }

    QTemporaryDir home;
    TScriptedPrompts prompts;
    TWorkspace workspace{home.path(), prompts};
    TAcqWorkspaceController controller{workspace};
};

} // namespace

// Selecting a type makes its first row current. A row past the end clears the current display and
// sets the row to -1, and none of this marks the environment as changed.
TEST_F(AcqControllerTest, TypeRowAddAndDeleteMoveTheCurrentDisplay) {
    Put(dtCounting, "00");
    Put(dtCounting, "01");
    EXPECT_TRUE(controller.SelectType(dtCounting));
    ASSERT_NE(controller.CurrentDisplay(), nullptr);
    EXPECT_EQ(controller.CurrentDisplay()->DisplayAddress, "00");
    EXPECT_EQ(controller.SelectRow(1)->DisplayAddress, "01");
    EXPECT_EQ(controller.SelectRow(2), nullptr);
    EXPECT_EQ(controller.CurrentRow(), -1);
    EXPECT_FALSE(workspace.EnvironmentChanged());

    // Adding works without a current row, since the type is still selected. The new display takes
    // the next address, 02, and becomes current at row 2.
    TTarsaSeriesDisplay* added = controller.AddDisplay();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->DisplayAddress, "02");
    EXPECT_EQ(controller.CurrentDisplay(), added);
    EXPECT_EQ(controller.CurrentRow(), 2);
    EXPECT_TRUE(workspace.EnvironmentChanged());

    // Deleting the last entry makes the new last current; No deletes nothing.
    prompts.Answers = {PromptAnswer::No, PromptAnswer::Yes};
    // The question comes up on both attempts, which is why the same text is expected twice below.
    EXPECT_FALSE(controller.DeleteRow(2));
    EXPECT_EQ(workspace.AcqDisplayLists()[dtCounting].size(), 3u);
    EXPECT_TRUE(controller.DeleteRow(2));
    EXPECT_EQ(controller.CurrentDisplay()->DisplayAddress, "01");
    EXPECT_EQ(prompts.TakeShown(),
              (QStringList{"Q: Are you sure you want to delete the Display02 display?",
                           "Q: Are you sure you want to delete the Display02 display?"}));

    // An empty type has no current display; a type outside the box is refused.
    EXPECT_TRUE(controller.SelectType(dtRate));
    EXPECT_EQ(controller.CurrentDisplay(), nullptr);
    // The count itself is the first type out of range. After this refusal there is no type to add
    // to, so AddDisplay returns null.
    EXPECT_FALSE(controller.SelectType(kAcqTypeCount));
    EXPECT_EQ(controller.AddDisplay(), nullptr);
}

// An open export file locks adding, deleting and renaming. Switching a display on or off and
// writing an export comment remain possible.
TEST_F(AcqControllerTest, AnOpenWorkbookLocksEveryListEditButNotTheLamp) {
    Put(dtCounting, "00");
    controller.SelectType(dtCounting);
    workspace.ExportFileOpen = true;
    EXPECT_TRUE(controller.EditingLocked());
    EXPECT_EQ(controller.AddDisplay(), nullptr);
    EXPECT_FALSE(controller.DeleteRow(0));
    EXPECT_FALSE(controller.ApplyAddressAndName("7", "New"));
    EXPECT_EQ(workspace.AcqDisplayLists()[dtCounting][0]->DisplayAddress, "00");
    // The three refusals are silent, so a missing prompt here is expected.
    EXPECT_TRUE(prompts.Shown.isEmpty());
    EXPECT_FALSE(workspace.EnvironmentChanged());

    // A new display starts active, so the first toggle turns it off, and this counts as a change
    // of the environment.
    EXPECT_TRUE(controller.ToggleActive(0));
    EXPECT_FALSE(workspace.AcqDisplayLists()[dtCounting][0]->Active);
    EXPECT_TRUE(workspace.EnvironmentChanged());
    // Row 1 does not exist; a toggle outside the list reports false.
    EXPECT_FALSE(controller.ToggleActive(1));
    EXPECT_TRUE(controller.SetExportComment(0, "night shift"));
    EXPECT_EQ(workspace.AcqDisplayLists()[dtCounting][0]->ExportComment, "night shift");
}

// The return value tells whether anything was applied. An address out of range stops the whole
// edit and gives false.
TEST_F(AcqControllerTest, ApplyOutOfRangeChangesNothingAndTakenAddressKeepsTheName) {
    Put(dtCounting, "05");
    Put(dtTimer, "07");
    controller.SelectType(dtCounting);
    EXPECT_FALSE(controller.ApplyAddressAndName("256", "Changed"));
    EXPECT_FALSE(workspace.EnvironmentChanged());
    // "7" has the value of the timer display's 07, so the address stays 05. The name is applied
    // all the same, which makes the result true and the environment changed.
    EXPECT_TRUE(controller.ApplyAddressAndName("7", "Renamed"));
    EXPECT_EQ(controller.CurrentDisplay()->DisplayAddress, "05");
    EXPECT_EQ(controller.CurrentDisplay()->DisplayName, "Renamed");
    EXPECT_TRUE(workspace.EnvironmentChanged());
    EXPECT_EQ(prompts.TakeShown(),
              (QStringList{"I: You must enter an address between the values of 0 and 255.",
                           "I: The address you have entered is already used by another display."}));
}

// The home directory has no definition file for version 1.3.3, so selecting the scanned display
// warns once.
TEST_F(AcqControllerTest, AMissingDefinitionFileIsReportedOncePerVersion) {
    TTarsaSeriesDisplay& scanned = Put(dtCounting, "00", true);
    controller.SelectType(dtCounting);
    QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("W: Unable to initialize the parameter file definitions: "));
    // Asks for the same version again, first directly and then through the selection. Neither may
    // warn a second time.
    controller.EnsureParamDefinitions(scanned.Snapshot());
    controller.SelectType(dtCounting);
    EXPECT_TRUE(prompts.Shown.isEmpty());
    // Nothing of that version is loaded: Read must not lay the unit's bytes out with it.
    EXPECT_NE(controller.ParamDefinitions().LoadedParamsVersion, (TParamVersion{1, 3, 3}));
}

// The switch is read from the environment at the time of the call, so a change made after the
// controller was built takes effect.
TEST_F(AcqControllerTest, ConstantReadFollowsTheEnvironmentSwitch) {
    EXPECT_FALSE(controller.ConstantReadEnabled());
    workspace.Environment.Window.ConstantReadEnabled = true;
    EXPECT_TRUE(controller.ConstantReadEnabled());
}

// Play locks the list; a pause and the resume after it keep the lock and the page as they
// are; Stop unlocks.
TEST_F(AcqControllerTest, TheEditingLockFollowsTheRun) {
    // The simulated network has one display, at the address that the workspace will poll.
    sim::SimConfig config;
    sim::SimDisplay counter;
    counter.Address = "00";
    config.Displays.push_back(counter);
    sim::SimServer server(config);
    QString error;
    // Port 0 lets the system pick a free port; the number it picked is read back below for the
    // workspace settings.
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    ASSERT_TRUE(workspace.OpenLogs());
    workspace.Environment.Acquisition.ComPort = 0;
    workspace.Environment.Acquisition.HostAddress = "127.0.0.1";
    workspace.Environment.Acquisition.HostPort = QString::number(server.TcpPort());
    Put(dtCounting, "00", true);
    controller.SelectType(dtCounting);
    // Drops the warning about the missing definitions that selecting a scanned display brings up,
    // so the later comparison sees prompts of the run alone.
    prompts.TakeShown();

    // Attached before Play, because the first signal comes while the line still opens.
    QSignalSpy states(&controller, &TAcqWorkspaceController::RunStateChanged);
    using Status = TWorkspace::RunStatus;
    // Waits with the event loop running, up to ten seconds. The worker's state changes could not
    // be delivered if the test thread simply slept.
    auto waitFor = [&](Status status) {
        return QTest::qWaitFor([&] { return workspace.AcqStatus() == status; }, 10000);
    };
    workspace.AcqPlay(dtCounting);
    ASSERT_TRUE(waitFor(Status::Running));
    EXPECT_TRUE(controller.EditingLocked());
    // Adding is refused without a prompt, whereas the export comment below explains that the run
    // has to be paused first.
    EXPECT_EQ(controller.AddDisplay(), nullptr);
    EXPECT_FALSE(controller.SetExportComment(0, "x"));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: You must pause the data poll thread in order to enter an export "
                          "comment."});
    workspace.AcqPause();
    ASSERT_TRUE(waitFor(Status::Paused));
    EXPECT_TRUE(controller.EditingLocked());
    // A pause allows export comments again although the list itself is still locked.
    EXPECT_TRUE(controller.SetExportComment(0, "x"));
    workspace.AcqPlay(dtCounting);
    ASSERT_TRUE(waitFor(Status::Running));
    workspace.AcqStop();
    ASSERT_TRUE(waitFor(Status::Stopped));
    // Locked until the stopped worker has ended on its line, and the pages hear of that.
    EXPECT_TRUE(controller.EditingLocked());
    // The status turns to Stopped before the worker has ended, so the lock needs a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.EditingLocked(); }, 10000));

    // (status, relock) as the pages received them.
    QList<std::pair<Status, bool>> seen;
    // The first argument of the signal is the status; the second tells the pages whether to set
    // their lock anew.
    for (const QList<QVariant>& state : states)
        seen.append({state[0].value<Status>(), state[1].toBool()});
    // Play locks the list at once, while the line still opens.
    const QList<std::pair<Status, bool>> expected = {
        {Status::Stopped, true},  {Status::Running, true}, {Status::Paused, false},
        {Status::Running, false}, {Status::Stopped, true}, {Status::Stopped, true}};
    // Pause and resume arrive with false, so the pages leave the lock alone. Stopped comes twice
    // at the end: first with the status, then when the worker has ended and the list can be
    // unlocked.
    EXPECT_EQ(seen, expected);
}
