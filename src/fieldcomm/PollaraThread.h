#pragma once
// The worker thread bases: TGenericPollaraThread (run state, name, the two logs) and
// TPollaraCommThread (adds the channel the worker owns).
//
// RunState is the only control path from the user interface thread to a worker: 0 Running,
// 1 Paused, 2 Stopped. The worker re-reads it at every step. A worker may run on a host (its
// line's owner, LineOwner.h) instead of a thread of its own: the host runs the loop on its
// thread and has jobs waiting for the line, which the loop lets run between two displays, as
// if paused, with its channel closed. Terminate also interrupts every
// wait of a comm thread's channel, so that a stopped worker ends within a few milliseconds of
// the byte it is waiting for; StopWithin gives up waiting for one that does not, and says so in
// the error log.
//
// The loop both workers share (TPollaraCommThread::Execute): fill the minimum cycle of 100 ms,
// idle while paused, open the channel again after a pause or a lost link, run one pass over the
// displays and count it. The workers add what they do in each of those steps.
#include "fieldcomm/Channel.h"
#include "linklog/LinkStatistics.h"
#include "linklog/LogFiles.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace pollara {

enum TRunState : uint8_t { rsRunning = 0, rsPaused = 1, rsStopped = 2 };

// The thread a worker's loop runs on when it is not one of its own (TLineOwner).
class TWorkerHost {
  public:
    virtual ~TWorkerHost() = default;
    // Runs `body` on the host's thread, after what the host is doing now.
    virtual void RunBody(std::function<void()> body) = 0;
    // Jobs are waiting for the line (asked from the host's thread and the worker's loop).
    virtual bool JobsWaiting() const = 0;
    // Runs the waiting jobs, one at a time, on the calling (the host's) thread. `lentByRun`:
    // the line was taken from a running worker.
    virtual void RunWaitingJobs(bool lentByRun) = 0;
};

class TGenericPollaraThread {
  public:
    explicit TGenericPollaraThread(TLogFiles& logs);
    virtual ~TGenericPollaraThread();
    TGenericPollaraThread(const TGenericPollaraThread&) = delete;
    TGenericPollaraThread& operator=(const TGenericPollaraThread&) = delete;

    std::atomic<uint8_t> RunState{rsStopped};
    QString ThreadName;              // "Data Poll", "Msg Send": prefix of log lines
    bool TransactionLogging = false; // set by the starter before Start
    // Where the loop runs; none: on a thread of its own. Set before Start.
    TWorkerHost* Host = nullptr;
    int32_t ResponseTimeoutTicks = 100; // 10 ms ticks to wait for a response

    // Cleared when the loop starts, set when it has ended normally.
    bool Finished() const { return m_finished.load(); }

    // Asks the loop to end at its next check; wakes it from its sleeps and its channel's waits.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Blocks until the thread has ended (true) or the time-out passed; -1 waits for ever.
    bool Wait(int timeoutMs = -1);
    // Sets RunState to Stopped, asks the loop to end and waits until it has.
    void StopAndWait();
    // The same, waiting at most timeoutMs. A thread that has not ended by then is reported in
    // the error log and false returned: the object must then be kept until it has ended.
    bool StopWithin(int timeoutMs);
    // The error line of a thread that has not ended within `boundMs` of being stopped (once).
    void ReportNotEnded(int boundMs);
    bool IsRunning() const;

    // Writes `text` as a transaction line.
    void LogTransaction(const QString& text);
    // Writes `text` to the error log and, with TransactionLogging, its copy to the
    // transaction log.
    void LogError(const QString& text);

  protected:
    // Runs body on a new thread.
    void StartThread(std::function<void()> body);
    // Called by Terminate, on the terminating thread, after the terminate mark is set.
    virtual void WakeFromWaits() {}
    // Terminates and waits; every class whose members the thread uses calls this in its
    // destructor, before those members go.
    void StopThread();
    // The state the loop acts on: a line wanted by a job of the host looks like a pause.
    uint8_t EffectiveState() const {
        const uint8_t state = RunState;
        return state == rsRunning && Host && Host->JobsWaiting() ? uint8_t(rsPaused) : state;
    }
    // Running, not asked to terminate and the line not wanted: the loop may take its next step.
    bool KeepRunning() const { return EffectiveState() == rsRunning && !Terminated(); }
    // Sleeps, waking early when the thread is asked to terminate.
    void Sleep(int ms);
    // Writes text as a transaction line when transaction logging is on.
    void Transaction(const QString& text);

    TLogFiles& m_logs;
    std::atomic<bool> m_finished{true};

  private:
    std::thread m_thread;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_notEndedReported{false};
    mutable std::mutex m_sleepLock; // guards m_bodyDone; wakes sleeps and waits
    std::condition_variable m_wake;
    bool m_bodyDone = true;
};

