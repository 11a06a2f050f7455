// Tools > Fleet Settings... against pollara-sim: a snapshot taken, one change applied to the
// selected displays and cancelled after the first, the differences highlighted by Compare.
#include "fleet/SnapshotFolder.h"
#include "sim/SimServer.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"
#include "ui/GuiTestSupport.h"
#include "ui/fleet/FleetSettingsWindow.h"
#include "ui/main/MainWindow.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Runs the fleet window against three simulated displays and checks what reaches their memory.
// SetUp() starts the simulator, saves an environment that points to its port, and only then loads
// the workspace and builds the core and the window on it. Snapshot, apply and compare start runs
// that go on after the call returns, so a test waits until Run() is idle before it reads the grid.
// Expected values come from the grid and from the bytes the simulator holds. A separate test opens
// the window twice from the main menu.
class FleetSettingsWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    void SetUp() override {
        sim::SimConfig config;
        config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
        // The third display has older firmware than the others, so a run over all three needs two
        // sets of parameter definitions.
        for (const auto& [address, firmware] :
             {std::pair{"01", "1.3.3"}, std::pair{"02", "1.3.3"}, std::pair{"03", "1.3.2"}}) {
            sim::SimDisplay display;
            display.Address = address;
            display.Firmware = firmware;
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        // The definitions are loaded from the workspace's own folder, so the parameter files are
        // copied there before the workspace is made.
        for (const QString& file : QDir(POLLARA_BIN_DIR).entryList({"params.*"}, QDir::Files))
            QFile::copy(QDir(POLLARA_BIN_DIR).filePath(file), QDir(home.path()).filePath(file));
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        for (const char* address : {"01", "02", "03"})
            environment.AcqDisplays[dtCounting].push_back(
                test::MakeDisplay(dtCounting, address, 0, 0, 0));
        ASSERT_TRUE(SaveEnvironment(QDir(home.path()).filePath("Pollara.ini"), environment, error));
        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        ASSERT_TRUE(workspace->LoadEnvironment());
        core = std::make_unique<TWorkspaceCore>(*workspace);
        window = std::make_unique<TfrmFleetSettings>(*core);
        window->resize(1100, 420);
        window->show();
        // A run that showing the window may have started is over before the test's own steps
        // begin.
        WaitForRun();
    }
    // Torn down against the order of building, since each object holds a reference to the one made
    // before it. The simulator goes last, with the fixture.
    void TearDown() override {
        window.reset();
        core.reset();
        workspace.reset();
    }
    void WaitForRun() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Run().Running(); }, 30000));
    }
    // Reads the block from the simulator and not from the window, so the checks see what was
    // really written. If the read fails, the test is marked as failed and the block comes back
    // empty.
    QByteArray UserSetup(const char* address) {
        QByteArray block;
        EXPECT_TRUE(server->ProgMemory(address, nullptr, &block));
        return block;
    }
    // Finds the column by its heading, so the tests do not depend on the column order. Without
    // such a heading the result is nullptr.
    QTableWidgetItem* Cell(int row, const QString& heading) {
        QTableWidget* grid = window->Grid();
        for (int column = 0; column < grid->columnCount(); ++column)
            if (grid->horizontalHeaderItem(column)->text() == heading)
                return grid->item(row, column);
        return nullptr;
    }

    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TWorkspaceCore> core;
    std::unique_ptr<TfrmFleetSettings> window;
};

