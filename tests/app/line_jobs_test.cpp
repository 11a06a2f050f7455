// The jobs handed over to a running program: one at a time, after the host's own command, on
// a line the poll has let go of, and each answered on the host's thread however it ended.
#include "app/LineJobs.h"
#include "support/CoreApplication.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace pollara {
namespace {

// A poll that lets go of its line (or refuses to), counting what was asked of it.
class TCountingLender : public TPollLender {
public:
    TCountingLender(TPrompts& prompts, bool lets, std::atomic<int>& paused, std::atomic<int>& resumed)
        : m_prompts(prompts), m_lets(lets), m_paused(paused), m_resumed(resumed) {}
    bool PauseDataPoll(const QString& message, bool& pausedHere) override {
        pausedHere = m_lets;
        if (!m_lets) m_prompts.Information(message);
        m_paused += m_lets;
        return m_lets;
    }
    void ResumeDataPoll(bool pausedHere) override { m_resumed += pausedHere; }
    bool PollChannelOpen() const override { return false; }

private:
    TPrompts& m_prompts;
    bool m_lets;
    std::atomic<int>& m_paused;
    std::atomic<int>& m_resumed;
};

class LineJobsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }
    void SetUp() override {
        jobs.MakeLender = [this](TPrompts& prompts) -> std::unique_ptr<TPollLender> {
            return std::make_unique<TCountingLender>(prompts, lineFree, paused, resumed);
        };
    }
    // Queues a job that records how many ran at once; its outcome lands in `endings`.
    void Queue(const QString& title, bool needsLine, std::function<void()> work = [] {}) {
        jobs.RunBetweenPolls(
            title, needsLine,
            [this, work] {
                most = std::max(most.load(), ++running);
                QThread::msleep(20);
                --running;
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

    TLineJobs jobs;
    bool lineFree = true;
    std::atomic<int> paused{0}, resumed{0}, running{0}, most{0};
    QStringList endings;
};

TEST_F(LineJobsTest, OneAtATimeInOrderOnAFreedLine) {
    Queue("Reset 01", true);
    Queue("Displays list", false);
    Queue("Scan 02", true, [] { throw std::runtime_error("port gone"); });
    Queue("Trigger 03 1", true);
    ASSERT_TRUE(AllEnded(4));
    EXPECT_EQ(endings, (QStringList{"Reset 01=", "Displays list=",
                                    "Scan 02=the command failed: port gone", "Trigger 03 1="}));
    EXPECT_EQ(most.load(), 1);
    // The list needs no line; the failed scan gave the line back too.
    EXPECT_EQ(paused.load(), 3);
    EXPECT_EQ(resumed.load(), 3);
}

TEST_F(LineJobsTest, WaitsForTheHostsCommandAndReportsALineNotGiven) {
    bool hostBusy = true;
    jobs.HostBusy = [&] { return hostBusy; };
    QStringList started;
    QObject::connect(&jobs, &TLineJobs::JobStarted, [&](const QString& title) { started << title; });
    Queue("Reset 01", true);
    QTest::qWait(150);
    EXPECT_TRUE(started.isEmpty());
    hostBusy = false;
    ASSERT_TRUE(AllEnded(1));
    EXPECT_EQ(started, QStringList{"Reset 01"});

    lineFree = false;
    Queue("Reset 02", true);
    ASSERT_TRUE(AllEnded(2));
    EXPECT_EQ(endings.last(), "Reset 02=" + handovertext::LineRefused);
    EXPECT_EQ(most.load(), 1); // the refused job did not run
    EXPECT_EQ(resumed.load(), 1);
}

} // namespace
} // namespace pollara
