// The data poll thread's link statistics and traffic frames against the display-network
// simulator: a healthy display, a silent one and one whose answers carry a wrong checksum,
// counted exactly over whole passes.
#include "FieldcommTestSupport.h"

#include "fieldcomm/DataPollThread.h"
#include "lines/TrafficMonitor.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace pollara {
namespace {

using sim::Fault;

class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "link_insight_sim_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_application.reset(); }

  private:
    std::unique_ptr<QCoreApplication> m_application;
};
const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

sim::SimDisplay Counter(const char* address, Fault fault) {
    sim::SimDisplay display;
    display.Type = dtCounting;
    display.Address = address;
    display.Motion = sim::Motion::Fixed;
    for (QString& value : display.Values)
        value = "42";
    display.Fault = fault;
    return display;
}

TEST(LinkInsightSim, CountsEachDisplaysOutcomesExactlyOverWholePasses) {
    QTemporaryDir home;
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    sim::SimConfig config;
    config.Displays = {Counter("01", Fault::None), Counter("02", Fault::Silent),
                       Counter("03", Fault::WrongChecksum)};
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();

    TAcqDisplayLists lists;
    for (const char* address : {"01", "02", "03"})
        lists[dtCounting].push_back(test::MakeDisplay(dtCounting, address));
    std::mutex displayLock;
    TLinkInsight insight;
    TTrafficMonitor monitor(insight.Traffic, 100000);
    TDataPollThread thread(lists, displayLock, logs,
                           {0, 9600, "127.0.0.1", QString::number(server.TcpPort()), false, {}});
    thread.ResponseTimeoutTicks = 20;
    thread.Insight = &insight;
    // The counts as each pass ended, before the next one asks anything.
    constexpr uint64_t kPasses = 3;
    std::mutex seenLock;
    std::map<QString, TLinkCounters> atLastPass;
    thread.PassFinished = [&](uint64_t pass) {
        if (pass != kPasses) return;
        std::lock_guard lock(seenLock);
        for (const TLinkCounters& counters : insight.Statistics.Snapshot())
            atLastPass[counters.Address] = counters;
    };
    ASSERT_TRUE(thread.Start(&error)) << error.toStdString();
    ASSERT_TRUE(test::WaitForPasses(thread, int(kPasses), 30000));
    thread.StopAndWait();

    std::lock_guard lock(seenLock);
    ASSERT_EQ(atLastPass.size(), 3u);
    // Healthy: the plain value, "2" and "3" every pass, all answered.
    const TLinkCounters& healthy = atLastPass["01"];
    EXPECT_EQ(healthy.QueriesSent, 3 * kPasses);
    EXPECT_EQ(healthy.AnswersTaken, 3 * kPasses);
    EXPECT_EQ(healthy.Failures(), 0u);
    EXPECT_GT(healthy.MaxAnswerMs, 0);
    EXPECT_LE(healthy.MeanAnswerMs, healthy.MaxAnswerMs);
    EXPECT_EQ(healthy.LastFailureTime, 0);
    // Silent: the first query times out and the rest of the display's queries are skipped.
    const TLinkCounters& silent = atLastPass["02"];
    EXPECT_EQ(silent.QueriesSent, kPasses);
    EXPECT_EQ(silent.AnswersTaken, 0u);
    EXPECT_EQ(silent.TimeOuts, kPasses);
    EXPECT_EQ(silent.Failures(), kPasses);
    EXPECT_EQ(silent.LastFailureText, "Timeout trying to get response: response never received.");
    EXPECT_GT(silent.LastFailureTime, 0);
    // Wrong checksum: answered, but refused.
    const TLinkCounters& badChecksum = atLastPass["03"];
    EXPECT_EQ(badChecksum.QueriesSent, kPasses);
    EXPECT_EQ(badChecksum.ChecksumFailures, kPasses);
    EXPECT_EQ(badChecksum.Failures(), kPasses);
    EXPECT_TRUE(
        badChecksum.LastFailureText.startsWith("Invalid CRC on Response.  Response = 03:042\r"))
        << badChecksum.LastFailureText.toStdString();

    // The monitor saw every query and what came back for it, in order.
    monitor.Follow();
    const std::deque<TTrafficFrame>& frames = monitor.History();
    ASSERT_GE(frames.size(), 10u);
    EXPECT_EQ(frames[0].Direction, TrafficDirection::Sent);
    EXPECT_EQ(frames[0].Bytes, QByteArray("\x01T01:X\rAB"));
    EXPECT_EQ(frames[1].Direction, TrafficDirection::Received);
    EXPECT_EQ(frames[1].Bytes, QByteArray("01:042\rC2"));
    EXPECT_GE(frames[1].AnswerMs, 0);
    EXPECT_EQ(frames[6].Bytes, QByteArray("\x01T02:X\rAA"));
    EXPECT_EQ(frames[7].Address, "02");
    EXPECT_TRUE(frames[7].Bytes.isEmpty());
    EXPECT_EQ(frames[7].Note, "no answer");
    EXPECT_EQ(frames[8].Bytes, QByteArray("\x01T03:X\rA9"));
    EXPECT_EQ(frames[9].Bytes, QByteArray("03:042\rC1")); // one too high
    EXPECT_EQ(monitor.Dropped(), 0u);
}

} // namespace
} // namespace pollara
