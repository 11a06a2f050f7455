#include "workspace/Workspace.h"

#include "fieldcomm/ThreadHandOff.h"
#include "model/DateTime.h"

#include <QDir>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace pollara {

TWorkspace::TWorkspace(const QString& home, TPrompts& prompts, QObject* parent)
    : QObject(parent), m_home(home), m_prompts(prompts),
      m_acq(std::make_unique<TLineRun>(TRunLine::Acquisition, Environment, DisplayLock, Logs)),
      m_dist(std::make_unique<TLineRun>(TRunLine::Distribution, Environment, DisplayLock, Logs)) {
    m_acq->PassListeners = &PassListeners;
    connect(m_acq.get(), &TLineRun::StatusChanged, this, &TWorkspace::AcqStatusChanged);
    connect(m_acq.get(), &TLineRun::RefreshDue, this, &TWorkspace::AcqRefreshDue);
    connect(m_acq.get(), &TLineRun::LentChanged, this, &TWorkspace::AcqLineBorrowedChanged);
    connect(m_acq.get(), &TLineRun::ChannelOpened, this,
            [this](bool opened) { OnAcqChannelOpened(opened); });
    connect(m_acq.get(), &TLineRun::PauseTaken, this, &TWorkspace::CleanDisplayStatesAfterPause);
    connect(m_acq.get(), &TLineRun::ChannelReleased, this, &TWorkspace::AcqChannelReleased);
    connect(m_dist.get(), &TLineRun::StatusChanged, this, &TWorkspace::DistStatusChanged);
    connect(m_dist.get(), &TLineRun::RefreshDue, this, &TWorkspace::DistRefreshDue);
    connect(m_dist.get(), &TLineRun::ChannelOpened, this,
            [this](bool opened) { OnDistChannelOpened(opened); });
    // One last redraw shows the statuses an ended worker left behind; the window's close may
    // be waiting for it.
    connect(m_acq.get(), &TLineRun::WorkerEnded, this, &TWorkspace::AcqRefreshDue);
    connect(m_dist.get(), &TLineRun::WorkerEnded, this, &TWorkspace::DistRefreshDue);
    for (TLineRun* run : {m_acq.get(), m_dist.get()}) {
        run->Insight = &LinkInsight;
        run->KeepAlive = m_workerData;
        connect(run, &TLineRun::WorkerEnded, this, &TWorkspace::CheckShutdownReady);
    }
    // The page's live data: every pass with the grid in the window's columns, every message
    // frame sent. The metrics leave the publisher out: the window replaces it at any time.
    m_web = std::make_unique<TWebAccess>(&LinkInsight.Statistics, m_home, [this] {
        TWebServiceCounts counts;
        if (m_history) counts.History = m_history->Counts();
        return counts;
    });
    m_web->Attach(PassListeners, Environment.AcqDisplays);
    m_dist->FrameSent = [web = m_web.get()](const W400Frame& frame, bool sent) {
        web->Feed().PublishMessage(frame.Address, frame.TopLine, frame.BottomLine, sent);
    };
    m_shutdownBound.setSingleShot(true);
    connect(&m_shutdownBound, &QTimer::timeout, this, &TWorkspace::FinishShutdown);
}

TWorkspace::~TWorkspace() {
    // The workers hold references into the lists, the logs and the pass listeners: they end
    // first, within one shared bound (a worker that does not is let go by its run control).
    CloseRuns({m_acq.get(), m_dist.get()}, WorkerStopTimeoutMs);
    for (TLineRun* run : {m_acq.get(), m_dist.get()})
        run->StopBoundMs = 0; // waited for already
    m_acq.reset();
    m_dist.reset();
    m_web.reset();
    if (m_closer.joinable()) m_closer.join(); // only when the close was not waited for
    m_history.reset();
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
    m_web->Stop(); // its metrics read the recorder replaced here
    m_history = std::make_unique<THistoryRecorder>(
        m_home, Environment.History.RetentionDays,
        [this](const QString& failure) { Logs.WriteError(failure, false); });
    m_history->SetMaxSizeMB(Environment.History.MaxSizeMB);
    m_history->Attach(PassListeners);
    ApplyPublishing();
    ApplyWeb();
    return loaded;
}

