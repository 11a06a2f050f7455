#include "lines/LineRun.h"

#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MsgSendThread.h"
#include "fieldcomm/ThreadHandOff.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pollara {

// Hands the worker's reports to the run control's thread for as long as the run control
// lives; a worker that outlives it (one that did not end in time) posts into nothing.
class TRunReports {
  public:
    explicit TRunReports(TLineRun* target) : m_target(target) {}

    void Post(std::function<void(TLineRun&)> call) {
        std::lock_guard lock(m_lock);
        if (!m_target) return;
        TLineRun* target = m_target;
        PostToThreadOf(target, [target, call = std::move(call)] { call(*target); });
    }

    void Close() {
        std::lock_guard lock(m_lock);
        m_target = nullptr;
    }

  private:
    std::mutex m_lock;
    TLineRun* m_target;
};

TLineRun::TLineRun(TRunLine line, TEnvironmentData& environment, std::mutex& displayLock,
                   TLogFiles& logs, QObject* parent)
    : QObject(parent), m_lineKind(line), m_environment(environment), m_displayLock(displayLock),
      m_logs(logs), m_reports(std::make_shared<TRunReports>(this)),
      m_line(std::make_unique<TLineOwner>(line == TRunLine::Acquisition
                                              ? QStringLiteral("Data Poll")
                                              : QStringLiteral("Msg Send"))) {
    // The owner's reports come from its thread: queued to this one.
    connect(m_line.get(), &TLineOwner::LineLent, this, &TLineRun::SetLent, Qt::QueuedConnection);
    connect(m_line.get(), &TLineOwner::BodyEnded, this, &TLineRun::OnBodyEnded,
            Qt::QueuedConnection);
    connect(&m_refresh, &QTimer::timeout, this, &TLineRun::RefreshDue);
    m_pauseFallback.setSingleShot(true);
    connect(&m_pauseFallback, &QTimer::timeout, this, &TLineRun::FinishPause);
}

TLineRun::~TLineRun() {
    m_reports->Close();
    Close();
    if (WaitIdle(StopBoundMs)) return;
    // Still in a call of its device after being told to stop: the program is ending. When
    // the call returns, the worker goes on to its end on the line's thread: it asks the owner
    // for jobs, takes the lock, logs and reports its end. So neither the worker nor the owner
    // is destroyed, and what they use is held by KeepAlive (the workers' copies of it).
    ReportNotEnded(StopBoundMs);
    for (std::unique_ptr<TPollaraCommThread>& worker : m_ending)
        (void)worker.release();
    m_line.release()->Abandon();
    if (KeepAlive) return;
    // Nobody keeps the lists, the lock and the logs: the program ends before they are freed.
    m_logs.WriteError(QStringLiteral("The program ends without freeing what the ") +
                          (m_lineKind == TRunLine::Acquisition ? QStringLiteral("Data Poll")
                                                               : QStringLiteral("Msg Send")) +
                          QStringLiteral(" Thread still uses."),
                      false);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(StuckExitCode);
}

QString TLineRun::ChannelDescription() const {
    const ChannelSettings& settings = m_lineKind == TRunLine::Acquisition
                                          ? m_environment.Acquisition
                                          : m_environment.Distribution;
    return Channel(settings).Description();
}

std::unique_ptr<TPollaraCommThread> TLineRun::MakeWorker() {
    std::unique_ptr<TPollaraCommThread> worker;
    if (m_lineKind == TRunLine::Acquisition) {
        worker = std::make_unique<TDataPollThread>(m_environment.AcqDisplays, m_displayLock, m_logs,
                                                   m_environment.Acquisition, ChannelFactory);
        worker->FirstOpenSettleMs = PlaySettleMs;
    } else {
        auto sender = std::make_unique<TMsgSendThread>(
            m_environment.AcqDisplays, m_environment.DistDisplays, m_displayLock, m_logs,
            m_environment.Distribution, ChannelFactory);
        sender->FrameSent = FrameSent;
        worker = std::move(sender);
    }
    worker->Insight = Insight;
    worker->Host = m_line.get();
    // The worker may outlive this object (one that would not end): it holds copies only.
    worker->PassFinished = [listeners = PassListeners, lists = &m_environment.AcqDisplays,
                            lock = &m_displayLock, ended = PassEnded,
                            kept = KeepAlive](uint64_t pass) {
        if (listeners) listeners->Publish(pass, *lists, *lock);
        if (ended) ended(pass);
    };
    const uint64_t run = m_run;
    std::shared_ptr<TRunReports> reports = m_reports;
    worker->ChannelOpened = [reports, run](bool opened, const QString& error) {
        reports->Post(
            [run, opened, error](TLineRun& target) { target.OnChannelOpened(run, opened, error); });
    };
    worker->ChannelClosed = [reports, run] {
        reports->Post([run](TLineRun& target) { target.OnChannelClosed(run); });
    };
    return worker;
}

