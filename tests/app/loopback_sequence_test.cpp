// The port test's sequence without a window, on a channel whose peer lives in memory: what
// comes back is shown as it is, and a link that breaks while sending ends the run with the
// wiring warning and a closed port.
#include "fieldcomm/MemoryChannel.h"
#include "lines/LoopbackTest.h"
#include "support/CoreApplication.h"
#include "support/ScriptedPrompts.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace pollara {
namespace {

class LoopbackSequence : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }
    bool RunToEnd(TLoopbackTest& test) {
        test.Run();
        return QTest::qWaitFor([&] { return !test.IsRunning(); }, 30000);
    }
    std::shared_ptr<MemoryPeer> peer = MemoryPeer::Create();
    TScriptedPrompts prompts;
    ChannelSettings settings{4, 9600, {}, {}, false, {}};
};

TEST_F(LoopbackSequence, ShowsWhatCameBackWithoutComparingIt) {
    peer->SetResponder([](const QByteArray& written) { return written == "3" ? "x" : written; });
    TLoopbackTest test(settings, prompts, peer->Factory());
    ASSERT_TRUE(RunToEnd(test));
    EXPECT_EQ(test.CharsSent(), "12345");
    EXPECT_EQ(test.CharsReceived(), "12x45");
    EXPECT_EQ(test.Status(), "Status : Test completed successfully.");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_EQ(peer->TakeWritten(), "12345");
    EXPECT_TRUE(test.IsPortOpen());
    EXPECT_EQ(peer->OpenCount(), 1);

    // A second run reuses the open port.
    ASSERT_TRUE(RunToEnd(test));
    EXPECT_EQ(peer->OpenCount(), 1);
    EXPECT_EQ(test.CharsReceived(), "12x45");
}

TEST_F(LoopbackSequence, ALinkThatBreaksWhileSendingEndsWithTheWiringWarning) {
    MemoryPeer* network = peer.get();
    int writes = 0;
    peer->SetResponder([network, &writes](const QByteArray& written) {
        if (++writes == 2) network->Break();
        return written;
    });
    TLoopbackTest test(settings, prompts, peer->Factory());
    QSignalSpy statuses(&test, &TLoopbackTest::StatusChanged);
    ASSERT_TRUE(RunToEnd(test));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: There is a problem with the com port. Please, check your settings "
                          "and wiring for Com Port 4."});
    EXPECT_EQ(test.Status(), "Status : Error sending data to com port.");
    EXPECT_EQ(test.CharsSent(), "12");
    EXPECT_FALSE(test.IsPortOpen());
    EXPECT_FALSE(peer->ChannelOpen());
    EXPECT_EQ(statuses.size(), 3); // preparing, sending, the error
}

TEST_F(LoopbackSequence, OpenFailureAndClosingMidRun) {
    peer->SetOpenError("No such device");
    TLoopbackTest test(settings, prompts, peer->Factory());
    ASSERT_TRUE(RunToEnd(test));
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: Unable to open the com port 4."});
    EXPECT_EQ(test.Status(), "Status : Error opening com port.");

    // Closing while a run waits abandons it; nothing more is reported.
    peer->SetOpenError({});
    test.Run();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test.Status() == "Status : Sending test characters."; }, 10000));
    bool closed = false;
    test.ClosePort([&] { closed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));
    EXPECT_FALSE(peer->ChannelOpen());
    EXPECT_FALSE(test.IsRunning());
    const QString sent = test.CharsSent();
    QTest::qWait(300);
    EXPECT_EQ(test.CharsSent(), sent);
    EXPECT_EQ(test.Status(), "Status : Sending test characters.");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
}

// The test holds the line from its first step to the close of the port: a command handed over
// and a run starting on the same line wait, and find the port closed when they get the line.
// A test that the line refuses (it is ending) does not stay "running".
TEST_F(LoopbackSequence, HoldsTheLineUntilThePortIsClosed) {
    peer->SetResponder([](const QByteArray& written) { return written; });
    TLineOwner line(QStringLiteral("Data Poll"));
    TLoopbackTest test(settings, prompts, peer->Factory(), nullptr, &line);
    test.Run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.Status().contains("Sending"); }, 10000));

    std::atomic<int> sawOpen{0}, ran{0};
    const auto onLine = [&] {
        if (peer->ChannelOpen()) ++sawOpen;
        ++ran;
    };
    TLineJob command;
    command.Work = [&](bool) {
        onLine();
        return TJobOutcome{true, {}};
    };
    const std::shared_ptr<TLineReply> reply = line.Submit(std::move(command));
    line.RunBody(onLine); // a run's worker, about to open its channel
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test.IsRunning(); }, 30000));
    EXPECT_EQ(test.Status(), "Status : Test completed successfully.");
    EXPECT_TRUE(test.IsPortOpen());
    QTest::qWait(100);
    EXPECT_EQ(ran, 0); // the port stays open for another run, and the line with it

    bool closed = false;
    test.ClosePort([&] { closed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed && ran == 2; }, 10000));
    EXPECT_EQ(sawOpen, 0);
    EXPECT_EQ(peer->OpenCount(), 1);
    EXPECT_TRUE(reply->Wait(1000));

    // Waiting behind a job when the line closes: the test ends with its failure.
    std::promise<void> release;
    TLineJob blocker;
    blocker.Work = [future = release.get_future().share()](bool) {
        future.wait();
        return TJobOutcome{true, {}};
    };
    line.Submit(std::move(blocker));
    test.Run();
    QTest::qWait(50);
    line.Close();
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test.IsRunning(); }, 10000));
    EXPECT_EQ(test.Status(), "Error testing com port.");
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: Error testing COM port."});
    EXPECT_EQ(peer->OpenCount(), 1);
}

} // namespace
} // namespace pollara
