#include "app/Workspace.h"

#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MsgSendThread.h"
#include "model/DateTime.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pollara {

// Hands the workers' reports to the workspace's thread for as long as the workspace lives;
// a worker that outlives it (one that did not end in time) posts into nothing.
class TWorkerMailbox {
  public:
    explicit TWorkerMailbox(TWorkspace* target) : m_target(target) {}

    void Post(std::function<void(TWorkspace&)> call) {
        std::lock_guard lock(m_lock);
        if (!m_target) return;
        TWorkspace* target = m_target;
        QMetaObject::invokeMethod(
            target, [target, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
    }

    void Close() {
        std::lock_guard lock(m_lock);
        m_target = nullptr;
    }

  private:
    std::mutex m_lock;
    TWorkspace* m_target;
};

TWorkspace::TWorkspace(const QString& home, TPrompts& prompts, QObject* parent)
    : QObject(parent), m_home(home), m_prompts(prompts),
      m_mailbox(std::make_shared<TWorkerMailbox>(this)),
      m_acqLine(std::make_unique<TLineOwner>(QStringLiteral("Data Poll"))),
      m_distLine(std::make_unique<TLineOwner>(QStringLiteral("Msg Send"))) {
    // The owners' reports come from their threads: queued to this one.
    connect(m_acqLine.get(), &TLineOwner::LineLent, this, &TWorkspace::SetAcqLineBorrowed,
            Qt::QueuedConnection);
    connect(m_acqLine.get(), &TLineOwner::BodyEnded, this, &TWorkspace::OnAcqBodyEnded,
            Qt::QueuedConnection);
    connect(m_distLine.get(), &TLineOwner::BodyEnded, this, &TWorkspace::CheckMsgSendThreadEnded,
            Qt::QueuedConnection);
    m_shutdownBound.setSingleShot(true);
    connect(&m_shutdownBound, &QTimer::timeout, this, &TWorkspace::FinishShutdown);
    m_acqRefreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_acqRefreshTimer, &QTimer::timeout, this, &TWorkspace::AcqRefreshDue);
    m_pauseFallback.setSingleShot(true);
    connect(&m_pauseFallback, &QTimer::timeout, this, &TWorkspace::FinishAcqPause);
    m_distRefreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_distRefreshTimer, &QTimer::timeout, this, &TWorkspace::DistRefreshDue);
}

TWorkspace::~TWorkspace() {
    m_mailbox->Close();
    // The workers hold references into the lists and the logs: they end first.
    if (!StopWorkers(WorkerStopTimeoutMs)) {
        // Still stuck in a call of its device after being told to stop: the program is
        // ending, so the line's thread is let go and its worker never destroyed.
        for (std::unique_ptr<TPollaraCommThread>& worker : m_endingWorkers)
            if (worker->IsRunning()) (void)worker.release();
    }
    m_history.reset();
    m_acqLine.reset();
    m_distLine.reset();
    if (m_saver.joinable()) m_saver.join();
}

QString TWorkspace::EnvironmentPath() const {
    return QDir(m_home).filePath(QStringLiteral("Pollara.ini"));
}

void TWorkspace::ShowBackupNotice() {
    if (Environment.BackupNotice.isEmpty()) return;
    const QString notice = Environment.BackupNotice;
    Environment.BackupNotice.clear();
    m_prompts.Information(notice);
}

bool TWorkspace::LoadEnvironment() {
    QString error;
    const bool loaded = pollara::LoadEnvironment(EnvironmentPath(), Environment, error);
    if (!loaded) m_prompts.Warning(error);
    ShowBackupNotice();
    m_history = std::make_unique<THistoryRecorder>(
        m_home, Environment.History.RetentionDays,
        [this](const QString& failure) { Logs.WriteError(failure, false); });
    m_history->Attach(PassListeners);
    ApplyPublishing();
    return loaded;
}

bool TWorkspace::ApplyPublishing() {
    QString error;
    if (Publisher.Apply(Environment.Publishing, error)) return true;
    m_prompts.Warning(error);
    return false;
}

bool TWorkspace::OpenLogs(QString* error) {
    return Logs.Open(m_home, error);
}

