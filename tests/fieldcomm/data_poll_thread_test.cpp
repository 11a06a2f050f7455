// The data poll thread against displays kept in memory: what it asks, the statuses it sets,
// pause, stop, a lost link, a channel that will not open, and a peer that sends rubbish.
#include "FieldcommTestSupport.h"

#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/LineOwner.h"
#include "fieldcomm/MemoryChannel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace pollara {
namespace {

using test::MakeDisplay;
using test::WaitUntil;

// Fixture that runs the poll thread with no real device. The display lists, their lock and the log
// files are handed to the thread, and its channel comes from an in-memory peer that passes each
// frame to the fake network for an answer. A test fills the lists and values first and then starts
// the thread, because Add takes no lock. After that it looks at the thread through snapshots, the
// recorded queries and the logs.
class DataPollThreadTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its log files.
    void SetUp() override {
        ASSERT_TRUE(m_logs.Open(m_home.path()));
        m_peer->SetResponder([this](const QByteArray& frame) { return m_network.Answer(frame); });
    }
    // Files the record under its DisplayType, which is read before the move. The returned
    // reference is to the pointed-to record, not to the list's slot, so it stays good when later
    // displays are added to the same list.
    TTarsaSeriesDisplay& Add(std::unique_ptr<TTarsaSeriesDisplay> display) {
        TAcqDisplayList& list = m_lists[display->DisplayType];
        list.push_back(std::move(display));
        return *list.back();
    }
    // The two settings go in before Start so that the very first pass uses them. The assertion
    // leaves only this helper when it fails; the calling test would carry on.
    void StartThread(int responseTicks = 100, bool transactionLogging = false) {
        m_thread = std::make_unique<TDataPollThread>(m_lists, m_displayLock, m_logs,
                                                     ChannelSettings{}, m_peer->Factory());
        m_thread->ResponseTimeoutTicks = responseTicks;
        m_thread->TransactionLogging = transactionLogging;
        QString error;
        ASSERT_TRUE(m_thread->Start(&error)) << error.toStdString();
    }
    // Waits until the thread has completed `count` more passes.
    void WaitForPasses(int count = 1) { ASSERT_TRUE(test::WaitForPasses(*m_thread, count)); }
    // Sets the state first, then asks the thread to end, then waits up to 10 seconds. Once Wait
    // has returned nothing more is asked or logged, so a test that compares a whole log or query
    // list calls this first.
    void Stop() {
        m_thread->RunState = rsStopped;
        m_thread->Terminate();
        ASSERT_TRUE(m_thread->Wait(10000));
    }
    QByteArray ErrorLog() { return test::ReadAll(m_logs.ErrorLogPath()); }

    QTemporaryDir m_home;
    TLogFiles m_logs;
    TAcqDisplayLists m_lists;
    std::mutex m_displayLock;
    std::shared_ptr<MemoryPeer> m_peer = MemoryPeer::Create();
    test::FakeDisplayNetwork m_network;
    // Declared last and so destroyed first, while the lists, the lock, the logs and the peer it
    // works with still exist.
    std::unique_ptr<TDataPollThread> m_thread;
};

