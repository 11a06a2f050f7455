/*
 * Runs a worker's loop on a thread of its own or on a host's, and looks after the channel that
 * loop talks through. Launch stops an earlier run and starts a body that opens the channel, runs
 * Execute and closes the channel again; Start does the same but waits for the result of the open.
 * Each turn of Execute either idles, lends the line to the host's jobs or makes a pass over the
 * displays. m_sleepLock covers the end of the body and wakes sleepers, while m_passLock covers the
 * pass count and the mark that no more passes will come.
 */
#include "fieldcomm/PollaraThread.h"

#include "model/DateTime.h"
#include "model/NumberText.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <future>

namespace pollara {

namespace {

constexpr auto kMinimumCycle = std::chrono::milliseconds(100);
constexpr int kCycleFillSleepMs = 100;
constexpr int kReopenSettleMs = 500;

} // namespace

TGenericPollaraThread::TGenericPollaraThread(TLogFiles& logs) : m_logs(logs) {}

TGenericPollaraThread::~TGenericPollaraThread() {
    StopThread();
}

void TGenericPollaraThread::StartThread(std::function<void()> body) {
    StopThread();
    // Both marks are reset before the body is handed over, so that a Wait called right after
    // StartThread blocks for the new run instead of returning on the old one's mark.
    m_terminated = false;
    m_bodyDone = false;
    if (Host) {
        Host->RunBody([this, body = std::move(body)] {
            body();
            // The owner of this object may destroy it as soon as it sees the mark: nothing
            // of it is touched once the lock is let go.
            std::lock_guard lock(m_sleepLock);
            m_bodyDone = true;
            m_wake.notify_all();
        });
        return;
    }
    m_thread = std::thread([this, body = std::move(body)] {
        // Serial ports and sockets want an event dispatcher in their thread for their
        // notifiers, even when only their blocking waits are used; an event loop object
        // makes Qt create one for this thread (it needs the application object).
        if (QCoreApplication::instance()) QEventLoop dispatcherMaker;
        body();
        {
            std::lock_guard lock(m_sleepLock);
            m_bodyDone = true;
        }
        // Notifying after the unlock is fine here, unlike on a host: m_thread is joined before
        // this object goes.
        m_wake.notify_all();
    });
}

void TGenericPollaraThread::StopThread() {
    // A body that has ended still leaves a joinable thread, and destroying or reassigning such a
    // std::thread ends the program. Hence the return only when nothing runs and nothing is left to
    // join.
    if (!IsRunning() && !m_thread.joinable()) return;
    Terminate();
    Wait();
}

void TGenericPollaraThread::Terminate() {
    {
        // Set under the lock so that a Sleep that has just tested the mark, but does not block
        // yet, cannot miss the notification.
        std::lock_guard lock(m_sleepLock);
        m_terminated = true;
    }
    m_wake.notify_all();
    WakeFromWaits();
}

void TGenericPollaraThread::StopAndWait() {
    RunState = rsStopped;
    Terminate();
    Wait();
}

bool TGenericPollaraThread::StopWithin(int timeoutMs) {
    RunState = rsStopped;
    Terminate();
    if (Wait(timeoutMs)) return true;
    ReportNotEnded(timeoutMs);
    return false;
}

void TGenericPollaraThread::ReportNotEnded(int boundMs) {
    if (m_notEndedReported.exchange(true)) return; // once, with the first bound that passed
    LogError(ThreadName + QStringLiteral(" Thread did not end within ") + QString::number(boundMs) +
             QStringLiteral(" ms of being stopped; it is left to end by itself."));
}

// Waits for the body's mark first, because join has no time-out and a host's body has no m_thread
// to join. After a time-out nothing has been joined, and Wait may be called again.
bool TGenericPollaraThread::Wait(int timeoutMs) {
    {
        std::unique_lock lock(m_sleepLock);
        if (timeoutMs < 0)
            m_wake.wait(lock, [this] { return m_bodyDone; });
        else if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_bodyDone; }))
            return false;
    }
    if (m_thread.joinable()) m_thread.join();
    return true;
}

