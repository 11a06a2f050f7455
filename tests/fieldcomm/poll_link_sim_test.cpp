// The data poll thread against the display-network simulator, over TCP and over a
// pseudo-terminal (the real serial port path): queries per type and firmware in order,
// statuses, faults, pause and resume, stop while paused, recovery after a dropped link.
#include "FieldcommTestSupport.h"

#include "fieldcomm/DataPollThread.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using sim::Fault;
using test::MakeDisplay;
using test::WaitUntil;

// Runs a real TDataPollThread against a simulator in the same process and judges it by the frames
// the simulator received, the display snapshots and the error log. The link is the test parameter,
// so each fixture test runs once over TCP and once over a pseudo-terminal. SetUp starts the
// simulator and fills the display lists with matching records; a test then starts the thread,
// waits for whole passes and stops it through RunState followed by Wait. The thread works on the
// fixture's lists, lock and logs, so it has to end before they do. Two further tests build their
// own server for dropped and refused connections.
enum class Link { Tcp, Pty };

// An application object, as the programs have: serial ports and sockets then get the event
// dispatcher they want for their notifiers.
class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static and not locals of this call.
        static int argc = 1;
        static char name[] = "poll_link_sim_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is left alone and
        // m_application stays empty.
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // GoogleTest calls this after the last test, so the application is destroyed before static
    // objects are torn down.
    void TearDown() override { m_application.reset(); }

  private:
    std::unique_ptr<QCoreApplication> m_application;
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of it, so nothing here deletes it; the pointer exists only to make the call happen.
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// The same text goes into each value slot, so whichever code is asked, the answer for this display
// is known in advance.
sim::SimDisplay Fixed(int type, const char* address, const char* firmware, const char* value) {
    sim::SimDisplay display;
    display.Type = type;
    display.Address = address;
    display.Firmware = firmware;
    display.Motion = sim::Motion::Fixed;
    for (QString& text : display.Values)
        text = value;
    return display;
}

class PollLinkSim : public ::testing::TestWithParam<Link> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_logs.Open(m_home.path()));
        sim::SimConfig config;
        // The two clocks stand on either side of a firmware limit: 1.3.2 gets the plain query
        // only, 1.3.3 also gets code F.
        config.Displays = {
            Fixed(dtCounting, "01", "1.3.3", "101"),  Fixed(dtRate, "02", "1.3.3", "202"),
            Fixed(dtTimer, "03", "1.3.3", "0:03"),    Fixed(dtClock, "04", "1.3.2", "04:04"),
            Fixed(dtClock, "05", "1.3.3", "05:05"),   Fixed(dtAnalog, "06", "1.1.8", "6.6"),
            Fixed(dtProduction, "07", "1.3.3", "77"),
        };
        m_sim = std::make_unique<sim::SimServer>(config);
        QString error;
        if (GetParam() == Link::Tcp) {
            // Port 0 lets the system pick a free port, so test runs do not collide; the chosen
            // number is read back for the settings.
            ASSERT_TRUE(m_sim->StartTcp(0, &error)) << error.toStdString();
            // The settings are filled by position, so a change in the order of the ChannelSettings
            // fields must be followed here, in the other branch and in the TCP tests below.
            m_settings = {0, 9600, "127.0.0.1", QString::number(m_sim->TcpPort()), false, {}};
        } else {
            QString device;
            ASSERT_TRUE(m_sim->StartPty(&device, &error)) << error.toStdString();
            m_settings = {1, 9600, {}, {}, false, device};
        }
        // These records must agree with the simulator's list above. A different address would
        // leave a display without an answer, and a different firmware would change the queries it
        // is asked.
        for (const auto& [type, address, major, minor, release] :
             std::vector<std::tuple<int, const char*, int, int, int>>{
                 {dtCounting, "01", 1, 3, 3},
                 {dtRate, "02", 1, 3, 3},
                 {dtTimer, "03", 1, 3, 3},
                 {dtClock, "04", 1, 3, 2},
                 {dtClock, "05", 1, 3, 3},
                 {dtAnalog, "06", 1, 1, 8},
                 {dtProduction, "07", 1, 3, 3}})
            m_lists[type].push_back(MakeDisplay(type, address, major, minor, release));
        // This takes code 12 out of the production queries, so display 07 goes from XB straight to
        // XE in the expected frames.
        m_lists[dtProduction][0]->AvgRateDisabled = true;
    }
    // GoogleTest also runs this after a failed assertion in SetUp or in a test, when the thread
    // may not exist or may still be running.
    void TearDown() override {
        if (m_thread) Stop();
    }
    // Returns the record the thread works on, not a copy. Tests write its fields before Start and
    // read it through Snapshot afterwards. An unknown address throws, so a mistyped one cannot go
    // unnoticed.
    TTarsaSeriesDisplay& Display(const QString& address) {
        for (TAcqDisplayList& list : m_lists)
            for (auto& display : list)
                if (display->DisplayAddress == address) return *display;
        throw std::runtime_error("no such display");
    }
    // A tick is 10 ms, so the default of 100 waits one second for an answer. The timeout is set
    // before Start, while no other thread reads it.
    void Start(int responseTicks = 100) {
        m_thread = std::make_unique<TDataPollThread>(m_lists, m_displayLock, m_logs, m_settings);
        m_thread->ResponseTimeoutTicks = responseTicks;
        QString error;
        ASSERT_TRUE(m_thread->Start(&error)) << error.toStdString();
    }
    // Reads the pass count now and waits up to 15 s for it to move on. A pass already under way
    // counts, so one call does not promise a pass begun after it.
    void WaitForPass() { ASSERT_TRUE(m_thread->WaitForPass(m_thread->PassCount(), 15000)); }
    // If Wait fails, the assertion leaves before the reset, and TearDown finds the thread still
    // there and tries again.
    void Stop() {
        m_thread->RunState = rsStopped;
        ASSERT_TRUE(m_thread->Wait(15000));
        m_thread.reset();
    }
    QByteArray ErrorLog() { return test::ReadAll(m_logs.ErrorLogPath()); }

    // Members are destroyed in reverse order, so the thread goes first, then the simulator, and
    // only then the lock, lists and logs the thread was given. Keep m_thread last.
    QTemporaryDir m_home;
    TLogFiles m_logs;
    TAcqDisplayLists m_lists;
    std::mutex m_displayLock;
    ChannelSettings m_settings;
    std::unique_ptr<sim::SimServer> m_sim;
    std::unique_ptr<TDataPollThread> m_thread;
};

