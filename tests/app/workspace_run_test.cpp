// Run control of data acquisition without a window: the workspace against an in-process
// simulated display network, with scripted answers to its questions.
#include "fieldcomm/DataPollThread.h"
#include "history/HistoryStore.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/FullListener.h"
#include "support/GuiStallMeter.h"
#include "support/ScriptedPrompts.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace pollara;

namespace {

class WorkspaceRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }

    void SetUp() override {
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

    TTarsaSeriesDisplay& AddDisplay(int type, const QString& address, bool scanned) {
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

    bool WaitForStatus(TWorkspace::RunStatus status) {
        return QTest::qWaitFor([&] { return workspace->AcqStatus() == status; }, 10000);
    }

    QTemporaryDir home;
    sim::SimConfig config;
    std::unique_ptr<sim::SimServer> server;
    TScriptedPrompts prompts;
    std::unique_ptr<TWorkspace> workspace;
};

} // namespace

TEST_F(WorkspaceRunTest, PlayPausePlayStop) {
    TTarsaSeriesDisplay& counter = AddDisplay(dtCounting, "00", true);
    AddDisplay(dtTimer, "05", true); // every type is polled, not only the one shown
    QSignalSpy statusChanges(workspace.get(), &TWorkspace::AcqStatusChanged);
    QSignalSpy refreshes(workspace.get(), &TWorkspace::AcqRefreshDue);

    QSignalSpy opened(workspace.get(), &TWorkspace::AcqChannelOpened);
    workspace->AcqPlay(dtCounting);
    // The channel opens on the worker's thread; the state turns Running when it has.
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Running));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_TRUE(opened[0][0].toBool());
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Running");
    EXPECT_TRUE(workspace->AcqEditingLocked());
    EXPECT_TRUE(workspace->DataPollRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Snapshot().LiveValues[2] == "321"; }, 10000));
    // The refresh is due every 100 ms while running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() >= 3; }, 5000));
    EXPECT_TRUE(workspace->LastDataPollText().startsWith("Last Data Poll: "));

    QSignalSpy released(workspace.get(), &TWorkspace::AcqChannelReleased);
    workspace->AcqPause();
    // Paused once the worker has let go of its channel.
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Paused));
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Paused");
    EXPECT_FALSE(workspace->AcqChannelOpen());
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
    EXPECT_TRUE(workspace->DataPollRunning()); // the same run goes on
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Snapshot().LiveValues[2] == "322"; }, 10000));

    workspace->AcqStop();
    EXPECT_EQ(workspace->AcqPanelText(), "DA: Stopped");
    EXPECT_FALSE(workspace->DataPollRunExists());
    // The list stays locked until the stopped worker has ended on its line.
    EXPECT_TRUE(workspace->AcqEditingLocked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->AcqEditingLocked(); }, 5000));
    // Play (the line opening), Running, Paused, Running, Stopped, the worker ended
    EXPECT_EQ(statusChanges.count(), 6);
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

TEST_F(WorkspaceRunTest, RefusalsLeaveEverythingStopped) {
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
    QSignalSpy opened(workspace.get(), &TWorkspace::AcqChannelOpened);
    workspace->AcqPlay(dtCounting);
    ASSERT_TRUE(opened.wait(10000));
    EXPECT_FALSE(opened[0][0].toBool());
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

TEST_F(WorkspaceRunTest, ShutdownStopsTheWorkerAndSavesTheLists) {
    AddDisplay(dtCounting, "00", true);
    workspace->AcqPlay(dtCounting);
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Running));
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