// The displays are added out of order on purpose: the clock goes in first but is expected fourth.
// The order on the line follows the type index, and within a type the order of adding, as with 01
// and 02.
TEST_F(DataPollThreadTest, AsksEachDisplayItsQueriesInTypeAndListOrder) {
    Add(MakeDisplay(dtClock, "31", 1, 3, 2)); // firmware 132: plain value only
    Add(MakeDisplay(dtRate, "10"));
    Add(MakeDisplay(dtCounting, "01"));
    Add(MakeDisplay(dtCounting, "02"));
    Add(MakeDisplay(dtAnalog, "50", 1, 1, 9)); // 119
    auto production = MakeDisplay(dtProduction, "60");
    production->AvgRateDisabled = true;
    Add(std::move(production));
    // Every display needs an answer to everything, because a query that times out ends that
    // display's turn and its remaining queries would be missing from the list.
    for (const char* address : {"01", "02", "10", "31", "50", "60"})
        m_network.SetAllValues(address, "1");

    StartThread();
    WaitForPasses();
    Stop();
    QList<QByteArray> firstPass;
    // The thread may have begun further passes before it stopped, so only the start of the
    // recording is compared.
    for (const QByteArray& frame : m_network.Queries()) {
        // A query such as SOH "T01:X" CR "AB" loses its last three bytes and is compared as SOH
        // "T01:X".
        firstPass.append(frame.left(frame.size() - 3)); // without CR and checksum
        // 18 is the length of the expected list: 3 + 3 counting, 4 rate, 1 clock, 4 analog and the
        // first 3 of production.
        if (firstPass.size() == 18) break;
    }
    const QList<QByteArray> expected = {
        "\x01T01:X",  "\x01T01:X2", "\x01T01:X3", // counting
        "\x01T02:X",  "\x01T02:X2", "\x01T02:X3", "\x01T10:X",
        "\x01T10:X1", "\x01T10:X2", "\x01T10:X3",               // rate
        "\x01T31:X",                                            // clock 132
        "\x01T50:X",  "\x01T50:X7", "\x01T50:X8", "\x01T50:X9", // analog 119
        "\x01T60:X",  "\x01T60:X2", "\x01T60:X3",               // production...
    };
    EXPECT_EQ(firstPass, expected);
    // ... then "6", "B" and "E": "C" is left out with the average rate switched off.
    const QList<QByteArray> queries = m_network.Queries();
    // Guards the three indexes below: 18 queries already compared plus 3 more.
    ASSERT_GE(queries.size(), 21);
    // The CR belongs to the prefix, so a longer code beginning with 6 would not match.
    EXPECT_TRUE(queries[18].startsWith("\x01T60:X6\r"));
    EXPECT_TRUE(queries[19].startsWith("\x01T60:XB\r"));
    EXPECT_TRUE(queries[20].startsWith("\x01T60:XE\r"));
}

// Four rate displays, one for each way a turn can go: answered in full, never answered, switched
// off, and without version information. The silent one is then brought back in two steps to show
// when its failed status is lifted.
TEST_F(DataPollThreadTest, StatusesAfterAPass) {
    TTarsaSeriesDisplay& answering = Add(MakeDisplay(dtRate, "01"));
    TTarsaSeriesDisplay& silent = Add(MakeDisplay(dtRate, "02"));
    auto inactiveRecord = MakeDisplay(dtRate, "03");
    inactiveRecord->Active = false;
    // A time that is not zero, so that the zero checked below proves the thread cleared it.
    inactiveRecord->LastPollTime = 45000;
    TTarsaSeriesDisplay& inactive = Add(std::move(inactiveRecord));
    auto unscannedRecord = MakeDisplay(dtRate, "04");
    unscannedRecord->VersionInfoObtained = false;
    TTarsaSeriesDisplay& unscanned = Add(std::move(unscannedRecord));
    // Planted like the inactive display's time: the failed poll has to wipe both the old value and
    // the old time.
    silent.LiveValues[0] = "old";
    silent.LastPollTime = 45000;
    // The blanks around the number must be gone from the stored value.
    m_network.SetValue("01", "", " 120 ");
    m_network.SetValue("01", "1", "0:15");
    m_network.SetValue("01", "2", "7");
    // The literal is split because the digits 4 and 2 would otherwise be read as part of the hex
    // escape. The leading SOH and the trailing tab must be stripped, leaving "42".
    m_network.SetValue("01", "3",
                       "\x01"
                       "42\t");

    const TDateTime before = NowDateTime();
    // A short response timeout, 5 ticks instead of the default 100, because display 02 lets a
    // query run out in every pass.
    StartThread(5);
    WaitForPasses();
    // Between its polls; while it is being polled it shows "Polling".
    ASSERT_TRUE(WaitUntil([&] { return answering.Snapshot().CommStatus == "Waiting"; }));
    // One copy for all the checks, since the thread goes on polling and could change the record
    // between two of them.
    const TTarsaSeriesDisplayFields ok = answering.Snapshot();
    EXPECT_EQ(ok.StatusDetail, "");
    EXPECT_EQ(ok.LiveValues[0], "120");
    EXPECT_EQ(ok.LiveValues[1], "0:15");
    EXPECT_EQ(ok.LiveValues[2], "7");
    EXPECT_EQ(ok.LiveValues[3], "42");
    EXPECT_GE(ok.LastPollTime, before);

    const TTarsaSeriesDisplayFields failed = silent.Snapshot();
    EXPECT_EQ(failed.CommStatus, "Comm. Failed");
    EXPECT_EQ(failed.StatusDetail, "Communication Failure");
    EXPECT_EQ(failed.LiveValues[0], "");
    EXPECT_EQ(failed.LastPollTime, 0);

    EXPECT_EQ(inactive.Snapshot().CommStatus, "Inactive");
    EXPECT_EQ(inactive.Snapshot().StatusDetail, "Display is Inactive");
    EXPECT_EQ(inactive.Snapshot().LastPollTime, 0);
    EXPECT_EQ(unscanned.Snapshot().CommStatus, "No Version Info");
    EXPECT_EQ(unscanned.Snapshot().StatusDetail, "No Version Info");
    // Neither skipped display may put a frame on the line, whatever its type would normally ask.
    for (const QByteArray& frame : m_network.Queries())
        EXPECT_FALSE(frame.startsWith("\x01T03") || frame.startsWith("\x01T04"));
    EXPECT_GE(m_thread->LastThreadPollTime(), before);

    // The silent display stays "Comm. Failed" (never "Polling") until a whole cycle answers.
    m_network.SetValue("02", "", "5");
    // Only the plain value is answered now. Query "1" still times out, so the cycle is not whole
    // and the status must not change.
    WaitForPasses();
    EXPECT_EQ(silent.Snapshot().CommStatus, "Comm. Failed");
    // With these three the display answers all four queries of its type, and the last one, "3",
    // fills LiveValues[3].
    for (const char* code : {"1", "2", "3"})
        m_network.SetValue("02", code, "5");
    ASSERT_TRUE(WaitUntil([&] { return silent.Snapshot().CommStatus == "Waiting"; }));
    EXPECT_EQ(silent.Snapshot().LiveValues[3], "5");

    Stop();
    EXPECT_TRUE(m_thread->Finished());
    EXPECT_TRUE(
        ErrorLog().contains("Data Poll Thread Error receiving response from current address: "
                            "Timeout trying to get response: response never received.\r\n"));
}

