// The message send thread against a display network kept in memory: message timing with the
// clock replaced, statuses, a lost link, pause and stop.
#include "fieldcomm/FieldcommTestSupport.h"

#include "fieldcomm/MemoryChannel.h"
#include "fieldcomm/MsgSendThread.h"
#include "model/RecordEdits.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::WaitUntil;

// Clock values count days, so a second is 1/86400 of one; PassAt scales its argument by this.
constexpr double kSecond = 1.0 / 86400.0;
// A working day; PlayStart 0 means "not yet", so the clock must not start at 0.
constexpr TDateTime kStart = 45356.25;

// The bytes a W400 at `address` receives for a message whose lines are one text each.
QByteArray ExpectedFrame(const char* address, const char* top, const char* bottom = "") {
    return QByteArray("\x1b") + address +
           "A\x1b"
           "1F\x1b-B\x1b-b\x1b"
           "0;3H\x1b"
           "1i" +
           QByteArray(top).leftJustified(20, ' ') + QByteArray(bottom).leftJustified(20, ' ') +
           '\r';
}

// Sets the top line and leaves the second as AddDefaultLines made it, which the tests expect as
// blanks. The duration is in seconds.
std::unique_ptr<TDistributionMessage> TextMessage(const QString& top, uint8_t playDuration) {
    auto message = std::make_unique<TDistributionMessage>();
    message->AddDefaultLines();
    message->Lines[0]->Sections[0]->TextValue = top;
    message->PlayDuration = playDuration;
    return message;
}

// Offers two ways to drive the sender. OpenForPasses and PassAt run single passes on the test's
// thread with an exact clock; StartThread and WaitForPasses run the real loop, where the number of
// passes is not fixed. Displays are added before either, since AddDisplay takes no lock.
class MsgSendThreadTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without logs.
    void SetUp() override { ASSERT_TRUE(m_logs.Open(m_home.path())); }

    // The type is both the record's field and the index of the list it joins. Just the pointer
    // moves into the list, so the returned reference stays valid when more displays are added.
    TDistributionDisplay& AddDisplay(const QString& address,
                                     std::vector<std::pair<QString, int>> messages,
                                     uint8_t type = 0) {
        auto display = std::make_unique<TDistributionDisplay>();
        display->DisplayType = type;
        display->DisplayAddress = address;
        for (const auto& [top, duration] : messages)
            display->Messages.push_back(TextMessage(top, uint8_t(duration)));
        m_dist[type].push_back(std::move(display));
        return *m_dist[type].back();
    }

    // The clock is replaced before the channel opens or the loop starts, so no pass sees another
    // time. Transaction logging is on because several tests read that log.
    void MakeThread() {
        ChannelSettings settings;
        settings.TransLog = true;
        m_thread = std::make_unique<TMsgSendThread>(m_acq, m_dist, m_displayLock, m_logs, settings,
                                                    m_peer->Factory());
        m_thread->Clock = [this] { return m_now.load(); };
    }

    // Drives passes on the test's own thread, as the loop would, with the clock at `seconds`.
    void OpenForPasses() {
        MakeThread();
        // Start is not called on this path, so the run state is set by hand.
        m_thread->RunState = rsRunning;
        ASSERT_TRUE(m_thread->OpenChannel());
    }
    QByteArray PassAt(double seconds) {
        // The clock is set before the pass, which picks its message by it. Taking the written
        // bytes also empties the peer, so the next call returns its own pass alone; the result is
        // empty when nothing went out.
        m_now = kStart + seconds * kSecond;
        m_thread->SendPass();
        return m_peer->TakeWritten();
    }

    void StartThread() {
        MakeThread();
        QString error;
        ASSERT_TRUE(m_thread->Start(&error)) << error.toStdString();
    }
    // The qualification is needed: inside the class the plain name finds this member, not the free
    // function.
    void WaitForPasses(int count) { ASSERT_TRUE(test::WaitForPasses(*m_thread, count)); }
    // Reads through the display lock, as the worker may be changing the status meanwhile.
    QString StatusOf(const TDistributionDisplay& display) {
        return ReadDistDisplayState(m_displayLock, display).CommStatus;
    }
    QByteArray ErrorLog() { return test::ReadAll(m_logs.ErrorLogPath()); }
    QByteArray TransactionLog() { return test::ReadAll(m_logs.TransactionLogPath()); }

    // Declared before the logs, so the directory is removed after they are destroyed.
    QTemporaryDir m_home;
    TLogFiles m_logs;
    TAcqDisplayLists m_acq;
    TDistDisplayLists m_dist;
    std::mutex m_displayLock;
    std::shared_ptr<MemoryPeer> m_peer = MemoryPeer::Create();
    // Atomic because the worker thread reads it through Clock.
    std::atomic<TDateTime> m_now{kStart};
    // Declared last and so destroyed first, while the lists, lock and logs it was given still
    // exist.
    std::unique_ptr<TMsgSendThread> m_thread;
};

