// Run control of data distribution without a window: the workspace and the list controller
// against an in-process simulated display network (a counting display and a W400).
#include "fieldcomm/MsgSendThread.h"
#include "model/PrintQt.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "support/FullListener.h"
#include "support/ScriptedPrompts.h"
#include "workspace/DistWorkspaceController.h"
#include "workspace/MessageModels.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pollara;

namespace {

// Upper limit for a single wait. The waits return as soon as their condition holds, so the full 15
// seconds pass only when a condition is not met.
constexpr int kWaitMs = 15000;

class DistRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }

    // The server has to start before the environment is filled in: both ports are requested as 0,
    // the system picks free ones, and the real numbers are read back from the server.
    void SetUp() override {
        sim::SimDisplay counter;
        counter.Type = dtCounting;
        counter.Address = "07";
        counter.Motion = sim::Motion::CountUp;
        counter.Rate = 20;
        // The tests rely on this starting value: a shown count above 100 means that the simulated
        // display has moved on since the start.
        counter.Values[0] = "100";
        sim::SimConfig config;
        config.Displays = {counter};
        // Must be the address that AddDisplay gives to the first display, "1", because the sender
        // addresses it and ShownLines("1") reads it back.
        config.MessageDisplays = {"1"};
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        ASSERT_TRUE(server->StartDistributionTcp(0, &error)) << error.toStdString();

        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        ASSERT_TRUE(workspace->OpenLogs());
        TEnvironmentData& env = workspace->Environment;
        env.Acquisition.ComPort = 0;
        env.Acquisition.HostAddress = "127.0.0.1";
        env.Acquisition.HostPort = QString::number(server->TcpPort());
        env.Distribution.ComPort = 0;
        env.Distribution.HostAddress = "127.0.0.1";
        env.Distribution.HostPort = QString::number(server->DistributionTcpPort());
        // Same type and address as the simulated counter. It is the only entry in the dtCounting
        // list, so CountMessage can refer to it by index 0.
        env.AcqDisplays[dtCounting].push_back(test::MakeDisplay(dtCounting, "07"));

        list = std::make_unique<TDistWorkspaceController>(*workspace);
        // Nothing else in this fixture passes run state changes on to the list controller. The
        // checks of the Add and Delete flags in its view depend on this connection.
        QObject::connect(workspace.get(), &TWorkspace::DistStatusChanged, list.get(),
                         &TDistWorkspaceController::RunStateChanged);
        // Selects distribution list 0, the one that DistPlay(0) and DistDisplays[0] use below.
        list->TypeChanged(0);
    }

    void TearDown() override { workspace->Shutdown(); }

    // qWaitFor keeps the event loop running between checks, so events queued by the worker threads
    // can be delivered. False means that the status was not reached in time.
    bool WaitForStatus(TWorkspace::RunStatus status) {
        return QTest::qWaitFor([&] { return workspace->DistStatus() == status; }, kWaitMs);
    }
    // Waits for the run itself and not for the status: after DistStop the status reads Stopped at
    // once, while the thread may still be ending.
    bool WaitForThreadGone() {
        return QTest::qWaitFor([&] { return !workspace->MsgSendRunExists(); }, kWaitMs);
    }
    // Waits, while the event loop runs, until the simulated W400 shows `top` on its top line.
    bool WaitForTopLine(const std::function<bool(const QString&)>& matches) {
        // value(0) gives an empty string while the display has no lines yet, so the matcher has to
        // cope with empty text.
        return QTest::qWaitFor([&] { return matches(server->ShownLines("1").value(0)); }, kWaitMs);
    }
    // Display 1 with one message: "Count" and the count of display 07 on the top line.
    TDistributionMessage& CountMessage() {
        // AddDisplay makes the new display current and AddMessage selects the new message, so the
        // line models fetched afterwards belong to that message.
        list->AddDisplay();
        TMessageEditor& editor = list->Editor();
        editor.AddMessage();
        TLineSectionModel& top = *editor.LineModel(0);
        // The first section starts with all 20 characters. Cutting it to 5 fits "Count" exactly
        // and leaves 15 for the section added below.
        top.setData(top.index(0, TLineSectionModel::CharsColumn), "5", Qt::EditRole);
        top.setData(top.index(0, TLineSectionModel::ValueColumn), "Count", Qt::EditRole);
        editor.AddSection(0);
        top.setData(top.index(1, TLineSectionModel::TypeColumn), "Variable", Qt::EditRole);
        editor.OpenVariablesMenu(0);
        editor.AssignVariable(dtCounting, 0, 0);
        return *editor.SelectedMessage();
    }

    // Members are destroyed in reverse order: the list controller goes before the workspace it
    // refers to, and the workspace before the prompts and the home directory it was built with.
    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TDistWorkspaceController> list;
};