bool TWorkspace::SaveEnvironment() {
    if (BeforeSave) BeforeSave(Environment);
    QString error;
    const bool saved = pollara::SaveEnvironment(EnvironmentPath(), Environment, error);
    return AfterSave(saved, error);
}

bool TWorkspace::AfterSave(bool saved, const QString& error) {
    ShowBackupNotice();
    if (!saved) {
        m_prompts.Warning(error);
        return false;
    }
    if (m_environmentChanged) {
        m_environmentChanged = false;
        emit EnvironmentChangedChanged(false);
    }
    return true;
}

void TWorkspace::MarkEnvironmentChanged() {
    if (m_environmentChanged) return;
    m_environmentChanged = true;
    emit EnvironmentChangedChanged(true);
}

bool TWorkspace::StopWorkers(int timeoutMs) {
    EndDataPollRun();
    EndMsgSendRun();
    m_acqLine->Close();
    m_distLine->Close();
    if (timeoutMs < 0) return false;
    // Both threads are asked at once: the bound is shared, not added up.
    QElapsedTimer waited;
    waited.start();
    bool ended = true;
    for (TLineOwner* line : {m_acqLine.get(), m_distLine.get()})
        ended = line->WaitIdle(int(std::max<qint64>(0, timeoutMs - waited.elapsed()))) && ended;
    ReapEndedWorkers();
    return ended;
}

void TWorkspace::Shutdown() {
    StopWorkers(WorkerStopTimeoutMs);
    FinishShutdown();
}

void TWorkspace::BeginShutdown(std::function<void()> done) {
    if (m_shutdownDone) return;
    m_shutdownDone = done ? std::move(done) : [] {};
    StopWorkers(-1);
    m_shutdownBound.start(WorkerStopTimeoutMs);
    CheckShutdownReady();
}

void TWorkspace::CheckShutdownReady() {
    if (!m_shutdownDone || m_acqLine->Busy() || m_distLine->Busy()) return;
    FinishShutdown();
}

void TWorkspace::FinishShutdown() {
    if (m_shutdownFinishing) return; // a late report of a worker while the file is being written
    m_shutdownFinishing = true;
    m_shutdownBound.stop();
    ReapEndedWorkers();
    for (const std::unique_ptr<TPollaraCommThread>& worker : m_endingWorkers)
        worker->ReportNotEnded(WorkerStopTimeoutMs);
    try {
        m_acqRefreshTimer.stop();
        m_acqStatus = RunStatus::Stopped;
        m_distRefreshTimer.stop();
        m_distStatus = RunStatus::Stopped;
        m_history.reset(); // commits what the last passes left
        Publisher.Stop();
        if (CloseExportFile) {
            // The workbook is written off this thread; the environment follows once it has been.
            CloseExportFile([this] { SaveAtShutdown(); });
            return;
        }
    } catch (const std::exception& failure) {
        ReportShutdownFailure(failure);
        EndShutdown();
        return;
    }
    SaveAtShutdown();
}

void TWorkspace::SaveAtShutdown() {
    try {
        if (m_shutdownDone) {
            // The window's close: the file is written off this thread, and the rest follows
            // here once it has been. Nothing changes the records meanwhile (the workers have
            // ended, the window is disabled).
            if (BeforeSave) BeforeSave(Environment);
            m_saver = std::thread([this] {
                QString error;
                const bool saved = pollara::SaveEnvironment(EnvironmentPath(), Environment, error);
                QMetaObject::invokeMethod(this, [this, saved, error] {
                    m_saver.join();
                    AfterSave(saved, error);
                    EndShutdown();
                });
            });
            return;
        }
        SaveEnvironment();
    } catch (const std::exception& failure) {
        ReportShutdownFailure(failure);
    }
    EndShutdown();
}

void TWorkspace::ReportShutdownFailure(const std::exception& failure) {
    ReportFailure(m_prompts,
                  QStringLiteral("An error occurred while trying to close this application: "),
                  failure, false);
}

void TWorkspace::EndShutdown() {
    m_shutdownFinishing = false;
    try {
        Logs.Close();
    } catch (const std::exception& failure) {
        ReportShutdownFailure(failure);
    }
    if (std::function<void()> done = std::exchange(m_shutdownDone, {})) done();
}