TEST_F(DataPollThreadTest, OnlyInactiveDisplaysSendNothing) {
    auto display = MakeDisplay(dtCounting, "01");
    display->Active = false;
    Add(std::move(display));
    StartThread();
    // Two passes show that the loop keeps turning even when no display has anything to send.
    WaitForPasses(2);
    // The record was moved into the lists, so it is read back from there; a counting display lies
    // in the list with index 0.
    EXPECT_EQ(m_lists[0][0]->Snapshot().CommStatus, "Inactive");
    Stop();
    EXPECT_TRUE(m_network.Queries().isEmpty());
    EXPECT_EQ(m_lists[0][0]->Snapshot().CommStatus, "Stopped"); // the stop lands on it
}

TEST_F(DataPollThreadTest, PauseClosesTheChannelResumeReopensItStopWhilePaused) {
    TTarsaSeriesDisplay& display = Add(MakeDisplay(dtCounting, "01"));
    m_network.SetAllValues("01", "9");
    StartThread();
    WaitForPasses();
    EXPECT_TRUE(m_thread->ChannelIsOpen());

    m_thread->RunState = rsPaused;
    // The thread notices the new state in its own time, so the closed channel and the "Paused"
    // status are each waited for.
    ASSERT_TRUE(WaitUntil([&] { return !m_thread->ChannelIsOpen(); }));
    EXPECT_FALSE(m_peer->ChannelOpen());
    ASSERT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Paused"; }));
    EXPECT_EQ(display.Snapshot().StatusDetail, "Thread Paused");
    // A pause keeps the last values, unlike a failed poll, which empties them.
    EXPECT_EQ(display.Snapshot().LiveValues[0], "9");

    m_thread->RunState = rsRunning;
    WaitForPasses();
    EXPECT_TRUE(m_thread->ChannelIsOpen());
    // One open from Start and one from the resume.
    EXPECT_EQ(m_peer->OpenCount(), 2);
    EXPECT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Waiting"; }));

    m_thread->RunState = rsPaused;
    ASSERT_TRUE(WaitUntil([&] { return !m_thread->ChannelIsOpen(); }));
    // No Terminate call here: the state alone must bring a paused thread to its end.
    m_thread->RunState = rsStopped; // stop while paused: the close finds it closed
    ASSERT_TRUE(m_thread->Wait(10000));
    EXPECT_TRUE(m_thread->Finished());
    EXPECT_EQ(display.Snapshot().CommStatus, "Stopped");
    EXPECT_EQ(display.Snapshot().StatusDetail, "Thread Stopped");
    // Still two, so stopping from a pause did not open the channel again.
    EXPECT_EQ(m_peer->OpenCount(), 2);
    // Pausing, resuming and stopping are not errors and must leave no line in the error log.
    EXPECT_TRUE(ErrorLog().isEmpty());
}