// Reads the number behind the word: "Count" followed by padding and 103 gives 103. Blanks in place
// of the number, or another first word, give -1, which is below every count the tests wait for.
long long ShownCount(const QString& top) {
    if (!top.startsWith("Count")) return -1;
    bool ok = false;
    const long long count = top.mid(5).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

} // namespace

TEST_F(DistRunTest, PlayPausePlayStopLocksTheListAndEditsReachTheNextFrame) {
    workspace->DistPlay(0);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: There are no distribution displays defined.  You cannot run the "
                          "distribution task until you define at least one display."});
    EXPECT_FALSE(workspace->MsgSendRunExists());

    CountMessage();
    // Attached before Play, so that refreshes from the very start of the run are counted.
    QSignalSpy refreshes(workspace.get(), &TWorkspace::DistRefreshDue);
    workspace->DistPlay(0);
    // The channel opens off this thread: the list is locked at once, Play is off meanwhile.
    EXPECT_TRUE(workspace->MsgSendRunExists());
    EXPECT_FALSE(workspace->DistPlayAllowed());
    EXPECT_FALSE(list->CurrentView().AddDisplayEnabled);
    EXPECT_FALSE(list->CurrentView().DeleteDisplayEnabled);
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Running));
    EXPECT_EQ(workspace->DistPanelText(), "DD: Running");

    // Adding and deleting are refused while a run exists; Apply and the lamp are not.
    list->AddDisplay();
    list->DeleteDisplayClicked();
    EXPECT_EQ(workspace->Environment.DistDisplays[0].size(), 1u);
    // No question was asked either: Delete is refused before it gets as far as the confirmation.
    EXPECT_TRUE(prompts.Shown.isEmpty());

    // Acquisition is not running: the count's section shows blanks.
    ASSERT_TRUE(WaitForTopLine([](const QString& top) {
        // The 5 characters of the text section plus the 15 blanks of the variable section make up
        // the whole line of 20.
        return top == "Count" + QString(15, u' ');
    })) << server->ShownLines("1").join('|').toStdString();
    // The grid is refreshed ten times a second and shows the sender's status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() >= 3; }, kWaitMs));
    list->RefreshGrid();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // DistRefreshDue is not connected to the grid in this fixture, so the grid is
            // refreshed by hand before the status cell is read.
            list->RefreshGrid();
            return list->Grid().index(0, 4).data().toString() == "Waiting";
        },
        kWaitMs));

    // An edit while sending reaches the next frame.
    TLineSectionModel& top = *list->Editor().LineModel(0);
    // "Cnt" is shorter than its 5-character section, so the frame pads it with two blanks. The
    // matcher looks for those too, which rules out the old text.
    ASSERT_TRUE(top.setData(top.index(0, TLineSectionModel::ValueColumn), "Cnt", Qt::EditRole));
    ASSERT_TRUE(WaitForTopLine([](const QString& line) { return line.startsWith("Cnt  "); }))
        << server->ShownLines("1").join('|').toStdString();

    workspace->DistPause();
    EXPECT_EQ(workspace->DistPanelText(), "DD: Paused");
    EXPECT_TRUE(workspace->DistPlayAllowed());
    EXPECT_TRUE(workspace->MsgSendRunExists());
    EXPECT_TRUE(workspace->DistChannelOpen()); // the channel stays open while paused
    // Taken after the pause. At ten refreshes a second, the 300 ms below would bring about three
    // more if the timer were still running, and qWait lets them arrive.
    const int refreshesWhenPaused = refreshes.count();
    QTest::qWait(300);
    EXPECT_EQ(refreshes.count(), refreshesWhenPaused);

    workspace->DistPlay(0);
    // Checked without waiting: the channel is still open after the pause, so Running is back as
    // soon as DistPlay returns.
    EXPECT_EQ(workspace->DistPanelText(), "DD: Running");
    EXPECT_TRUE(workspace->MsgSendRunExists()); // the same run goes on

    // Stop returns at once; the list unlocks once the thread has ended.
    workspace->DistStop();
    EXPECT_EQ(workspace->DistPanelText(), "DD: Stopped");
    ASSERT_TRUE(WaitForThreadGone());
    EXPECT_TRUE(workspace->DistPlayAllowed());
    EXPECT_TRUE(list->CurrentView().AddDisplayEnabled);
    EXPECT_TRUE(list->CurrentView().DeleteDisplayEnabled);
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

