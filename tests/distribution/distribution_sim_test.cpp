// Both workers against the display-network simulator: the data poll thread reads a counting
// display, the message send thread shows its count on a W400, and the simulated W400 shows
// the count going up. Also the W400 link over a pseudo-terminal, the real serial port path.
#include "fieldcomm/FieldcommTestSupport.h"

#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MsgSendThread.h"
#include "model/RecordEdits.h"
#include "sim/SimServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::MakeDisplay;

// "Count" and the plain value of counting display 7 (stored as "07"), right-aligned in 15
// characters.
std::unique_ptr<TDistributionMessage> CountMessage() {
    auto message = test::LabelAndValueMessage("Count", 5, "7", 15);
    message->Lines[1]->Sections[0]->TextValue = "Line 3";
    return message;
}

// The count shown on the top line, or -1 while it shows none.
long long ShownCount(const QStringList& lines) {
    if (lines.size() != 2 || !lines[0].startsWith("Count")) return -1;
    bool ok = false;
    const long long count = lines[0].mid(5).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

class DistributionSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_logs.Open(m_home.path()));
        sim::SimDisplay counter;
        counter.Type = dtCounting;
        counter.Address = "07";
        counter.Motion = sim::Motion::CountUp;
        counter.Rate = 20;
        counter.Values[0] = "100";
        sim::SimConfig config;
        config.Displays = {counter};
        config.MessageDisplays = {"001"};
        m_sim = std::make_unique<sim::SimServer>(config);
        m_acq[dtCounting].push_back(MakeDisplay(dtCounting, "07"));
        auto w400 = std::make_unique<TDistributionDisplay>(); // address "001"
        w400->Messages.push_back(CountMessage());
        m_dist[0].push_back(std::move(w400));
    }
    void StartSender(const ChannelSettings& settings) {
        m_sender = std::make_unique<TMsgSendThread>(m_acq, m_dist, m_displayLock, m_logs, settings);
        QString error;
        ASSERT_TRUE(m_sender->Start(&error)) << error.toStdString();
    }

    QTemporaryDir m_home;
    TLogFiles m_logs;
    TAcqDisplayLists m_acq;
    TDistDisplayLists m_dist;
    std::mutex m_displayLock;
    std::unique_ptr<sim::SimServer> m_sim;
    std::unique_ptr<TDataPollThread> m_poller;
    std::unique_ptr<TMsgSendThread> m_sender;
};

TEST_F(DistributionSimTest, W400ShowsTheCountGoingUpWhileBothThreadsRun) {
    QString error;
    ASSERT_TRUE(m_sim->StartTcp(0, &error)) << error.toStdString();
    ASSERT_TRUE(m_sim->StartDistributionTcp(0, &error)) << error.toStdString();
    const ChannelSettings pollLink{0,     9600, "127.0.0.1", QString::number(m_sim->TcpPort()),
                                   false, {}};
    m_poller = std::make_unique<TDataPollThread>(m_acq, m_displayLock, m_logs, pollLink);
    ASSERT_TRUE(m_poller->Start(&error)) << error.toStdString();
    StartSender({0, 19200, "127.0.0.1", QString::number(m_sim->DistributionTcpPort()), false, {}});

    long long first = -1;
    long long last = -1;
    for (int change = 0; change < 40 && (first < 0 || last < first + 2); ++change) {
        ASSERT_TRUE(m_sim->WaitForShownChange("001", 10000)) << "the W400 shows no change";
        const QStringList shown = m_sim->ShownLines("001");
        const long long count = ShownCount(shown);
        if (count < 0) continue; // the count has not been polled yet
        if (first < 0) first = count;
        EXPECT_GE(count, last) << shown.join('|').toStdString();
        last = count;
    }
    EXPECT_GE(first, 100);
    EXPECT_GE(last, first + 2) << "the shown count did not go up";
    EXPECT_EQ(m_sim->ShownLines("001").value(1), "Line 3" + QString(14, u' '));
    EXPECT_EQ(m_sim->MalformedFrames(), 0);
    // Each pass shows "Sending" while the frame goes out and "Waiting" once it has left.
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return ReadDistDisplayState(m_displayLock, *m_dist[0][0]).CommStatus ==
                   diststatus::Waiting;
        },
        5000));
}

TEST_F(DistributionSimTest, FramesReachAW400OnASerialLine) {
    QString device;
    QString error;
    ASSERT_TRUE(m_sim->StartDistributionPty(&device, &error)) << error.toStdString();
    m_acq[dtCounting][0]->LiveValues[0] = "4711";
    StartSender({1, 19200, {}, {}, false, device});
    ASSERT_TRUE(
        test::WaitUntil([&] { return ShownCount(m_sim->ShownLines("001")) == 4711; }, 10000))
        << m_sim->ShownLines("001").join('|').toStdString();
    EXPECT_EQ(m_sim->MalformedFrames(), 0);
}

} // namespace
} // namespace pollara