void TLineRun::Play() {
    if (m_worker && m_status == Status::Paused) {
        // The worker opens its channel again itself on its next pass.
        m_worker->RunState = rsRunning;
        SetStatus(Status::Running);
        return;
    }
    if (m_worker) return; // running, or still opening its channel
    m_run = ++m_lastRun;
    m_worker = MakeWorker();
    m_worker->Launch();
    emit StatusChanged(); // the run exists from Play on, while the channel opens
}

void TLineRun::OnChannelOpened(uint64_t run, bool opened, const QString& error) {
    if (run != m_run || !m_worker) return; // stopped or closed meanwhile
    if (opened) {
        SetStatus(Status::Running);
    } else {
        // The worker has logged why and is ending by itself.
        EndRun();
        SetStatus(Status::Stopped);
    }
    emit ChannelOpened(opened, error);
}

void TLineRun::Pause() {
    if (!m_worker || m_status != Status::Running || m_pausePending) return;
    m_worker->RunState = rsPaused;
    m_pausePending = true;
    // The message send thread keeps its channel open while paused. The data poll thread
    // finishes the display in hand and closes its channel, and says so; one stuck in a query
    // is not waited for longer than the bound.
    if (m_lineKind == TRunLine::Distribution || !m_worker->ChannelIsOpen() ||
        !m_worker->IsRunning() || m_lent)
        FinishPause();
    else
        m_pauseFallback.start(PauseAcknowledgeTimeoutMs);
}

void TLineRun::OnChannelClosed(uint64_t run) {
    if (run != m_run || !m_worker || m_worker->RunState != rsPaused) return;
    FinishPause();
    emit ChannelReleased();
}

void TLineRun::FinishPause() {
    if (!m_pausePending) return;
    m_pausePending = false;
    m_pauseFallback.stop();
    if (!m_worker || m_worker->RunState != rsPaused) return;
    SetStatus(Status::Paused);
    emit PauseTaken();
}

void TLineRun::Stop() {
    if (!m_worker) return;
    // The worker ends on the line's thread; WorkerEnded follows when it has.
    EndRun();
    m_stopping = true;
    SetStatus(Status::Stopped);
}

void TLineRun::Close() {
    EndRun();
    m_status = Status::Stopped;
    m_refresh.stop();
    m_line->Close();
}

void TLineRun::EndRun() {
    m_run = 0; // reports still on their way belong to no run now
    m_pausePending = false;
    m_pauseFallback.stop();
    if (m_worker) {
        m_worker->RunState = rsStopped;
        m_worker->Terminate();
        m_ending.push_back(std::move(m_worker));
    }
    std::erase_if(m_ending, [](const auto& worker) { return !worker->IsRunning(); });
}

void TLineRun::OnBodyEnded() {
    std::erase_if(m_ending, [](const auto& worker) { return !worker->IsRunning(); });
    if (m_stopping && m_ending.empty()) {
        m_stopping = false;
        emit StatusChanged();
    }
    emit WorkerEnded();
}

void TLineRun::ReportNotEnded(int boundMs) {
    std::erase_if(m_ending, [](const auto& worker) { return !worker->IsRunning(); });
    for (const std::unique_ptr<TPollaraCommThread>& worker : m_ending)
        worker->ReportNotEnded(boundMs);
}

void TLineRun::SetStatus(Status status) {
    m_status = status;
    if (status == Status::Running && !m_lent)
        m_refresh.start(RefreshIntervalMs);
    else
        m_refresh.stop();
    emit StatusChanged();
}

void TLineRun::SetLent(bool lent) {
    m_lent = lent;
    if (lent)
        m_refresh.stop();
    else if (m_status == Status::Running)
        m_refresh.start(RefreshIntervalMs);
    emit LentChanged(lent);
}

bool TLineRun::WorkerRunning() const {
    return m_worker && m_worker->RunState == rsRunning;
}

bool TLineRun::Alive() const {
    return m_worker && m_worker->IsRunning();
}

bool TLineRun::ChannelOpen() const {
    return m_worker && m_worker->ChannelIsOpen();
}

uint64_t TLineRun::PassCount() const {
    return m_worker ? m_worker->PassCount() : 0;
}

bool TLineRun::WaitForPass(uint64_t after, int timeoutMs) const {
    return m_worker && m_worker->WaitForPass(after, timeoutMs);
}

TDateTime TLineRun::LastPollTime() const {
    const auto* poller = dynamic_cast<const TDataPollThread*>(m_worker.get());
    return poller ? poller->LastThreadPollTime() : 0;
}

bool CloseRuns(std::initializer_list<TLineRun*> runs, int boundMs) {
    for (TLineRun* run : runs)
        run->Close();
    if (boundMs < 0) return false;
    // The runs are asked at once: the bound is shared, not added up.
    QElapsedTimer waited;
    waited.start();
    bool idle = true;
    for (TLineRun* run : runs)
        idle = run->WaitIdle(int(std::max<qint64>(0, boundMs - waited.elapsed()))) && idle;
    return idle;
}

} // namespace pollara