TEST_P(PollLinkSim, AsksEachDisplayItsQueriesInOrderAndShowsItsValues) {
    Start();
    WaitForPass();
    Stop();
    QList<QByteArray> firstPass;
    for (const QByteArray& frame : m_sim->ReceivedFrames()) {
        firstPass.append(frame);
        // One pass is 3 + 4 + 2 + 1 + 2 + 1 + 6 = 19 frames. The thread may have begun another
        // pass before it was stopped, so later frames are ignored.
        if (firstPass.size() == 19) break;
    }
    // Each frame as it went over the line, checksum included (worked out by hand).
    const QList<QByteArray> expected = {
        "\x01T01:X\rAB",  "\x01T01:X2\r79", "\x01T01:X3\r78",                   // counting
        "\x01T02:X\rAA",  "\x01T02:X1\r79", "\x01T02:X2\r78", "\x01T02:X3\r77", // rate
        "\x01T03:X\rA9",  "\x01T03:X1\r78",                                     // timer
        "\x01T04:X\rA8",                                                        // clock 1.3.2
        "\x01T05:X\rA7",  "\x01T05:XF\r61",                                     // clock 1.3.3
        "\x01T06:X\rA6",                                                        // analog 1.1.8
        "\x01T07:X\rA5",  "\x01T07:X2\r73", "\x01T07:X3\r72", "\x01T07:X6\r6F", // production,
        "\x01T07:XB\r63", "\x01T07:XE\r60",                                     // average rate off
    };
    // A checksum is the negated low byte of the sum: the first frame adds up to 0x155, and 0x100 -
    // 0x55 = 0xAB.
    EXPECT_EQ(firstPass, expected);

    // The stop lands on the display the thread stands at: the last of the first pass, or one of
    // the next pass when this test's thread wakes late. Every other display waits.
    int stopped = 0;
    for (const char* address : {"01", "02", "03", "04", "05", "06", "07"}) {
        const QString status = Display(address).Snapshot().CommStatus;
        if (status == "Stopped")
            ++stopped;
        else
            EXPECT_EQ(status, "Waiting") << address;
    }
    EXPECT_EQ(stopped, 1);
    const TTarsaSeriesDisplayFields rate = Display("02").Snapshot();
    for (int code : {0, 1, 2, 3})
        EXPECT_EQ(rate.LiveValues[code], "202") << code;
    // Code 6 is not among the rate queries, so its slot stays empty although the simulator holds a
    // value for it.
    EXPECT_EQ(rate.LiveValues[6], "");
    EXPECT_GT(rate.LastPollTime, 0);
    // Only the 1.3.3 clock is asked for code F, slot 15; the 1.3.2 clock keeps that slot empty.
    EXPECT_EQ(Display("05").Snapshot().LiveValues[15], "05:05");
    EXPECT_EQ(Display("04").Snapshot().LiveValues[15], "");
    EXPECT_TRUE(ErrorLog().isEmpty()) << ErrorLog().toStdString();
}