struct Pass {
    double Seconds;    // clock of the pass, from the first one
    const char* Shown; // top line sent in that pass
};

// The pass in which a duration is reached still sends that message; the next pass takes the
// following one and starts its time. "two" starts at 2.1, so the pass at 7.1 completes its 5 s and
// the one at 7.2 starts "three".
TEST_F(MsgSendThreadTest, PlayDurationsTwoFiveTwoCycleInTurn) {
    AddDisplay("001", {{"one", 2}, {"two", 5}, {"three", 2}});
    OpenForPasses();
    const std::vector<Pass> passes = {
        {0, "one"},     {1.9, "one"},   {2.0, "one"},   // on show for 2 s
        {2.1, "two"},   {7.0, "two"},   {7.1, "two"},   // 5 s from 2.1
        {7.2, "three"}, {9.1, "three"}, {9.2, "three"}, // 2 s from 7.2
        {9.3, "one"},   {9.4, "one"},                   // and round again
    };
    for (const Pass& pass : passes)
        EXPECT_EQ(PassAt(pass.Seconds), ExpectedFrame("001", pass.Shown)) << "at " << pass.Seconds;
}

// The clock stands still between some passes, so the change comes from the pass itself. "steady"
// starts at 0 and is sent once more at 2, when its 2 s are up; the next pass, also at 2, sends
// "flash", and the one after it "steady" again.
TEST_F(MsgSendThreadTest, MessageOfDurationZeroIsSentOncePerTurn) {
    AddDisplay("002", {{"flash", 0}, {"steady", 2}});
    OpenForPasses();
    const std::vector<Pass> passes = {
        {0, "flash"}, {0, "steady"}, {1, "steady"}, {2, "steady"}, {2, "flash"}, {2, "steady"},
    };
    for (const Pass& pass : passes)
        EXPECT_EQ(PassAt(pass.Seconds), ExpectedFrame("002", pass.Shown)) << "at " << pass.Seconds;
}

TEST_F(MsgSendThreadTest, FailedSendStillRunsThePlayClock) {
    TDistributionDisplay& display = AddDisplay("003", {{"first", 1}, {"second", 1}});
    OpenForPasses();
    // Broken after opening, so that the sends fail and not the open.
    m_peer->Break();
    EXPECT_EQ(PassAt(0), QByteArray());
    EXPECT_EQ(StatusOf(display), diststatus::CommFailed);
    EXPECT_EQ(PassAt(1), QByteArray());
    // The pass at 1 completes the first message's second, so the index moves to 1, the second
    // message, though no frame went out.
    EXPECT_EQ(display.CurrentMessage, 1);
    EXPECT_TRUE(ErrorLog().contains("Msg Send Thread Error sending message: "
                                    "The remote host closed the connection\r\n"));
}

TEST_F(MsgSendThreadTest, StatusesOfOnePass) {
    TDistributionDisplay& inactive = AddDisplay("010", {{"hidden", 2}});
    inactive.Active = false;
    TDistributionDisplay& empty = AddDisplay("011", {});
    TDistributionDisplay& served = AddDisplay("012", {{"shown", 2}});
    // Stored in list 1; the pass sends it nothing and leaves its status empty.
    TDistributionDisplay& other = AddDisplay("013", {{"other", 2}}, 1); // a 90417
    OpenForPasses();

    EXPECT_EQ(PassAt(0), ExpectedFrame("012", "shown")); // nothing for the others
    EXPECT_EQ(StatusOf(inactive), diststatus::Inactive);
    EXPECT_EQ(StatusOf(empty), diststatus::NoMessages);
    EXPECT_EQ(StatusOf(served), diststatus::Waiting);
    EXPECT_EQ(StatusOf(other), QString());
    const QByteArray log = TransactionLog();
    for (const char* line : {"Msg Send Thread about to send message for display 010.\r\n",
                             "Msg Send Thread Address 010 is marked as inactive.\r\n",
                             "Msg Send Thread Address 011 has no messages defined.\r\n",
                             "Msg Send Thread message sent.\r\n"})
        EXPECT_TRUE(log.contains(line)) << line;
    // Skipping an inactive or empty display is not logged as an error.
    EXPECT_EQ(ErrorLog(), QByteArray());
}