QString TWorkspace::AcqPanelText() const {
    if (m_acqLineBorrowed && m_acqStatus == RunStatus::Running) return runtext::DAPaused;
    switch (m_acqStatus) {
    case RunStatus::Running:
        return runtext::DARunning;
    case RunStatus::Paused:
        return runtext::DAPaused;
    case RunStatus::Stopped:
        break;
    }
    return runtext::DAStopped;
}

bool TWorkspace::DataPollRunning() const {
    return m_dataPollThread && m_dataPollThread->RunState == rsRunning;
}

bool TWorkspace::AcqChannelOpen() const {
    return m_dataPollThread && m_dataPollThread->ChannelIsOpen();
}

uint64_t TWorkspace::AcqPassCount() const {
    return m_dataPollThread ? m_dataPollThread->PassCount() : 0;
}

bool TWorkspace::WaitForAcqPass(uint64_t after, int timeoutMs) const {
    return m_dataPollThread && m_dataPollThread->WaitForPass(after, timeoutMs);
}

std::shared_ptr<TLineReply> TWorkspace::SubmitAcqJob(TLineJob job) {
    return m_acqLine->Submit(std::move(job));
}

QString TWorkspace::LastDataPollText() const {
    if (!m_dataPollThread) return runtext::LastDataPoll;
    const TDateTime last = m_dataPollThread->LastThreadPollTime();
    if (last == 0) return runtext::LastDataPoll;
    return runtext::LastDataPoll + SystemLongTimeText(FromDateTime(last).time());
}

bool TWorkspace::AnyDisplayUnscanned() const {
    for (const TAcqDisplayList& list : Environment.AcqDisplays)
        for (const auto& display : list)
            if (!display->Snapshot().VersionInfoObtained) return true;
    return false;
}

void TWorkspace::SetAcqLineBorrowed(bool borrowed) {
    m_acqLineBorrowed = borrowed;
    if (borrowed)
        m_acqRefreshTimer.stop();
    else if (m_acqStatus == RunStatus::Running)
        m_acqRefreshTimer.start(RefreshIntervalMs);
    emit AcqLineBorrowedChanged(borrowed);
}

void TWorkspace::SetAcqStatus(RunStatus status) {
    m_acqStatus = status;
    if (status == RunStatus::Running)
        m_acqRefreshTimer.start(RefreshIntervalMs);
    else
        m_acqRefreshTimer.stop();
    emit AcqStatusChanged();
}

void TWorkspace::EndDataPollRun() {
    m_acqRun = 0; // reports still on their way belong to no run now
    m_pausePending = false;
    m_pauseFallback.stop();
    if (m_dataPollThread) {
        m_dataPollThread->RunState = rsStopped;
        m_dataPollThread->Terminate();
        m_endingWorkers.push_back(std::move(m_dataPollThread));
    }
    ReapEndedWorkers();
}

void TWorkspace::ReapEndedWorkers() {
    std::erase_if(m_endingWorkers, [](const std::unique_ptr<TPollaraCommThread>& worker) {
        return !worker->IsRunning();
    });
}

void TWorkspace::OnAcqBodyEnded() {
    ReapEndedWorkers();
    // One last redraw shows the statuses the worker left behind.
    emit AcqRefreshDue();
    CheckShutdownReady();
}