TEST_P(PollLinkSim, FailingDisplaysShowCommFailedWithoutValues) {
    // 20 ticks keep the silent display's wait at about 200 ms, so the passes below stay short.
    Start(20);
    // One pass without faults fills the values first, so the empty values and zero poll times
    // below show that a failure clears them.
    WaitForPass();
    m_sim->SetFault("02", Fault::Silent);
    m_sim->SetFault("03", Fault::LowerCaseChecksum);
    m_sim->SetFault("05", Fault::Status5);
    // The first wait may end with a pass that had already gone by these displays when the faults
    // were set. The second covers a pass begun after that.
    WaitForPass();
    WaitForPass();
    for (const char* address : {"02", "03", "05"}) {
        const TTarsaSeriesDisplayFields failed = Display(address).Snapshot();
        EXPECT_EQ(failed.CommStatus, "Comm. Failed") << address;
        EXPECT_EQ(failed.StatusDetail, "Communication Failure") << address;
        EXPECT_EQ(failed.LiveValues[0], "") << address;
        EXPECT_EQ(failed.LastPollTime, 0) << address;
    }
    // The status of display 01 changes while it is being polled, so the test waits for the moment
    // it reads Waiting instead of looking once.
    EXPECT_TRUE(WaitUntil([&] { return Display("01").Snapshot().CommStatus == "Waiting"; }));
    EXPECT_TRUE(ErrorLog().contains("Invalid CRC on Response."));
    EXPECT_TRUE(ErrorLog().contains("Packet Failed: there weren't any available buffers"));
    EXPECT_TRUE(ErrorLog().contains("Timeout trying to get response: response never received."));

    // The thread is not restarted: clearing the fault must be enough for a later pass to bring the
    // display back.
    m_sim->SetFault("02", Fault::None);
    ASSERT_TRUE(WaitUntil([&] { return Display("02").Snapshot().CommStatus == "Waiting"; }, 10000));
    EXPECT_EQ(Display("02").Snapshot().LiveValues[3], "202");
}

TEST_P(PollLinkSim, InactiveAndUnscannedDisplaysAreNotAsked) {
    // These fields are written directly, without the display lock, because the thread does not
    // exist yet.
    Display("01").Active = false;
    Display("02").VersionInfoObtained = false;
    Start();
    WaitForPass();
    for (const QByteArray& frame : m_sim->ReceivedFrames())
        EXPECT_FALSE(frame.startsWith("\x01T01") || frame.startsWith("\x01T02"));
    EXPECT_EQ(Display("01").Snapshot().CommStatus, "Inactive");
    EXPECT_EQ(Display("01").Snapshot().StatusDetail, "Display is Inactive");
    EXPECT_EQ(Display("02").Snapshot().CommStatus, "No Version Info");
}