// Stop while the worker waits for a display that never answers: the wait is interrupted, so
// Stop does not sit out the rest of the second the display is given.
TEST_F(WorkspaceRunTest, StopDuringASilentDisplaysWaitReturnsAtOnce) {
    AddDisplay(dtCounting, "00", true);
    TTarsaSeriesDisplay& silent = AddDisplay(dtCounting, "07", true); // not in the network
    workspace->AcqPlay(dtCounting);
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Running));
    // "Polling" is shown while its first query waits for an answer.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return silent.Snapshot().CommStatus == status::Polling; }, 10000));

    QElapsedTimer clock;
    clock.start();
    workspace->AcqStop();
    const qint64 stopMs = clock.elapsed();
    std::printf("Stop during a silent display's wait took %lld ms (bound 300 ms)\n",
                static_cast<long long>(stopMs));
    EXPECT_LT(stopMs, 300);
    EXPECT_FALSE(workspace->DataPollRunExists());
    // The worker ends on the line's thread and leaves the display it had in hand stopped.
    EXPECT_TRUE(workspace->AcqLine().WaitIdle(1000));
    EXPECT_EQ(silent.Snapshot().CommStatus, status::Stopped);
    // An interrupted query is no failure of the display.
    QFile errors(workspace->Logs.ErrorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_EQ(errors.readAll(), QByteArray());
}

#ifndef _WIN32
TEST_F(WorkspaceRunTest, ShutdownWithTheWorkerStuckInATcpConnectEndsAtOnceAndLogsIt) {
    test::FullListener listener;
    ASSERT_NE(listener.Port, 0);
    AddDisplay(dtCounting, "00", true);
    workspace->Environment.Acquisition.HostPort = QString::number(listener.Port);
    workspace->AcqPlay(dtCounting);
    EXPECT_TRUE(workspace->AcqStarting());
    QTest::qWait(200); // the connect is under way (ending it any earlier is no harder)
    ASSERT_TRUE(workspace->AcqStarting()) << "the connection was not held up";

    QElapsedTimer clock;
    clock.start();
    workspace->Shutdown();
    const qint64 shutdownMs = clock.elapsed();
    std::printf("Shutdown with the worker in a TCP connect took %lld ms (bound %d ms)\n",
                static_cast<long long>(shutdownMs), workspace->WorkerStopTimeoutMs);
    EXPECT_LT(shutdownMs, workspace->WorkerStopTimeoutMs);
    EXPECT_FALSE(workspace->DataPollRunExists());
    QTest::qWait(50); // a late report of the worker changes nothing
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
    QFile errors(workspace->Logs.ErrorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().endsWith(" Data Poll Thread Error opening com port: Opening the "
                                          "communication port was interrupted.\r\n"));
}
#endif