TEST_F(FleetSettingsWindow, CancelAfterTheFirstDisplayLeavesTheOthersUntouched) {
    // The definitions the single display page loaded for its display (1.3.3).
    TParamDefinitions& definitions = core->Acquisition().Session().Definitions;
    QString failure;
    ASSERT_TRUE(definitions.LoadForVersion(home.path(), {1, 3, 3}, failure));
    // The call returns while its jobs are still running, which is why the lock can be seen on the
    // next line and is gone after the wait.
    window->TakeSnapshot();
    // Its jobs hold the displays: none is deleted or re-addressed meanwhile.
    EXPECT_TRUE(workspace->AcqEditingLocked());
    WaitForRun();
    EXPECT_FALSE(workspace->AcqEditingLocked());
    // The last display read is of 1.3.2: the page's definitions are back.
    EXPECT_EQ(definitions.LoadedParamsVersion, (TParamVersion{1, 3, 3}));
    ASSERT_TRUE(window->Shown());
    EXPECT_EQ(window->Shown()->Displays.size(), 3u);
    EXPECT_TRUE(NewestSnapshot(home.path()));
    EXPECT_EQ(Cell(0, "Preset 1")->text(), "150");
    EXPECT_EQ(Cell(2, "Firmware")->text(), "1.3.2");

    // Both blocks are kept from before the write, so "untouched" is checked byte for byte and not
    // only for the preset.
    const QByteArray second = UserSetup("02"), third = UserSetup("03");
    window->Grid()->selectAll();
    window->findChild<QComboBox*>("m_cboApplyField")->setCurrentIndex(0);
    window->findChild<QLineEdit*>("m_edtApplyText")->setText("300");
    // Cancel as soon as the first display has been written.
    bool cancelled = false;
    // The question is among the prompts only once the write has been put to the user, so steps of
    // earlier runs cannot set off the cancel. The flag makes it happen once.
    QObject::connect(&window->Run(), &TFleetRun::StepDone, window.get(), [&](int index) {
        if (!cancelled && prompts.Shown.join('\n').contains("Q: Write preset1=300 to 3")) {
            EXPECT_EQ(index, 0);
            window->Run().Cancel();
            cancelled = true;
        }
    });
    window->ApplyToSelected();
    // An idle run alone would not show that the cancel was reached, so both conditions must hold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled && !window->Run().Running(); }, 30000));
    // The lowest byte comes first: b8 0b 00 00 is 0x0BB8, or 3000, which is 300 counted in tenths.
    EXPECT_EQ(UserSetup("01").mid(4, 4).toHex(), "b80b0000"); // 3000: 300.0
    EXPECT_EQ(UserSetup("02"), second);
    EXPECT_EQ(UserSetup("03"), third);
    EXPECT_EQ(Cell(0, "Outcome")->text(), "written and verified");
    // A display the cancelled run did not get to has an empty outcome, not a failure.
    EXPECT_EQ(Cell(1, "Outcome")->text(), "");

    window->Compare();
    WaitForRun();
    // A changed value reads as snapshot value, arrow, present value; an unchanged one stays a
    // single number, as in row 1.
    EXPECT_EQ(Cell(0, "Preset 1")->text(), "150 → 300");
    EXPECT_TRUE(Cell(0, "Preset 1")->background().color().isValid());
    EXPECT_EQ(Cell(1, "Preset 1")->text(), "150");
    // The picture is saved only if the variable names a folder. The selection is cleared first
    // because it would cover the highlighting.
    if (const QByteArray folder = qgetenv("POLLARA_SCREENSHOT_DIR"); !folder.isEmpty()) {
        window->Grid()->clearSelection();
        window->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath("fleet-settings.png"));
    }
}

// Tools > Fleet Settings... opens the window once and brings it back.
TEST(FleetSettingsMenu, OpensOneWindow) {
    test::EnsureApplication();
    QTemporaryDir home;
    TScriptedPrompts prompts;
    TWorkspace workspace(home.path(), prompts);
    auto window = std::make_unique<TfrmPollaraMain>(
        workspace, QStringLiteral(POLLARA_SOURCE_DIR "/data/help"));
    window->show();
    auto* action = window->findChild<QAction*>("m_mniFleetSettings");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "&Fleet Settings...");
    // The second trigger must find the window already open, so one child window is counted below
    // and not two.
    action->trigger();
    action->trigger();
    const auto fleet = window->findChildren<TfrmFleetSettings*>();
    ASSERT_EQ(fleet.size(), 1);
    EXPECT_TRUE(fleet[0]->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fleet[0]->Run().Running(); }, 10000));
    window->close();
    // Closing may go on after close() returns, so the window is awaited until it has gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
}

} // namespace
} // namespace pollara