void TWorkspace::AcqPlay(int currentType) {
    try {
        if (currentType < 0 || currentType >= kAcqTypeCount ||
            Environment.AcqDisplays[currentType].empty()) {
            m_prompts.Information(QStringLiteral(
                "There are no Tarsa Series displays of the current type defined.  You cannot run "
                "the data poll task unless you switch to a type where you have displays "
                "defined."));
            return;
        }
        if (m_dataPollThread && m_acqStatus == RunStatus::Paused) {
            // The worker reopens its channel itself on its next pass.
            m_dataPollThread->RunState = rsRunning;
            SetAcqStatus(RunStatus::Running);
            return;
        }
        if (m_dataPollThread) return; // running, or still opening its channel
        if (AnyDisplayUnscanned() && !m_prompts.ConfirmYes(runtext::UnscannedQuestion)) return;
        ReapEndedWorkers();
        auto thread = std::make_unique<TDataPollThread>(Environment.AcqDisplays, DisplayLock, Logs,
                                                        Environment.Acquisition, AcqChannelFactory);
        thread->TransactionLogging = Environment.Acquisition.TransLog;
        thread->Insight = &LinkInsight;
        thread->Host = m_acqLine.get();
        thread->PassFinished = [this](uint64_t pass) {
            PassListeners.Publish(pass, Environment.AcqDisplays);
        };
        const uint64_t run = ++m_lastAcqRun;
        std::shared_ptr<TWorkerMailbox> mailbox = m_mailbox;
        thread->ChannelOpened = [mailbox, run](bool opened, const QString&) {
            mailbox->Post([run, opened](TWorkspace& workspace) {
                workspace.OnAcqChannelOpened(run, opened);
            });
        };
        thread->ChannelClosed = [mailbox, run] {
            mailbox->Post([run](TWorkspace& workspace) { workspace.OnAcqChannelClosed(run); });
        };
        m_dataPollThread = std::move(thread);
        m_acqRun = run;
        m_dataPollThread->Launch();
        emit AcqStatusChanged(); // the list is locked from Play on, while the channel opens
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

void TWorkspace::OnAcqChannelOpened(uint64_t run, bool opened) {
    if (run != m_acqRun || !m_dataPollThread) return; // stopped or shut down meanwhile
    try {
        if (opened) {
            SetAcqStatus(RunStatus::Running);
        } else {
            // The worker has logged why and is ending by itself.
            EndDataPollRun();
            m_prompts.Warning(runtext::AcqPortOpenFailed);
        }
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
    emit AcqChannelOpened(opened);
}

void TWorkspace::AcqPause() {
    if (!m_dataPollThread || m_acqStatus != RunStatus::Running || m_pausePending) return;
    try {
        m_dataPollThread->RunState = rsPaused;
        m_pausePending = true;
        // The worker finishes the display in hand and closes its channel, and says so; one
        // stuck in a query is not waited for longer than the bound.
        if (!m_dataPollThread->ChannelIsOpen() || !m_dataPollThread->IsRunning() ||
            m_acqLineBorrowed)
            FinishAcqPause();
        else
            m_pauseFallback.start(PauseAcknowledgeTimeoutMs);
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

void TWorkspace::OnAcqChannelClosed(uint64_t run) {
    if (run != m_acqRun || !m_dataPollThread || m_dataPollThread->RunState != rsPaused) return;
    if (m_pausePending) FinishAcqPause();
    emit AcqChannelReleased();
}

void TWorkspace::FinishAcqPause() {
    if (!m_pausePending) return;
    m_pausePending = false;
    m_pauseFallback.stop();
    if (!m_dataPollThread || m_dataPollThread->RunState != rsPaused) return;
    try {
        SetAcqStatus(RunStatus::Paused);
        CleanDisplayStatesAfterPause();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

void TWorkspace::CleanDisplayStatesAfterPause() {
    try {
        for (TAcqDisplayList& list : Environment.AcqDisplays) {
            for (auto& display : list) {
                std::lock_guard lock(display->FieldLock);
                display->LastPollTime = 0;
                if (display->VersionInfoObtained) display->StatusDetail = status::UnitNotPolled;
            }
        }
    } catch (const std::exception& failure) {
        m_prompts.Warning(QStringLiteral("An error occurred while trying to clean displays state "
                                         "information after data poll stop: ") +
                          QString::fromLocal8Bit(failure.what()) + QStringLiteral(": "));
    }
    emit AcqRefreshDue();
}

void TWorkspace::AcqStop() {
    if (!m_dataPollThread) return;
    try {
        // The worker ends on the line's thread; the last redraw follows when it has.
        EndDataPollRun();
        SetAcqStatus(RunStatus::Stopped);
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

// ------------------------------------------------------------------ data distribution

QString TWorkspace::DistPanelText() const {
    switch (m_distStatus) {
    case RunStatus::Running:
        return runtext::DDRunning;
    case RunStatus::Paused:
        return runtext::DDPaused;
    case RunStatus::Stopped:
        break;
    }
    return runtext::DDStopped;
}

bool TWorkspace::DistChannelOpen() const {
    return m_msgSendThread && m_msgSendThread->ChannelIsOpen();
}

bool TWorkspace::DistPlayAllowed() const {
    return m_distStatus == RunStatus::Paused ||
           (m_distStatus == RunStatus::Stopped && !m_msgSendThread);
}

void TWorkspace::SetDistStatus(RunStatus status) {
    m_distStatus = status;
    if (status == RunStatus::Running)
        m_distRefreshTimer.start(RefreshIntervalMs);
    else
        m_distRefreshTimer.stop();
    emit DistStatusChanged();
}

void TWorkspace::DistPlay(int currentType) {
    try {
        if (currentType < 0 || currentType >= kDistTypeCount ||
            Environment.DistDisplays[currentType].empty()) {
            m_prompts.Information(runtext::NoDistDisplays);
            return;
        }
        if (m_msgSendThread && m_distStatus == RunStatus::Paused) {
            m_msgSendThread->RunState = rsRunning;
            SetDistStatus(RunStatus::Running);
            return;
        }
        if (m_msgSendThread) return; // still starting or still ending
        m_msgSendThread =
            std::make_unique<TMsgSendThread>(Environment.AcqDisplays, Environment.DistDisplays,
                                             DisplayLock, Logs, Environment.Distribution);
        m_msgSendThread->Insight = &LinkInsight;
        m_msgSendThread->Host = m_distLine.get();
        // Opening a TCP connection can take seconds: the thread opens it and reports back
        // through the mailbox.
        const uint64_t run = ++m_lastDistRun;
        std::shared_ptr<TWorkerMailbox> mailbox = m_mailbox;
        m_msgSendThread->ChannelOpened = [mailbox, run](bool opened, const QString&) {
            mailbox->Post([run, opened](TWorkspace& workspace) {
                workspace.OnDistChannelOpened(run, opened);
            });
        };
        m_distRun = run;
        m_msgSendThread->Launch();
        emit DistStatusChanged(); // every button is off while the channel opens
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::DistStateFailure, failure, true);
    }
}

void TWorkspace::OnDistChannelOpened(uint64_t run, bool opened) {
    if (run != m_distRun || !m_msgSendThread || m_msgSendStopping)
        return; // shut down or stopped meanwhile
    if (!opened) {
        // The thread has logged why and is ending by itself.
        EndMsgSendRun();
        SetDistStatus(RunStatus::Stopped);
        m_prompts.Warning(runtext::DistPortOpenFailed);
        return;
    }
    SetDistStatus(RunStatus::Running);
}

void TWorkspace::DistPause() {
    if (!m_msgSendThread || m_distStatus != RunStatus::Running) return;
    try {
        // The send thread keeps its channel open and its statuses while paused.
        m_msgSendThread->RunState = rsPaused;
        SetDistStatus(RunStatus::Paused);
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::DistStateFailure, failure, true);
    }
}

void TWorkspace::DistStop() {
    // Also while the thread is still opening its channel (status Stopped, thread present).
    if (!m_msgSendThread || m_msgSendStopping) return;
    try {
        // The thread may be waiting for a frame to leave its channel: it ends in the
        // background and the list unlocks once it has.
        m_msgSendStopping = true;
        m_msgSendThread->RunState = rsStopped;
        m_msgSendThread->Terminate();
        SetDistStatus(RunStatus::Stopped);
        CheckMsgSendThreadEnded();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::DistStateFailure, failure, true);
    }
}

void TWorkspace::CheckMsgSendThreadEnded() {
    ReapEndedWorkers();
    CheckShutdownReady();
    if (!m_msgSendThread || m_msgSendThread->IsRunning()) return;
    m_msgSendThread.reset(); // its loop has ended on the line's thread
    m_msgSendStopping = false;
    emit DistStatusChanged();
    // One last redraw shows the statuses the thread left behind.
    emit DistRefreshDue();
}

void TWorkspace::EndMsgSendRun() {
    m_distRun = 0; // a report still on its way belongs to no run now
    m_msgSendStopping = false;
    if (m_msgSendThread) {
        m_msgSendThread->RunState = rsStopped;
        m_msgSendThread->Terminate();
        m_endingWorkers.push_back(std::move(m_msgSendThread));
    }
    ReapEndedWorkers();
}

} // namespace pollara
