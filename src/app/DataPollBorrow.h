#pragma once
// Borrowing the acquisition channel from the data poll thread, for the device commands and
// the parameter operations: the thread is paused (RunState 1) and closes its channel; the
// borrower opens its own channel on the same settings, works, closes it, and gives the
// channel back (RunState 0), after which the thread reopens its channel on its next pass.
//
// A run that is stopped, or paused by the user, is left exactly as it is: nothing is paused
// and nothing resumed. The waits run on the borrower's thread (a worker, never the GUI thread).
//
//     const std::unique_ptr<TAcqRun> run = AcqRunOf(workspace);
//     TDataPollBorrow borrow(run.get(), prompts);
//     if (!borrow.PauseDataPoll(message)) return;   // the information box has been shown
//     ... work on the channel ...
//     borrow.ResumeDataPoll();                      // also done by the destructor
#include "app/Prompts.h"
#include "fieldcomm/PollaraThread.h"

#include <memory>

namespace pollara {

class TWorkspace;

// How long the pause handshake waits.
struct TPauseTimings {
    int PauseWaitMs = 500;      // after RunState 1, before the first check
    int CheckIntervalMs = 100;  // between two checks of the thread's channel
    int Checks = 101;           // checks before giving up (about 10 s in all)
    int SettleMs = 100;         // after the channel was released (device commands only)
};

// What the borrow needs of the acquisition run.
class TAcqRun {
public:
    virtual ~TAcqRun() = default;
    // The poll thread while a run exists, else null.
    virtual TPollaraCommThread* DataPollThread() = 0;
    // The channel is lent (status "DA: Paused", no grid refresh) or given back ("DA: Running").
    virtual void ShowChannelLent(bool lent) = 0;
};

// The run of a workspace; the status changes are made on the workspace's thread.
std::unique_ptr<TAcqRun> AcqRunOf(TWorkspace& workspace);

class TDataPollBorrow {
public:
    // `run` may be null (no poll thread can exist, as in pollara-cli); it must outlive the borrow.
    TDataPollBorrow(TAcqRun* run, TPrompts& prompts, TPauseTimings timings = {});
    ~TDataPollBorrow();
    TDataPollBorrow(const TDataPollBorrow&) = delete;
    TDataPollBorrow& operator=(const TDataPollBorrow&) = delete;

    // Pauses a running poll thread and waits until it has closed its channel. When it has not
    // within the time-outs, the thread runs on, `message` is shown as information and the
    // result is false. `settle` adds the short wait the device commands take after the release.
    bool PauseDataPoll(const QString& message, bool settle = false);
    // Lets the poll thread run again, when PauseDataPoll paused it.
    void ResumeDataPoll();
    bool PausedHere() const { return m_pausedHere; }

private:
    TAcqRun* m_run;
    TPrompts& m_prompts;
    TPauseTimings m_timings;
    bool m_pausedHere = false;
};

} // namespace pollara