bool TGenericPollaraThread::IsRunning() const {
    std::lock_guard lock(m_sleepLock);
    return !m_bodyDone;
}

void TGenericPollaraThread::Sleep(int ms) {
    std::unique_lock lock(m_sleepLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminated.load(); });
}

void TGenericPollaraThread::LogTransaction(const QString& text) {
    m_logs.WriteTransaction(text);
}

void TGenericPollaraThread::LogError(const QString& text) {
    m_logs.WriteError(text, TransactionLogging);
}

void TGenericPollaraThread::Transaction(const QString& text) {
    if (TransactionLogging) LogTransaction(text);
}

TPollaraCommThread::TPollaraCommThread(TLogFiles& logs, const ChannelSettings& settings,
                                       ChannelBackendFactory factory)
    : TGenericPollaraThread(logs), Port(settings, std::move(factory)) {}

// Has to stop the thread here: in the base destructor Port would be gone and WakeFromWaits would
// be the empty base version, so nothing would interrupt a channel wait.
TPollaraCommThread::~TPollaraCommThread() {
    StopThread();
}

void TPollaraCommThread::Launch() {
    StopThread(); // a thread of an earlier start has ended; its report has been taken
    RunState = rsRunning;
    // Follows StopThread, whose Terminate may have interrupted the port. The pass count is not
    // reset, so it goes on across starts.
    Port.ClearInterrupt();
    {
        std::lock_guard lock(m_passLock);
        m_ended = false;
    }
    StartThread([this] {
        const bool ok = OpenChannel();
        // Called before the promise is set, so the callback has finished by the time Start
        // returns.
        if (ChannelOpened) ChannelOpened(ok, ok ? QString() : m_lastOpenError);
        if (const auto report = m_openReport)
            report->set_value(ok); // a copy: Start may drop its own
        if (ok) {
            // Slow serial converters want a moment between the open and the first query.
            if (FirstOpenSettleMs > 0) Sleep(FirstOpenSettleMs);
            // Stamped after the settling time, which therefore does not count towards the first
            // turn's minimum cycle.
            m_cycleStart = std::chrono::steady_clock::now();
            Execute();
        }
        // Reached after a failed open too, so that WaitForPass does not sit out its time-out for a
        // loop that never ran.
        MarkEnded();
        Port.Close(); // the channel's device belongs to this thread: it goes with it
        NotifyChannelClosed();
    });
}

bool TPollaraCommThread::Start(QString* openError) {
    m_openReport = std::make_shared<std::promise<bool>>();
    std::future<bool> openResult = m_openReport->get_future();
    Launch();
    const bool ok = openResult.get();
    if (!ok) {
        // Launch has set RunState to running; it goes back to stopped only after the body is done.
        Wait();
        RunState = rsStopped;
        if (openError) *openError = m_lastOpenError;
    }
    m_openReport.reset(); // the next Launch reports only through ChannelOpened
    return ok;
}

// An exception from any step ends the loop: it is logged, LoopEnded is skipped and m_finished
// stays false. The body started by Launch still closes the port.
void TPollaraCommThread::Execute() {
    try {
        m_finished = false;
        LoopStarting();
        do {
            FillMinimumCycle();
            const uint8_t state = EffectiveState();
            if (state != rsRunning) {
                if (Host && Host->JobsWaiting()) {
                    // The line goes to the jobs as it would to a pause; the loop then goes
                    // on as it was (a running loop opens its channel again).
                    const bool lentByRun = RunState == rsRunning;
                    ReleaseLine();
                    Host->RunWaitingJobs(lentByRun);
                } else {
                    Idle(state);
                }
                // In a do-while loop this jumps to the condition below, so a stop or a terminate
                // seen while idle ends the loop without another turn.
                continue;
            }
            Resuming();
            // A failed reopen or a pass left early is not counted and wakes no waiter.
            if (ReopenChannelIfNeeded() && RunPass()) FinishPass();
        } while (!Terminated() && RunState != rsStopped);
        LoopEnded();
        m_finished = true;
    } catch (const std::exception& failure) {
        LogError(LoopFailureText() + QString::fromLocal8Bit(failure.what()));
    }
}