class TPollaraCommThread : public TGenericPollaraThread {
  public:
    // Without a factory the channel opens the real serial port or TCP connection.
    TPollaraCommThread(TLogFiles& logs, const ChannelSettings& settings,
                       ChannelBackendFactory factory = {});
    ~TPollaraCommThread() override;

    // Starts the thread, which opens its channel first and then runs its loop. Returns at once;
    // the open's result is handed to ChannelOpened on the worker's thread (a failed open has
    // been logged, and the thread ends by itself).
    void Launch();
    // Launch, then wait for the open's result: true when the channel opened; false when it did
    // not (the thread has ended, the error line is logged and `openError` holds the channel's
    // message). For callers that may block on the wire (pollara-cli, tests, benchmarks).
    bool Start(QString* openError = nullptr);

    // The wait between the first open of the channel and the first turn of the loop.
    int FirstOpenSettleMs = 0;
    // Called on the worker's thread once the first open succeeded or failed (with the
    // channel's message). Set before Launch.
    std::function<void(bool opened, const QString& error)> ChannelOpened;
    // Called on the worker's thread whenever it has closed its channel (a pause, a lost link,
    // the end of the loop). Set before Launch.
    std::function<void()> ChannelClosed;

    // Opens the channel if it is not open; false (logged) when that fails.
    bool OpenChannel();
    // Closes the channel if it is open.
    bool CloseChannel();
    // Closes a channel whose peer or adapter is gone, logging why, so that the next pass
    // opens it again. True when it did.
    bool CloseBrokenChannel();
    // Readable from any thread.
    bool ChannelIsOpen() const { return Port.IsOpen(); }

    // Passes of the loop completed so far (a pass is one walk over all its displays).
    uint64_t PassCount() const;
    // Blocks until PassCount exceeds `after` (true), or the time-out passes or the thread
    // ends (false).
    bool WaitForPass(uint64_t after, int timeoutMs) const;
    // Called on the worker's thread as each pass ends (given its number), before the next pass
    // can touch a display: what it reads belongs to that pass alone. Set it before Start.
    std::function<void(uint64_t pass)> PassFinished;

    Channel Port;

    // Where the worker counts its exchanges and publishes its frames; none: nowhere. Set it
    // before Start.
    TLinkInsight* Insight = nullptr;
    // The line this worker's counts go to.
    TrafficLine InsightLine = TrafficLine::Poll;

  protected:
    // The steps of the shared loop.
    // Before the first turn (the thread's "about to enter" line).
    virtual void LoopStarting() = 0;
    // One turn while paused (state 1) or stopped (state 2).
    virtual void Idle(uint8_t state) = 0;
    // A running turn begins (before the channel is opened again).
    virtual void Resuming() {}
    // One pass over all displays; false when it was left early (paused, stopped).
    virtual bool RunPass() = 0;
    // The channel could not be opened again after its link was lost (called once per loss).
    virtual void LinkDown() {}
    // Lets go of the line for the host's jobs (the channel closed, the records as a pause
    // leaves them).
    virtual void ReleaseLine();
    // The transaction line after the channel was opened again after a pause; none if empty.
    virtual QString ReopenedAfterPauseText() const { return {}; }
    // After the last turn: close the channel and leave the records as a stopped thread does.
    virtual void LoopEnded() = 0;
    // The error line's text before the message of a failure that ended the loop.
    virtual QString LoopFailureText() const = 0;

    // Called at the top of every turn of the loop: a turn shorter than the minimum cycle of
    // 100 ms is followed by a sleep (and a transaction line), so that an idle loop does not
    // spin. The first turn is measured from the start of Execute.
    void FillMinimumCycle();
    // A channel closed by a pause, or closed because its peer or adapter went away, is opened
    // again here, so that the thread recovers by itself when the device comes back. True when
    // the channel is open and the thread still running.
    bool ReopenChannelIfNeeded();

    void WakeFromWaits() override { Port.Interrupt(); }
    // Counts a completed pass and wakes those waiting for it.
    void FinishPass();

  private:
    // The shared loop, run after the channel opened.
    void Execute();
    // Wakes the waiters for passes for good: the loop has ended.
    void MarkEnded();
    void NotifyChannelClosed();

    QString m_lastOpenError; // the channel's own message of the last failed open
    std::shared_ptr<std::promise<bool>> m_openReport;   // Start's wait for the open's result
    std::chrono::steady_clock::time_point m_cycleStart; // used by the worker only
    bool m_channelLost = false; // closed because its peer or adapter went away
    bool m_lossShown = false;   // LinkDown was called for this loss

    mutable std::mutex m_passLock; // guards the pass count and the end mark
    mutable std::condition_variable m_passDone;
    uint64_t m_passCount = 0;
    bool m_ended = false;
};

} // namespace pollara