// The window's close: the history's last commit (and its retention sweep of an old history),
// and the goodbye to a broker that took the connection and then answers nothing (its
// "offline" is waited for up to 2 s), are all waited for off the window's thread. The probe's
// longest wait is the longest stall of that thread.
TEST_F(WorkspaceRunTest, TheWindowsCloseNeverStallsItsThread) {
    constexpr double kStallBoundMs = 50;
    {
        THistoryStore store;
        ASSERT_TRUE(store.Open(home.path()));
        const QDateTime old = QDateTime::currentDateTime().addDays(-200);
        std::vector<TPassResultPtr> passes;
        for (int pass = 0; pass < 4000; ++pass) {
            auto result = std::make_shared<TPassResult>();
            result->Time = old.addSecs(pass);
            for (int display = 0; display < 5; ++display)
                result->Displays.push_back({"Count",
                                            0,
                                            QString::number(display),
                                            "Line",
                                            "Waiting",
                                            "",
                                            {{"Display Value", "1"}}});
            passes.push_back(std::move(result));
        }
        ASSERT_TRUE(store.Record(passes));
    }
    // Takes the connection (CONNACK) and then says nothing more.
    QTcpServer broker;
    ASSERT_TRUE(broker.listen(QHostAddress::LocalHost));
    QObject::connect(&broker, &QTcpServer::newConnection, &broker, [&] {
        QTcpSocket* client = broker.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
            if (client->readAll().startsWith('\x10') && !client->property("acked").toBool()) {
                client->setProperty("acked", true);
                client->write(QByteArray("\x20\x02\x00\x00", 4));
            }
        });
    });
    ASSERT_TRUE(workspace->LoadEnvironment()); // the recorder starts its sweep
    workspace->Environment.Publishing.Enabled = true;
    workspace->Environment.Publishing.BrokerUrl =
        QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.serverPort());
    ASSERT_TRUE(workspace->ApplyPublishing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->Publisher.Counts().Connected; }, 10000));
    AddDisplay(dtCounting, "00", true);
    workspace->AcqPlay(dtCounting);
    ASSERT_TRUE(WaitForStatus(TWorkspace::RunStatus::Running));

    test::GuiStallMeter meter;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    workspace->BeginShutdown([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    std::printf("The close with a silent broker and 20000 old polls to prune took %lld ms; "
                "longest stall of its thread %.1f ms (bound %.0f ms)\n",
                static_cast<long long>(clock.elapsed()), meter.LongestMs(), kStallBoundMs);
    // A sanitizer slows every step several times over: the bound holds for the plain build.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(meter.LongestMs(), kStallBoundMs);
#endif
    EXPECT_TRUE(QFile::exists(workspace->EnvironmentPath())); // saved on the way out
}

// A device whose opening never returns until the test lets it: the worker cannot be
// interrupted, so Shutdown gives up on it after its bound and says so in the error log. The
// workspace then goes while the worker is still in the call; when the call returns, the worker
// ends on what it was kept (under AddressSanitizer, a use of anything freed fails the test).
TEST_F(WorkspaceRunTest, AWorkerThatDoesNotEndOutlivesTheWorkspaceSafely) {
    struct Latch {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Entered = false;
        bool Released = false;
        bool Closed = false;
    };
    auto latch = std::make_shared<Latch>();
    class BlockingBackend : public ChannelBackend {
      public:
        explicit BlockingBackend(std::shared_ptr<Latch> latch) : m_latch(std::move(latch)) {}
        bool Open(QString&) override {
            std::unique_lock lock(m_latch->Lock);
            m_latch->Entered = true;
            m_latch->Changed.notify_all();
            m_latch->Changed.wait(lock, [&] { return m_latch->Released; });
            return true;
        }
        void Close() override {
            std::lock_guard lock(m_latch->Lock);
            m_latch->Closed = true;
            m_latch->Changed.notify_all();
        }
        QByteArray ReadAvailable() override { return {}; }
        bool WaitForReadyRead(int) override { return false; }
        bool Write(const QByteArray&) override { return true; }
        qint64 BytesToWrite() override { return 0; }
        bool WaitForBytesWritten(int) override { return true; }
        void DiscardDeviceInput() override {}
        void DiscardDeviceOutput() override {}
        bool IsBroken() const override { return false; }
        QString ErrorString() const override { return {}; }

      private:
        std::shared_ptr<Latch> m_latch;
    };
    workspace->AcqChannelFactory = [latch](const ChannelSettings&) {
        return std::make_unique<BlockingBackend>(latch);
    };
    workspace->WorkerStopTimeoutMs = 300;
    AddDisplay(dtCounting, "00", true);
    workspace->AcqPlay(dtCounting);
    {
        std::unique_lock lock(latch->Lock);
        ASSERT_TRUE(latch->Changed.wait_for(lock, std::chrono::seconds(10),
                                            [&] { return latch->Entered; }));
    }
    QElapsedTimer clock;
    clock.start();
    workspace->Shutdown();
    EXPECT_LT(clock.elapsed(), 5000); // returns after its bound, not never
    QFile errors(workspace->Logs.ErrorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().endsWith(" Data Poll Thread did not end within 300 ms of being "
                                          "stopped; it is left to end by itself.\r\n"));
    const QString errorLog = workspace->Logs.ErrorLogPath();
    workspace.reset(); // the worker is still in its device's call
    QTest::qWait(50);
    {
        std::lock_guard lock(latch->Lock);
        latch->Released = true;
    }
    latch->Changed.notify_all();
    {
        // The call returns: the worker asks its line for jobs, closes its channel, logs and
        // reports its end, all after the workspace has gone.
        std::unique_lock lock(latch->Lock);
        ASSERT_TRUE(
            latch->Changed.wait_for(lock, std::chrono::seconds(10), [&] { return latch->Closed; }));
    }
    QTest::qWait(200); // its last steps after the close
    QFile stillErrors(errorLog);
    ASSERT_TRUE(stillErrors.open(QIODevice::ReadOnly));
    EXPECT_EQ(stillErrors.readAll().count("did not end within"), 1); // said once
}
