#pragma once
// The worker thread bases: TGenericPollaraThread (run state, name, the two logs) and
// TPollaraCommThread (adds the channel the worker owns).
//
// RunState is the only control path from the user interface thread to a worker: 0 Running,
// 1 Paused, 2 Stopped. The worker re-reads it at every step.
#include "fieldcomm/Channel.h"
#include "fieldcomm/LinkStatistics.h"
#include "fieldcomm/LogFiles.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pollara {

enum TRunState : uint8_t { rsRunning = 0, rsPaused = 1, rsStopped = 2 };

class TGenericPollaraThread {
public:
    explicit TGenericPollaraThread(TLogFiles& logs);
    virtual ~TGenericPollaraThread();
    TGenericPollaraThread(const TGenericPollaraThread&) = delete;
    TGenericPollaraThread& operator=(const TGenericPollaraThread&) = delete;

    std::atomic<uint8_t> RunState{rsStopped};
    QString ThreadName;                  // "Data Poll", "Msg Send": prefix of log lines
    bool TransactionLogging = false;     // set by the starter before Start
    QString ErrorText;                   // text of the next error line
    QString TransactionText;             // text of the next transaction line
    int32_t ResponseTimeoutTicks = 100;  // 10 ms ticks to wait for a response

    // Cleared when the loop starts, set when it has ended normally.
    bool Finished() const { return m_finished.load(); }

    // Asks the loop to end at its next check; wakes it from its sleeps.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Blocks until the thread has ended (true) or the time-out passed; -1 waits for ever.
    bool Wait(int timeoutMs = -1);
    // Sets RunState to Stopped, asks the loop to end and waits until it has.
    void StopAndWait();
    bool IsRunning() const;

    // Writes TransactionText as a transaction line.
    void LogTransaction();
    // Writes ErrorText to the error log and, with TransactionLogging, its copy to the
    // transaction log.
    void LogError();

protected:
    // Runs body on a new thread.
    void StartThread(std::function<void()> body);
    // Terminates and waits; every class whose members the thread uses calls this in its
    // destructor, before those members go.
    void StopThread();
    // Running and not asked to terminate: the loop may take its next step.
    bool KeepRunning() const { return RunState == rsRunning && !Terminated(); }
    // Sleeps, waking early when the thread is asked to terminate.
    void Sleep(int ms);
    // Writes text as a transaction line when transaction logging is on.
    void Transaction(const QString& text);

    TLogFiles& m_logs;
    std::atomic<bool> m_finished{true};

private:
    std::thread m_thread;
    std::atomic<bool> m_terminated{false};
    mutable std::mutex m_sleepLock;  // guards m_bodyDone; wakes sleeps and waits
    std::condition_variable m_wake;
    bool m_bodyDone = true;
};

class TPollaraCommThread : public TGenericPollaraThread {
public:
    // Without a factory the channel opens the real serial port or TCP connection.
    TPollaraCommThread(TLogFiles& logs, const ChannelSettings& settings,
                       ChannelBackendFactory factory = {});
    ~TPollaraCommThread() override;

    // Starts the thread, which opens its channel first and then runs its loop. Returns once
    // the channel has opened (true) or failed to (false: the thread has ended, the error line is
    // logged and `openError` holds the channel's message).
    bool Start(QString* openError = nullptr);

    // Opens the channel if it is not open; false (logged) when that fails.
    bool OpenChannel();
    // Closes the channel if it is open.
    bool CloseChannel();
    // Closes a channel whose peer or adapter is gone, logging why, so that the next pass
    // opens it again. True when it did.
    bool CloseBrokenChannel();
    // Readable from any thread (the pause handshake of the device commands watches it).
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

protected:
    // The thread's loop, run after the channel opened.
    virtual void Execute() = 0;

    // Counts a completed pass and wakes those waiting for it.
    void FinishPass();
    // Called at the top of every turn of the loop: a turn shorter than the minimum cycle of
    // 100 ms is followed by a sleep (and a transaction line), so that an idle loop does not
    // spin. The first turn is measured from the start of Execute.
    void FillMinimumCycle();

private:
    // Wakes the waiters for passes for good: the loop has ended.
    void MarkEnded();

    QString m_lastOpenError; // the channel's own message of the last failed open
    std::chrono::steady_clock::time_point m_cycleStart; // used by the worker only

    mutable std::mutex m_passLock; // guards the pass count and the end mark
    mutable std::condition_variable m_passDone;
    uint64_t m_passCount = 0;
    bool m_ended = false;
};

} // namespace pollara