TEST_F(DistRunTest, BothThreadsShowTheCountGoingUpAndShutdownStopsBoth) {
    CountMessage();
    // The count reaches the message only while acquisition runs too; without it the section stays
    // blank.
    workspace->AcqPlay(dtCounting);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace->AcqStatus() == TWorkspace::RunStatus::Running; }, kWaitMs));
    workspace->DistPlay(0);
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Running));

    long long first = -1;
    // The lambda writes to first on each check, so after the wait it holds the count that ended
    // it. The next wait needs at least two more, for example 103 after 101, which shows that new
    // values keep reaching the frames.
    ASSERT_TRUE(WaitForTopLine([&](const QString& line) {
        first = ShownCount(line);
        return first > 100;
    })) << server->ShownLines("1").join('|').toStdString();
    ASSERT_TRUE(WaitForTopLine([&](const QString& line) { return ShownCount(line) >= first + 2; }))
        << server->ShownLines("1").join('|').toStdString();
    EXPECT_EQ(server->MalformedFrames(), 0);

    // TearDown calls Shutdown again after this, so a second call has to be harmless.
    workspace->Shutdown();
    EXPECT_FALSE(workspace->MsgSendRunExists());
    EXPECT_FALSE(workspace->DataPollRunExists());
    EXPECT_EQ(workspace->DistPanelText(), "DD: Stopped");
    // The test itself does not save, so finding the message text in the file shows that the edits
    // were written by the end of Shutdown.
    QFile file(workspace->EnvironmentPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Count"));
}

TEST_F(DistRunTest, AChannelThatCannotOpenLeavesEverythingStopped) {
    list->AddDisplay();
    // Listening and closing again yields a port number on which nobody listens now, so the connect
    // fails instead of hanging.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 unusedPort = closed.serverPort();
    closed.close();
    workspace->Environment.Distribution.HostPort = QString::number(unusedPort);
    workspace->DistPlay(0);
    // The channel is opened off this thread, so the failure arrives later through the event loop
    // and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.Shown.isEmpty(); }, kWaitMs));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: An error occurred while trying to open the data distribution "
                          "communication port.  See the error log for details."});
    EXPECT_FALSE(workspace->MsgSendRunExists());
    EXPECT_EQ(workspace->DistStatus(), TWorkspace::RunStatus::Stopped);
    EXPECT_TRUE(workspace->DistPlayAllowed());
    EXPECT_TRUE(list->CurrentView().AddDisplayEnabled);

    // Pause and Stop without a run do nothing.
    workspace->DistPause();
    workspace->DistStop();
    EXPECT_EQ(workspace->DistPanelText(), "DD: Stopped");
    EXPECT_TRUE(prompts.Shown.isEmpty());
}

#ifndef _WIN32
// The send thread stuck in a TCP connect that neither succeeds nor fails (the panel offers no
// Stop then): Shutdown ends it within its bound.
TEST_F(DistRunTest, StopAndShutdownDuringAHungConnectEndWithinTheirBound) {
    test::FullListener hung;
    ASSERT_NE(hung.Port, 0);
    CountMessage();
    workspace->Environment.Distribution.HostPort = QString::number(hung.Port);
    workspace->DistPlay(0);
    QTest::qWait(200); // the connect is under way
    ASSERT_TRUE(workspace->MsgSendRunExists());
    // A run that exists while the status is still Stopped means that the connect is pending.
    // Without this state the time measured below would say nothing about a hung connect.
    ASSERT_EQ(workspace->DistStatus(), TWorkspace::RunStatus::Stopped)
        << "the connect did not hang";

    QElapsedTimer clock;
    clock.start();
    workspace->Shutdown();
    const qint64 shutdownMs = clock.elapsed();
    std::printf("Shutdown with the send thread in a TCP connect took %lld ms (bound %d ms)\n",
                static_cast<long long>(shutdownMs), workspace->WorkerStopTimeoutMs);
    // Staying below the limit means that the thread ended by itself within the time allowed, not
    // that the wait for it ran out.
    EXPECT_LT(shutdownMs, workspace->WorkerStopTimeoutMs);
    EXPECT_FALSE(workspace->MsgSendRunExists());
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}
#endif
