/*
 * Both lenders pause in the same way: ReleasePollChannel sets the poll thread's RunState to
 * rsPaused and waits for its channel to close, and pausedHere then tells the caller whether this
 * call did the pausing. The caller passes that flag back to ResumeDataPoll, which does nothing
 * when it is false, so a run that was already paused stays paused. TWorkspacePollLender also keeps
 * the workspace's borrowed mark, reached through CallOnThreadOf, while TPollThreadLender has just
 * RunState to go by.
 */
#include "app/WorkspacePollLender.h"

#include "app/BackgroundWork.h"
#include "app/Workspace.h"
#include "fieldcomm/DataPollThread.h"

#include <QElapsedTimer>
#include <QThread>

namespace pollara {

namespace {
// How often the pause looks at the poll thread's channel.
constexpr int kReleaseCheckMs = 10;
} // namespace

TWorkspacePollLender::TWorkspacePollLender(TWorkspace& workspace, TPrompts& prompts,
                                           const TCommandTiming& timing)
    : m_workspace(workspace), m_prompts(prompts), m_timing(timing) {}

// Success leaves the thread at rsPaused, so the caller owes it a later rsRunning; after a failure
// the state is already put back.
bool ReleasePollChannel(TDataPollThread& thread, const TCommandTiming& timing) {
    thread.RunState = rsPaused;
    // The thread finishes the display in hand and closes its channel.
    QElapsedTimer waited;
    waited.start();
    while (thread.ChannelIsOpen() && thread.IsRunning() && waited.elapsed() < timing.PauseTimeoutMs)
        QThread::msleep(kReleaseCheckMs);
    // The channel decides, not the reason the wait ended: one that closed during the last 10 ms
    // sleep still counts as released.
    if (thread.ChannelIsOpen()) {
        thread.RunState = rsRunning;
        return false;
    }
    return true;
}

bool TWorkspacePollLender::PauseDataPoll(const QString& message, bool& pausedHere) {
    pausedHere = false;
    TDataPollThread* thread = nullptr;
    bool lent = false;
    // Both values are read in one visit to the workspace's thread, so they describe the same
    // moment.
    CallOnThreadOf(&m_workspace, [&] {
        thread = m_workspace.DataPollThread();
        lent = m_workspace.AcqLineBorrowed();
    });
    // Another command has the line (one from pollara-cli, or the page's): it is not shared.
    if (lent) {
        m_prompts.Information(message);
        return false;
    }
    // No run, or one the user paused (its channel is closed already): nothing to pause.
    if (!thread || thread->RunState != rsRunning) return true;
    if (!ReleasePollChannel(*thread, m_timing)) {
        m_prompts.Information(message);
        return false;
    }
    if (SettleAfterRelease && m_timing.ReleaseSettleMs > 0) QThread::msleep(m_timing.ReleaseSettleMs);
    CallOnThreadOf(&m_workspace, [&] { m_workspace.SetAcqLineBorrowed(true); });
    pausedHere = true;
    return true;
}

void TWorkspacePollLender::ResumeDataPoll(bool pausedHere) {
    if (!pausedHere) return;
    CallOnThreadOf(&m_workspace, [&] {
        // The run may have ended during the loan, so the thread is looked up again. The mark is
        // cleared either way, or later pauses would be refused.
        if (TDataPollThread* thread = m_workspace.DataPollThread()) thread->RunState = rsRunning;
        m_workspace.SetAcqLineBorrowed(false);
    });
}

bool TWorkspacePollLender::PollChannelOpen() const {
    bool open = false;
    CallOnThreadOf(&m_workspace, [&] {
        if (TDataPollThread* thread = m_workspace.DataPollThread()) open = thread->ChannelIsOpen();
    });
    return open;
}


TPollThreadLender::TPollThreadLender(TDataPollThread& thread, TPrompts& prompts,
                                     const TCommandTiming& timing)
    : m_thread(thread), m_prompts(prompts), m_timing(timing) {}

bool TPollThreadLender::PauseDataPoll(const QString& message, bool& pausedHere) {
    pausedHere = false;
    // A thread in another state needs no pause; pausedHere stays false, so the matching resume
    // leaves that state alone.
    if (m_thread.RunState != rsRunning) return true;
    if (!ReleasePollChannel(m_thread, m_timing)) {
        m_prompts.Information(message);
        return false;
    }
    if (m_timing.ReleaseSettleMs > 0) QThread::msleep(m_timing.ReleaseSettleMs);
    pausedHere = true;
    return true;
}

void TPollThreadLender::ResumeDataPoll(bool pausedHere) {
    if (pausedHere) m_thread.RunState = rsRunning;
}

bool TPollThreadLender::PollChannelOpen() const { return m_thread.ChannelIsOpen(); }

} // namespace pollara
