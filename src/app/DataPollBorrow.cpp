/*
 * Takes the acquisition channel from a running poll thread by setting its RunState to paused and
 * checking until the thread has closed the channel, and later sets it running again. m_pausedHere
 * is set only once the channel is free, and resuming depends on it, so a pause made elsewhere is
 * never lifted here. TWorkspaceRun carries each access to the workspace over to the workspace's
 * own thread and waits for it.
 */
#include "app/DataPollBorrow.h"

#include "app/Workspace.h"
#include "fieldcomm/DataPollThread.h"

#include <QMetaObject>
#include <QThread>

#include <thread>

namespace pollara {

namespace {

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class TWorkspaceRun : public TAcqRun {
public:
    explicit TWorkspaceRun(TWorkspace& workspace) : m_workspace(workspace) {}

    TPollaraCommThread* DataPollThread() override {
        TPollaraCommThread* thread = nullptr;
        // The call blocks until the lambda has run, so the local is filled before it is returned.
        OnWorkspaceThread([&] { thread = m_workspace.DataPollThread(); });
        return thread;
    }
    void ShowChannelLent(bool lent) override {
        OnWorkspaceThread([&] { m_workspace.SetAcqChannelLent(lent); });
    }

private:
    // The workspace and its timers belong to its thread; a borrower on a worker thread waits
    // there for the change.
    void OnWorkspaceThread(const std::function<void()>& call) {
        // On the workspace's own thread the call is made directly, since a blocking queued call
        // would wait for itself.
        if (QThread::currentThread() == m_workspace.thread())
            call();
        else
            QMetaObject::invokeMethod(&m_workspace, call, Qt::BlockingQueuedConnection);
    }

    TWorkspace& m_workspace;
};

} // namespace

std::unique_ptr<TAcqRun> AcqRunOf(TWorkspace& workspace) {
    return std::make_unique<TWorkspaceRun>(workspace);
}

TDataPollBorrow::TDataPollBorrow(TAcqRun* run, TPrompts& prompts, TPauseTimings timings)
    : m_run(run), m_prompts(prompts), m_timings(timings) {}

TDataPollBorrow::~TDataPollBorrow() { ResumeDataPoll(); }

bool TDataPollBorrow::PauseDataPoll(const QString& message, bool settle) {
    if (m_pausedHere) return true;
    TPollaraCommThread* thread = m_run ? m_run->DataPollThread() : nullptr;
    // Success without a pause: m_pausedHere stays false, so ResumeDataPoll will leave this run
    // alone.
    if (!thread || thread->RunState != rsRunning) return true; // stopped, or the user's pause
    thread->RunState = rsPaused;
    SleepMs(m_timings.PauseWaitMs);
    bool released = !thread->ChannelIsOpen();
    // Counting starts at 1 because the check above was the first. With the default timings that
    // leaves 100 more, so giving up takes 500 + 100 * 100 = 10500 ms.
    for (int check = 1; !released && check < m_timings.Checks; ++check) {
        SleepMs(m_timings.CheckIntervalMs);
        released = !thread->ChannelIsOpen();
    }
    if (!released) {
        // Set back before the message is shown, so that polling does not wait for the user to
        // close the box.
        thread->RunState = rsRunning;
        m_prompts.Information(message);
        return false;
    }
    if (settle) SleepMs(m_timings.SettleMs);
    m_pausedHere = true;
    m_run->ShowChannelLent(true);
    return true;
}

void TDataPollBorrow::ResumeDataPoll() {
    if (!m_pausedHere) return;
    // Cleared first, so the destructor does nothing after an explicit resume.
    m_pausedHere = false;
    // The thread is asked for anew, as the run may have ended during the borrow and then gives
    // null.
    if (TPollaraCommThread* thread = m_run->DataPollThread()) thread->RunState = rsRunning;
    m_run->ShowChannelLent(false);
}

} // namespace pollara