TEST_F(DataPollThreadTest, PauseBetweenQueriesKeepsTheValuesAlreadyAnswered) {
    TTarsaSeriesDisplay& display = Add(MakeDisplay(dtRate, "01"));
    m_network.SetAllValues("01", "old");
    StartThread();
    WaitForPasses();
    // Only the answer to the first query changes; "1", "2" and "3" still bring "old".
    m_network.SetValue("01", "", "new");
    // The display pauses the thread while it answers its second query.
    m_peer->SetResponder([this](const QByteArray& frame) {
        // The state changes before the second answer is handed back, so the thread meets the pause
        // with queries "2" and "3" still to ask.
        if (frame.startsWith("\x01T01:X1")) m_thread->RunState = rsPaused;
        return m_network.Answer(frame);
    });
    ASSERT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Paused"; }));
    const TTarsaSeriesDisplayFields paused = display.Snapshot();
    EXPECT_EQ(paused.StatusDetail, "Thread Paused");
    // The first answer is kept and the poll time is not reset to 0: an interrupted poll is not
    // treated as a failed one.
    EXPECT_EQ(paused.LiveValues[0], "new");
    EXPECT_NE(paused.LastPollTime, 0);
    Stop();
}

// A job wanting the line while a display answers gets it once the display's queries are all
// answered and stored: it never sees half a poll.
TEST_F(DataPollThreadTest, AJobWaitsForTheEndOfTheDisplayInHand) {
    TTarsaSeriesDisplay& display = Add(MakeDisplay(dtRate, "01"));
    m_network.SetAllValues("01", "old");
    TLineOwner line(QStringLiteral("Data Poll"));
    // StartThread is not used because Host has to be set between construction and Start.
    m_thread = std::make_unique<TDataPollThread>(m_lists, m_displayLock, m_logs, ChannelSettings{},
                                                 m_peer->Factory());
    m_thread->Host = &line;
    QString error;
    ASSERT_TRUE(m_thread->Start(&error)) << error.toStdString();
    WaitForPasses();
    m_network.SetAllValues("01", "new");
    // Guards reply, which the responder sets while the waiting loop below reads it.
    std::mutex replyLock;
    std::shared_ptr<TLineReply> reply;
    std::array<QString, kLiveValueCount> seen;
    // The job is given while the display answers its second query.
    m_peer->SetResponder([&](const QByteArray& frame) {
        std::lock_guard lock(replyLock);
        // Query "1" comes round in every pass; the test on reply makes sure the job is given only
        // once.
        if (frame.startsWith("\x01T01:X1") && !reply) {
            reply = line.Submit({[&](bool lentByRun) {
                                     EXPECT_TRUE(lentByRun);
                                     // Reads the display from inside the job, so the values are
                                     // those at the moment the line was lent.
                                     seen = display.Snapshot().LiveValues;
                                     return TJobOutcome{true, {}};
                                 },
                                 {},
                                 {},
                                 -1});
        }
        return m_network.Answer(frame);
    });
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(replyLock);
        return reply && reply->IsFinished();
    }));
    EXPECT_EQ(seen[0], "new");
    // A job let in right after the second query could still find "old" in slots 2 and 3, which is
    // why every slot is checked.
    for (const QString& value : seen)
        EXPECT_NE(value, "old");
    // The responder refers to locals of this test, so the thread has to end before they go out of
    // scope.
    Stop();
    // The thread holds a pointer to line, a local that dies before the fixture's members do, so
    // the thread is destroyed here first.
    m_thread.reset();
}