bool TWorkspace::ApplyWeb() {
    std::map<QString, QString> names;
    for (const TDistDisplayList& list : Environment.DistDisplays)
        for (const auto& display : list)
            names.emplace(display->DisplayAddress, display->DisplayName);
    m_web->Feed().SetMessageNames(std::move(names));
    QString error;
    if (m_web->Apply(Environment.Web, error)) return true;
    m_prompts.Warning(error);
    return false;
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

void TWorkspace::Shutdown() {
    CloseRuns({m_acq.get(), m_dist.get()}, WorkerStopTimeoutMs);
    FinishShutdown();
}

void TWorkspace::BeginShutdown(std::function<void()> done) {
    if (m_shutdownDone) return;
    m_shutdownDone = done ? std::move(done) : [] {};
    CloseRuns({m_acq.get(), m_dist.get()}, -1);
    m_shutdownBound.start(WorkerStopTimeoutMs);
    CheckShutdownReady();
}

void TWorkspace::CheckShutdownReady() {
    if (!m_shutdownDone || AcqLine().Busy() || DistLine().Busy()) return;
    FinishShutdown();
}

void TWorkspace::FinishShutdown() {
    if (m_shutdownFinishing) return; // a late report of a worker while the file is being written
    m_shutdownFinishing = true;
    m_shutdownBound.stop();
    for (TLineRun* run : {m_acq.get(), m_dist.get()})
        run->ReportNotEnded(WorkerStopTimeoutMs);
    // The page's server asks the history for its counts: it stops before the history goes.
    m_web->Stop();
    if (m_shutdownDone) {
        // The window's close: the history's last commit (with its retention sweep) and the
        // broker's "offline" are waited for off this thread, each within its own bound; the
        // rest follows here once they are done.
        m_closer = std::thread(
            [this, history = std::move(m_history), publisher = Publisher.Detach()]() mutable {
                history.reset();
                publisher.reset();
                PostToThreadOf(this, [this] {
                    m_closer.join();
                    CloseExportAndSave();
                });
            });
        return;
    }
    try {
        m_history.reset(); // commits what the last passes left
        Publisher.Stop();
    } catch (const std::exception& failure) {
        ReportShutdownFailure(failure);
        EndShutdown();
        return;
    }
    CloseExportAndSave();
}

void TWorkspace::CloseExportAndSave() {
    try {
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
                PostToThreadOf(this, [this, saved, error] {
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
    if (m_acq->Lent() && AcqStatus() == RunStatus::Running) return runtext::DAPaused;
    switch (AcqStatus()) {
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
    return m_acq->WorkerRunning();
}

bool TWorkspace::AcqChannelOpen() const {
    return m_acq->ChannelOpen();
}

uint64_t TWorkspace::AcqPassCount() const {
    return m_acq->PassCount();
}

bool TWorkspace::WaitForAcqPass(uint64_t after, int timeoutMs) const {
    return m_acq->WaitForPass(after, timeoutMs);
}

std::shared_ptr<TLineReply> TWorkspace::SubmitAcqJob(TLineJob job) {
    return AcqLine().Submit(std::move(job));
}

QString TWorkspace::LastDataPollText() const {
    const TDateTime last = m_acq->LastPollTime();
    if (last == 0) return runtext::LastDataPoll;
    return runtext::LastDataPoll + SystemLongTimeText(FromDateTime(last).time());
}

bool TWorkspace::AnyDisplayUnscanned() const {
    for (const TAcqDisplayList& list : Environment.AcqDisplays)
        for (const auto& display : list)
            if (!display->Snapshot().VersionInfoObtained) return true;
    return false;
}

void TWorkspace::Configure(TLineRun& run) {
    run.PauseAcknowledgeTimeoutMs = PauseAcknowledgeTimeoutMs;
    run.RefreshIntervalMs = RefreshIntervalMs;
    run.StopBoundMs = WorkerStopTimeoutMs;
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
        // A paused run goes on without the question; a run starting or running stays as it is.
        // A failure to walk the lists is shown, and the question asked all the same.
        bool unscanned = false;
        if (!m_acq->Exists()) {
            try {
                unscanned = AnyDisplayUnscanned();
            } catch (const std::exception& failure) {
                m_prompts.Warning(runtext::UnscannedCheckFailure +
                                  QString::fromLocal8Bit(failure.what()) + QStringLiteral(": "));
                unscanned = true;
            }
        }
        if (unscanned && !m_prompts.ConfirmYes(runtext::UnscannedQuestion)) return;
        Configure(*m_acq);
        m_acq->ChannelFactory = AcqChannelFactory;
        m_acq->Play();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

void TWorkspace::OnAcqChannelOpened(bool opened) {
    // The worker of a channel that did not open has logged why and has ended.
    if (!opened) m_prompts.Warning(runtext::AcqPortOpenFailed);
    emit AcqChannelOpened(opened);
}

void TWorkspace::AcqPause() {
    try {
        Configure(*m_acq);
        m_acq->Pause();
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
    try {
        m_acq->Stop();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

// ------------------------------------------------------------------ data distribution

QString TWorkspace::DistPanelText() const {
    switch (DistStatus()) {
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
    return m_dist->ChannelOpen();
}

bool TWorkspace::DistPlayAllowed() const {
    return DistStatus() == RunStatus::Paused ||
           (DistStatus() == RunStatus::Stopped && !MsgSendRunExists());
}

void TWorkspace::DistPlay(int currentType) {
    try {
        if (currentType < 0 || currentType >= kDistTypeCount ||
            Environment.DistDisplays[currentType].empty()) {
            m_prompts.Information(runtext::NoDistDisplays);
            return;
        }
        if (m_dist->Stopping() && !m_dist->Exists()) return; // the last run is still ending
        Configure(*m_dist);
        m_dist->Play();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::DistStateFailure, failure, true);
    }
}

void TWorkspace::OnDistChannelOpened(bool opened) {
    // The thread of a channel that did not open has logged why and has ended.
    if (!opened) m_prompts.Warning(runtext::DistPortOpenFailed);
}

void TWorkspace::DistPause() {
    try {
        // The send thread keeps its channel open and its statuses while paused.
        m_dist->Pause();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::DistStateFailure, failure, true);
    }
}

void TWorkspace::DistStop() {
    try {
        // Also while the thread is still opening its channel. It may be waiting for a frame
        // to leave its channel: it ends in the background and the list unlocks once it has.
        m_dist->Stop();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::DistStateFailure, failure, true);
    }
}

} // namespace pollara