TEST_F(MsgSendThreadTest, OutputThatNeverDrainsIsATimeout) {
    TDistributionDisplay& display = AddDisplay("004", {{"stuck", 2}});
    // Built here and not by MakeThread, because the factory must hand out a backend whose output
    // stays stuck.
    m_thread = std::make_unique<TMsgSendThread>(
        m_acq, m_dist, m_displayLock, m_logs, ChannelSettings{},
        [](const ChannelSettings&) { return std::make_unique<test::StuckBackend>(); });
    m_thread->RunState = rsRunning;
    ASSERT_TRUE(m_thread->OpenChannel());
    m_thread->SendPass();
    EXPECT_EQ(StatusOf(display), diststatus::CommFailed);
    EXPECT_TRUE(
        ErrorLog().endsWith(" Msg Send Thread timeout sending message out through buffer.\r\n"))
        << ErrorLog().toStdString();
}

TEST_F(MsgSendThreadTest, PauseKeepsTheChannelOpenAndStopClosesIt) {
    TDistributionDisplay& display = AddDisplay("005", {{"running", 2}});
    StartThread();
    WaitForPasses(2);
    // More than two passes may have run by now, so just the start of the output is fixed.
    EXPECT_TRUE(m_peer->TakeWritten().startsWith(ExpectedFrame("005", "running")));

    m_thread->RunState = rsPaused;
    // The loop notices the new state in its own time; the log line shows that it has.
    ASSERT_TRUE(
        WaitUntil([&] { return TransactionLog().contains("Msg Send Thread has been paused."); }));
    // The first turn of the loop is shorter than the minimum cycle.
    EXPECT_TRUE(TransactionLog().contains(" Msg Send Thread pausing to fill minimum cycle time of "
                                          "100 milliseconds. CycleTime = "));
    // Drops what was sent before the pause, so the check below sees output from the pause alone.
    m_peer->TakeWritten();
    // 300 ms is three minimum cycles of 100 ms, enough for a running loop to make another pass.
    EXPECT_FALSE(m_thread->WaitForPass(m_thread->PassCount(), 300)); // idle while paused
    EXPECT_EQ(m_peer->TakeWritten(), QByteArray());
    EXPECT_TRUE(m_peer->ChannelOpen());
    EXPECT_EQ(StatusOf(display), diststatus::Waiting);

    m_thread->RunState = rsRunning;
    WaitForPasses(1);
    EXPECT_TRUE(m_peer->TakeWritten().contains(ExpectedFrame("005", "running")));
    EXPECT_EQ(m_peer->OpenCount(), 1); // never closed in between

    m_thread->RunState = rsStopped;
    // The channel and the last log line are checked after the thread has ended, as it closes and
    // logs on its way out.
    ASSERT_TRUE(m_thread->Wait(10000));
    EXPECT_TRUE(m_thread->Finished());
    EXPECT_FALSE(m_peer->ChannelOpen());
    EXPECT_TRUE(TransactionLog().endsWith(" Msg Send Thread Stopped.\r\n"));
}

TEST_F(MsgSendThreadTest, LostLinkIsOpenedAgainAndServingResumes) {
    TDistributionDisplay& display = AddDisplay("006", {{"again", 2}});
    StartThread();
    WaitForPasses(1);
    m_peer->Break();
    // The first open was Start's, so a count of 2 means a reopening; more attempts may follow,
    // hence no exact number.
    ASSERT_TRUE(WaitUntil([&] { return m_peer->OpenCount() >= 2; }, 10000));
    // Frames from before the break are dropped, so the one found below was sent after the
    // reopening.
    m_peer->TakeWritten();
    WaitForPasses(2);
    EXPECT_TRUE(m_peer->TakeWritten().contains(ExpectedFrame("006", "again")));
    EXPECT_EQ(StatusOf(display), diststatus::Waiting);
    EXPECT_TRUE(ErrorLog().contains("Msg Send Thread lost the communication port: "));
    m_thread->RunState = rsStopped;
    ASSERT_TRUE(m_thread->Wait(10000));
}