TEST_F(DataPollThreadTest, RecoversByItselfAfterTheLinkBreaks) {
    TTarsaSeriesDisplay& display = Add(MakeDisplay(dtCounting, "01"));
    m_network.SetAllValues("01", "1");
    // Transaction logging is on because the re-open and cycle time messages are looked for in that
    // log.
    StartThread(5, true);
    WaitForPasses();

    // Set before the break, so the thread cannot re-open the channel before the refusal is in
    // place.
    m_peer->SetOpenError("Connection refused"); // the device is gone for a while
    m_peer->Break();
    ASSERT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Comm. Failed"; }))
        << ErrorLog().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        return ErrorLog().contains("Data Poll Thread Error opening com port: Connection refused");
    }));
    EXPECT_TRUE(ErrorLog().contains(
        "Data Poll Thread lost the communication port: The remote host closed the connection"));

    m_peer->SetOpenError({}); // it is back
    // A longer limit than elsewhere: the thread has to open the channel again and then get a whole
    // poll answered.
    ASSERT_TRUE(WaitUntil([&] { return display.Snapshot().CommStatus == "Waiting"; }, 10000));
    EXPECT_TRUE(m_thread->ChannelIsOpen());
    const QByteArray transactions = test::ReadAll(m_logs.TransactionLogPath());
    EXPECT_TRUE(transactions.contains(
        "Data Poll Thread com port re-opened after the connection was lost."));
    // The first turn of the loop is shorter than the minimum cycle.
    EXPECT_TRUE(transactions.contains(" Data Poll Thread pausing to fill minimum cycle time of "
                                      "100 milliseconds. CycleTime = "));
    Stop();
}

TEST_F(DataPollThreadTest, ChannelThatCannotOpenIsReportedToTheStarter) {
    Add(MakeDisplay(dtCounting, "01"));
    m_peer->SetOpenError("No such file or directory");
    // Built directly, since StartThread would count the failed start as a test failure.
    TDataPollThread thread(m_lists, m_displayLock, m_logs, ChannelSettings{}, m_peer->Factory());
    QString error;
    EXPECT_FALSE(thread.Start(&error));
    EXPECT_EQ(error, "No such file or directory");
    // A failed Start leaves nothing running, so there is nothing to stop or wait for.
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.RunState, rsStopped);
    // Compares only the end, which leaves aside whatever the log puts before the text and shows
    // that this is the last entry.
    EXPECT_TRUE(ErrorLog().endsWith(
        " Data Poll Thread Error opening com port: No such file or directory\r\n"));
}

TEST_F(DataPollThreadTest, RubbishAndHalfFramesNeverStopTheThread) {
    // One display of each type, so that every kind of query gets damaged answers; type 3, for
    // example, has address "03".
    for (int type = 0; type < kAcqTypeCount; ++type)
        Add(MakeDisplay(type, "0" + QString::number(type)));
    // Held for the whole answer, so the generator and the network are used by one call at a time.
    std::mutex randomLock;
    // A fixed seed gives the same sequence of random numbers in every run.
    std::mt19937 random(7);
    m_peer->SetResponder([&](const QByteArray& frame) {
        std::lock_guard lock(randomLock);
        QByteArray answer = m_network.Answer(frame);
        // About a quarter of the answers vanish, a quarter are cut to 0 to 9 bytes, and the other
        // half get 0 to 39 random bytes added after the checksum.
        switch (random() % 4) {
        case 0:
            answer.clear();
            break;
        case 1:
            answer = answer.left(int(random() % 10));
            break; // half a frame
        default:
            for (int i = int(random() % 40); i > 0; --i)
                answer.append(char(random()));
        }
        return answer;
    });
    // One tick of timeout keeps the 20 passes short although so many answers never come.
    StartThread(1);
    WaitForPasses(20);
    Stop();
    EXPECT_TRUE(m_thread->Finished());
}

} // namespace
} // namespace pollara