TEST_P(PollLinkSim, PauseReleasesTheChannelAndResumeTakesItBack) {
    Start();
    WaitForPass();
    m_thread->RunState = rsPaused;
    // Setting RunState only asks for the pause. The thread closes the channel itself some time
    // later, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return !m_thread->ChannelIsOpen(); }));
    if (GetParam() == Link::Tcp) {
        ASSERT_TRUE(WaitUntil([&] { return m_sim->ConnectionCount() == 0; }));
    }

    // While paused the line is free: another channel on the same settings can use it.
    {
        // The inner block closes the borrowed channel before the thread is resumed and needs the
        // line again.
        Channel borrowed(m_settings);
        QString error;
        ASSERT_TRUE(borrowed.Open(error)) << error.toStdString();
        ASSERT_TRUE(borrowed.Write(QByteArray("\x01T01:X\rAB"), error));
        ASSERT_TRUE(borrowed.WaitForOutputDrained(1000));
        // Peeking leaves the bytes in the input, so an answer arriving in pieces is still whole
        // when it is taken below.
        while (!borrowed.PeekInput(30).contains('\r'))
            ASSERT_TRUE(borrowed.WaitForInput(2000));
        // The answer reads as address 01, a colon, status 0 and the value 101.
        EXPECT_TRUE(borrowed.TakeInput(100).startsWith("01:0101\r"));
    }

    // Drops the frames of the first passes and of the borrowed channel, so what is found below was
    // sent after the resume.
    m_sim->ClearReceived();
    m_thread->RunState = rsRunning;
    WaitForPass();
    EXPECT_TRUE(m_thread->ChannelIsOpen());
    EXPECT_FALSE(m_sim->ReceivedFrames().empty());

    m_thread->RunState = rsPaused;
    ASSERT_TRUE(WaitUntil([&] { return !m_thread->ChannelIsOpen(); }));
    // Here the stop arrives while the thread is paused with its channel closed, and it must still
    // end without being resumed.
    m_thread->RunState = rsStopped;
    ASSERT_TRUE(m_thread->Wait(15000));
    EXPECT_TRUE(m_thread->Finished());
    EXPECT_TRUE(ErrorLog().isEmpty()) << ErrorLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Links, PollLinkSim, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return info.param == Link::Tcp ? "Tcp" : "Pty"; });

// TCP only: the simulator drops its clients and refuses new ones, as a device that is gone.
TEST(PollLinkSimTcp, RecoversAfterTheSimulatorDropsAndRestoresTheConnection) {
    QTemporaryDir home;
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    sim::SimConfig config;
    config.Displays = {Fixed(dtCounting, "01", "1.3.3", "11")};
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error));
    TAcqDisplayLists lists;
    lists[dtCounting].push_back(MakeDisplay(dtCounting, "01"));
    TTarsaSeriesDisplay& display = *lists[dtCounting][0];
    std::mutex displayLock;
    TDataPollThread thread(lists, displayLock, logs,
                           {0, 9600, "127.0.0.1", QString::number(server.TcpPort()), false, {}});
    ASSERT_TRUE(thread.Start(&error));
    // Counting from 0 asks for the first completed pass, so the display has had its value before
    // the link goes down.
    ASSERT_TRUE(thread.WaitForPass(0, 10000));

    // New clients are refused before the old ones are dropped. In the other order the thread could
    // reconnect in between and never see the outage.
    server.SetAccepting(false);
    server.DropConnections();
    ASSERT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Comm. Failed"; }, 10000));
    EXPECT_EQ(display.Snapshot().LiveValues[0], "");
    // The failed status can show before an attempt to reopen the channel has failed, so the log
    // line is waited for separately.
    ASSERT_TRUE(WaitUntil([&] {
        return test::ReadAll(logs.ErrorLogPath())
            .contains("Data Poll Thread Error opening com port: ");
    }));

    server.SetAccepting(true);
    ASSERT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Waiting"; }, 10000));
    EXPECT_EQ(display.Snapshot().LiveValues[0], "11");
    thread.RunState = rsStopped;
    ASSERT_TRUE(thread.Wait(15000));
}

TEST(PollLinkSimTcp, ClosedPortIsReportedAtStart) {
    QTemporaryDir home;
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    // A port that was in use a moment ago and is now closed gives a refused connection without
    // relying on a fixed number.
    quint16 port = 0;
    {
        sim::SimServer server(sim::SimConfig{});
        QString error;
        ASSERT_TRUE(server.StartTcp(0, &error));
        port = server.TcpPort();
    } // nothing listens there any more
    TAcqDisplayLists lists;
    std::mutex displayLock;
    TDataPollThread thread(lists, displayLock, logs,
                           {0, 9600, "127.0.0.1", QString::number(port), false, {}});
    QString error;
    EXPECT_FALSE(thread.Start(&error));
    // The caller gets the channel's bare message; the log line checked next carries the same text
    // behind the thread's own prefix.
    EXPECT_EQ(error, "Connection refused");
    EXPECT_TRUE(test::ReadAll(logs.ErrorLogPath())
                    .endsWith("Data Poll Thread Error opening com port: Connection refused\r\n"));
}

} // namespace
} // namespace pollara
