// Run control of data acquisition without a window: the workspace against an in-process
// simulated display network, with scripted answers to its questions.
#include "support/ScriptedPrompts.h"
#include "app/Workspace.h"
#include "fieldcomm/DataPollThread.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

class WorkspaceRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "workspace_run_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        sim::SimDisplay counter;
        counter.Address = "00";
        counter.Motion = sim::Motion::Fixed;
        counter.Values[0] = "10";
        counter.Values[2] = "321";
        counter.Values[3] = "4";
        config.Displays.push_back(counter);
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        ASSERT_TRUE(workspace->OpenLogs());
        workspace->Environment.Acquisition.ComPort = 0;
        workspace->Environment.Acquisition.HostAddress = "127.0.0.1";
        workspace->Environment.Acquisition.HostPort = QString::number(server->TcpPort());
    }

    TTarsaSeriesDisplay& AddDisplay(int type, const QString& address, bool scanned)
    {
        auto display = std::make_unique<TTarsaSeriesDisplay>();
        display->DisplayType = static_cast<uint8_t>(type);
        display->DisplayAddress = address;
        display->DisplayName = "Display" + address;
        display->VersionInfoObtained = scanned;
        display->StatusDetail = scanned ? status::UnitNotPolled : status::NoVersionInfo;
        display->MajorVersion = 1;
        display->MinorRevision = 3;
        display->RevisionRelease = 3;
        workspace->AcqDisplayLists()[type].push_back(std::move(display));
        return *workspace->AcqDisplayLists()[type].back();
    }

    QTemporaryDir home;
    sim::SimConfig config;
    std::unique_ptr<sim::SimServer> server;
    TScriptedPrompts prompts;
    std::unique_ptr<TWorkspace> workspace;
};

} // namespace

TEST_F(WorkspaceRunTest, PlayPausePlayStop)
{
    TTarsaSeriesDisplay& counter = AddDisplay(dtCounting, "00", true);
    AddDisplay(dtTimer, "05", true); // every type is polled, not only the one shown
    QSignalSpy statusChanges(workspace.get(), &TWorkspace::AcqStatusChanged);
    QSignalSpy refreshes(workspace.get(), &TWorkspace::AcqRefreshDue);

    workspace->AcqPlay(dtCounting);
    ASSERT_EQ(workspace->AcqStatus(), TWorkspace::RunStatus::Running);
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Running");
    EXPECT_TRUE(workspace->AcqEditingLocked());
    EXPECT_TRUE(workspace->DataPollRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Snapshot().LiveValues[2] == "321"; }, 10000));
    // The refresh is due every 100 ms while running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() >= 3; }, 5000));
    EXPECT_TRUE(workspace->LastDataPollText().startsWith("Last Data Poll: "));

    TDataPollThread* thread = workspace->DataPollThread();
    workspace->AcqPause();
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Paused");
    EXPECT_FALSE(thread->ChannelIsOpen());
    EXPECT_TRUE(workspace->AcqEditingLocked());
    EXPECT_FALSE(workspace->DataPollRunning());
    for (const TAcqDisplayList& list : workspace->AcqDisplayLists())
        for (const auto& display : list)
            EXPECT_EQ(display->Snapshot().LastPollTime, 0);
    EXPECT_EQ(workspace->AcqDisplayLists()[dtTimer][0]->Snapshot().StatusDetail,
              status::UnitNotPolled);
    // No refresh is due while paused.
    const int refreshesWhenPaused = refreshes.count();
    QTest::qWait(300);
    EXPECT_EQ(refreshes.count(), refreshesWhenPaused);

    server->SetValue("00", 2, "322");
    workspace->AcqPlay(dtCounting);
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Running");
    EXPECT_EQ(workspace->DataPollThread(), thread);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Snapshot().LiveValues[2] == "322"; }, 10000));

    workspace->AcqStop();
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Stopped");
    EXPECT_FALSE(workspace->DataPollRunExists());
    EXPECT_FALSE(workspace->AcqEditingLocked());
    EXPECT_EQ(statusChanges.count(), 4);
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

TEST_F(WorkspaceRunTest, RefusalsLeaveEverythingStopped)
{
    // No display of the type shown, although other types have some.
    AddDisplay(dtCounting, "00", false);
    workspace->AcqPlay(dtRate);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: There are no Tarsa Series displays of the current type defined.  "
                          "You cannot run the data poll task unless you switch to a type where "
                          "you have displays defined."});

    // Unscanned displays: anything but Yes ends it.
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Cancel}) {
        prompts.Answers = {answer};
        workspace->AcqPlay(dtCounting);
        EXPECT_EQ(prompts.TakeShown().size(), 1);
        EXPECT_FALSE(workspace->DataPollRunExists());
    }

    // A channel that cannot be opened: the warning, and no worker left behind.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 unusedPort = closed.serverPort();
    closed.close();
    workspace->Environment.Acquisition.HostPort = QString::number(unusedPort);
    prompts.Answers = {PromptAnswer::Yes};
    workspace->AcqPlay(dtCounting);
    QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], "W: An error occurred while trying to open the data acquisition "
                        "communication port.  See the error log for details.");
    EXPECT_FALSE(workspace->DataPollRunExists());
    EXPECT_EQ(workspace->AcqStatus(), TWorkspace::RunStatus::Stopped);

    // Pause and Stop without a run do nothing.
    workspace->AcqPause();
    workspace->AcqStop();
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Stopped");
    EXPECT_TRUE(prompts.Shown.isEmpty());
}

TEST_F(WorkspaceRunTest, ShutdownStopsTheWorkerAndSavesTheLists)
{
    AddDisplay(dtCounting, "00", true);
    workspace->AcqPlay(dtCounting);
    ASSERT_TRUE(workspace->DataPollRunExists());
    workspace->MarkEnvironmentChanged();
    QSignalSpy saved(workspace.get(), &TWorkspace::EnvironmentChangedChanged);
    workspace->Shutdown();
    EXPECT_FALSE(workspace->DataPollRunExists());
    EXPECT_FALSE(workspace->EnvironmentChanged());
    ASSERT_EQ(saved.count(), 1);
    QFile file(workspace->EnvironmentPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    EXPECT_TRUE(ini.contains("NumberOf140Displays=1\r\n"));
    EXPECT_TRUE(ini.contains("[140Display0]\r\n"));
}