bool TPollaraCommThread::ReopenChannelIfNeeded() {
    if (CloseBrokenChannel()) {
        m_channelLost = true;
        m_lossShown = false;
    }
    if (Port.IsOpen()) return true;
    if (!OpenChannel()) {
        // While the link is down no display can be reached.
        if (m_channelLost && !m_lossShown) {
            m_lossShown = true;
            LinkDown();
        }
        return false;
    }
    // The settling time can be cut short by Terminate, or a pause may arrive during it, which is
    // why the state is checked again before returning.
    Sleep(kReopenSettleMs);
    const QString reopened =
        m_channelLost
            ? ThreadName +
                  QStringLiteral(" Thread com port re-opened after the connection was lost.")
            : ReopenedAfterPauseText();
    if (!reopened.isEmpty()) Transaction(reopened);
    if (m_channelLost && Insight) Insight->Statistics.CountReconnect(InsightLine);
    m_channelLost = false;
    return KeepRunning();
}

bool TPollaraCommThread::OpenChannel() {
    QString error;
    if (!Port.Open(error)) {
        m_lastOpenError = error;
        LogError(ThreadName + QStringLiteral(" Thread Error opening com port: ") + error);
        return false;
    }
    Transaction(ThreadName + QStringLiteral(" Thread successfully opened communication port."));
    return true;
}

bool TPollaraCommThread::CloseChannel() {
    Port.Close();
    Transaction(ThreadName + QStringLiteral(" Thread successfully closed communication port."));
    NotifyChannelClosed();
    return true;
}

void TPollaraCommThread::NotifyChannelClosed() {
    if (ChannelClosed) ChannelClosed();
}

void TPollaraCommThread::ReleaseLine() {
    if (Port.IsOpen()) CloseChannel();
}

bool TPollaraCommThread::CloseBrokenChannel() {
    if (!Port.IsOpen() || !Port.IsBroken()) return false;
    // The port's message is taken before the close.
    LogError(ThreadName + QStringLiteral(" Thread lost the communication port: ") +
             Port.ErrorString());
    CloseChannel();
    return true;
}

uint64_t TPollaraCommThread::PassCount() const {
    std::lock_guard lock(m_passLock);
    return m_passCount;
}

bool TPollaraCommThread::WaitForPass(uint64_t after, int timeoutMs) const {
    std::unique_lock lock(m_passLock);
    m_passDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return m_passCount > after || m_ended; });
    // A count that was reached wins over the end mark: with `after` 7, pass 8 gives true even if
    // the loop has ended since.
    return m_passCount > after;
}

void TPollaraCommThread::FinishPass() {
    // Only the worker changes the count, so it cannot move between this read and the store below.
    // PassFinished runs before the new count is visible, so whoever WaitForPass wakes finds its
    // work done.
    const uint64_t pass = PassCount() + 1;
    if (PassFinished) PassFinished(pass);
    {
        std::lock_guard lock(m_passLock);
        m_passCount = pass;
    }
    m_passDone.notify_all();
}

void TPollaraCommThread::MarkEnded() {
    {
        std::lock_guard lock(m_passLock);
        m_ended = true;
    }
    m_passDone.notify_all();
}

void TPollaraCommThread::FillMinimumCycle() {
    const std::chrono::duration<double, std::milli> cycle =
        std::chrono::steady_clock::now() - m_cycleStart;
    // A short turn gets the full 100 ms on top, not just the remainder: after 30 ms the next turn
    // starts at about 130 ms. The logged cycle time is a fraction of a day, so 50 ms appears as
    // roughly 5.8e-7.
    if (cycle < kMinimumCycle) {
        Transaction(
            ThreadName +
            QStringLiteral(" Thread pausing to fill minimum cycle time of 100 milliseconds. "
                           "CycleTime = ") +
            FormatGeneralNumber(cycle.count() / kMillisecondsPerDay));
        Sleep(kCycleFillSleepMs);
    }
    m_cycleStart = std::chrono::steady_clock::now();
}

} // namespace pollara
