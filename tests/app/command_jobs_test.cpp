// The commands handed over to a running program: each a job of its acquisition line's owner, in
// one queue with the program's own, one at a time, and each answered on the host's thread
// however it ended.
#include "handover/CommandJobs.h"
#include "support/CoreApplication.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

namespace pollara {
namespace {

class CommandJobsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }
    // Gives a job that records the thread it ran on and how many ran at once; its ending lands
    // in `endings`.
    void Give(
        const QString& title, bool needsLine, std::function<void()> work = [] {}) {
        jobs.RunBetweenPolls(
            title, needsLine,
            [this, title, needsLine, work](bool lentByRun) {
                EXPECT_FALSE(lentByRun); // nothing polls here
                {
                    std::lock_guard lock(threadsLock);
                    threads[title] = QThread::currentThread();
                }
                if (needsLine) {
                    most = std::max(most.load(), ++onLine);
                    QThread::msleep(20);
                    --onLine;
                }
                work();
            },
            [this, title](const QString& failure) {
                EXPECT_EQ(QThread::currentThread(), jobs.thread());
                endings << title + u'=' + failure;
            });
    }
    bool AllEnded(int count) {
        return QTest::qWaitFor([&] { return endings.size() == count && !jobs.Busy(); }, 5000);
    }

    TLineOwner line{QStringLiteral("Data Poll")};
    TCommandJobs jobs{line};
    std::atomic<int> onLine{0}, most{0};
    std::mutex threadsLock;
    QMap<QString, QThread*> threads; // where each job ran
    QStringList endings;
};

TEST_F(CommandJobsTest, OneAtATimeInOrderOnTheLinesThread) {
    QStringList started;
    QObject::connect(&jobs, &TCommandJobs::JobStarted,
                     [&](const QString& title) { started << title; });
    Give("Reset 01", true);
    Give("Scan 02", true, [] { throw std::runtime_error("port gone"); });
    EXPECT_TRUE(jobs.Busy());
    EXPECT_EQ(jobs.RunningTitle(), "Reset 01");
    // The list needs no line: it is done at once, here, before those queued.
    Give("Displays list", false);
    EXPECT_EQ(endings, QStringList{"Displays list="});
    Give("Trigger 03 1", true);
    ASSERT_TRUE(AllEnded(4));
    EXPECT_EQ(started, (QStringList{"Reset 01", "Scan 02", "Displays list", "Trigger 03 1"}));
    EXPECT_EQ(endings, (QStringList{"Displays list=", "Reset 01=",
                                    "Scan 02=the command failed: port gone", "Trigger 03 1="}));
    EXPECT_EQ(most.load(), 1);
    ASSERT_EQ(threads.size(), 4);
    EXPECT_EQ(threads["Displays list"], QThread::currentThread());
    EXPECT_NE(threads["Reset 01"], QThread::currentThread());
    for (const char* title : {"Scan 02", "Trigger 03 1"})
        EXPECT_EQ(threads[title], threads["Reset 01"]);
}

TEST_F(CommandJobsTest, WaitsBehindTheHostsOwnJobAndIsRefusedByAnEndingLine) {
    // The window's own command has the line.
    std::promise<void> release;
    TLineJob own;
    own.Work = [released = release.get_future().share()](bool) {
        released.wait();
        return TJobOutcome{true, {}};
    };
    const auto ownReply = line.Submit(std::move(own));
    Give("Reset 01", true);
    QTest::qWait(100);
    EXPECT_TRUE(endings.isEmpty());
    EXPECT_TRUE(threads.isEmpty());
    release.set_value();
    ASSERT_TRUE(AllEnded(1));
    EXPECT_EQ(endings, QStringList{"Reset 01="});

    // A line that ends first refuses what still waits; the client hears why.
    std::promise<void> releaseAgain;
    TLineJob last;
    last.Work = [released = releaseAgain.get_future().share()](bool) {
        released.wait();
        return TJobOutcome{true, {}};
    };
    line.Submit(std::move(last));
    Give("Reset 02", true);
    line.Close();
    releaseAgain.set_value();
    ASSERT_TRUE(AllEnded(2));
    EXPECT_EQ(endings.last(), "Reset 02=" + handovertext::LineRefused);
    EXPECT_EQ(threads.size(), 1); // the refused job did not run
}

} // namespace
} // namespace pollara