// The windows add, change, move and delete messages, sections and displays while the thread
// sends: the thread must never read a destroyed or half-built record. The passes run back to
// back on a thread of their own (the worker's loop only adds its 100 ms rests between them),
// so that edits and frame builds overlap as often as possible.
TEST_F(MsgSendThreadTest, EditsWhileSendingNeverBreakTheSender) {
    for (const char* address : {"001", "002", "003"}) {
        auto acq = std::make_unique<TTarsaSeriesDisplay>();
        acq->DisplayAddress = address;
        acq->LiveValues[0] = "123";
        m_acq[dtCounting].push_back(std::move(acq));
    }
    // The section names a display by address, and the loop below gives the same address to the
    // acquisition display it adds, so the sender's lookups meet a changing list.
    auto variableMessage = [](const QString& address) {
        auto message = TextMessage("Count", 0);
        message->Lines[0]->Sections[0]->NumberOfChars = 10;
        TDistMsgLineSection& value = message->Lines[0]->AddDefaultSection();
        value.Type = stVariable;
        value.NumberOfChars = 10;
        value.DisplayVariable.DisplayAddress = address;
        value.DisplayVariable.DisplayVariable = "";
        return message;
    };
    // Duration 0 ends a message's turn in one pass, so the sender keeps moving through the list.
    // This display stays at index 0 and is not deleted, which keeps the reference valid.
    TDistributionDisplay& display = AddDisplay("020", {{"first", 0}});
    AddDisplay("021", {{"second", 0}});
    m_peer->SetResponder([this](const QByteArray&) {
        m_peer->TakeWritten(); // keep the memory peer small
        return QByteArray();
    });
    MakeThread();
    m_thread->TransactionLogging = false;
    m_thread->RunState = rsRunning;
    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    std::thread sender([&] {
        // Not an ASSERT: returning here would leave the pass count at 0, and the editing loop,
        // which waits for 100 passes, would not end.
        EXPECT_TRUE(m_thread->OpenChannel());
        while (!done) {
            m_thread->SendPass();
            ++passes;
        }
        m_thread->CloseChannel();
    });

    // Goes on past 2000 rounds if the sender has been slow, so that at least 100 passes overlap
    // the edits.
    for (int round = 0; round < 2000 || passes < 100; ++round) {
        const QString address = QString::number(round % 4 + 1);
        AddMessage(m_displayLock, display, variableMessage(address), round % 2 ? 0 : -1);
        AddMessage(m_displayLock, display, TextMessage("text", 0));
        MoveMessage(m_displayLock, display, 0, 1);
        EditUnderDisplayLock(m_displayLock, [&] {
            display.Messages.back()->Lines[1]->Sections[0]->TextValue = QString::number(round);
            // Runs from 0 to 4 while trimming leaves three messages, so deletions meet a current
            // message before, at and after the removed one.
            display.CurrentMessage = round % 5;
        });
        // The reference outlives the lock because this thread alone deletes messages, and it
        // deletes none before the section edits are done.
        TDistMsgLine& bottom = *EditUnderDisplayLock(
            m_displayLock, [&] { return display.Messages.front()->Lines[1].get(); });
        // Adding before deleting keeps a section in the line, which the Sections[0] access above
        // needs in later rounds.
        AddSection(m_displayLock, bottom, std::make_unique<TDistMsgLineSection>());
        DeleteSection(m_displayLock, bottom, 0);
        DeleteAcqDisplay(m_displayLock, m_acq[dtCounting], 0);
        auto acq = std::make_unique<TTarsaSeriesDisplay>();
        acq->DisplayAddress = address;
        AddAcqDisplay(m_displayLock, m_acq[dtCounting], std::move(acq));
        // With at least four messages left, the index, 0 to 2, exists. From the second round on
        // two are added to three, so two go.
        while (EditUnderDisplayLock(m_displayLock, [&] { return display.Messages.size(); }) > 3)
            DeleteMessage(m_displayLock, display, round % 3);
        if (round % 50 == 0) {
            // Index 1 is the neighbour, not the display edited above; an empty one replaces it at
            // once, so the next deletion finds an entry.
            DeleteDistDisplay(m_displayLock, m_dist[0], 1);
            AddDistDisplay(m_displayLock, m_dist[0], std::make_unique<TDistributionDisplay>());
        }
        ReadDistDisplayState(m_displayLock, display);
    }
    done = true;
    // The sender must have ended before its log is judged and the fixture is destroyed.
    sender.join();
    EXPECT_EQ(ErrorLog(), QByteArray());
}

} // namespace
} // namespace pollara
