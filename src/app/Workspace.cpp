#include "app/Workspace.h"

#include "fieldcomm/DataPollThread.h"
#include "model/DateTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace pollara {

TWorkspace::TWorkspace(const QString& home, TPrompts& prompts, QObject* parent)
    : QObject(parent), m_home(home), m_prompts(prompts)
{
    m_acqRefreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_acqRefreshTimer, &QTimer::timeout, this, &TWorkspace::AcqRefreshDue);
}

TWorkspace::~TWorkspace()
{
    // The worker holds references into the lists and the logs: it goes first.
    DestroyDataPollThread();
}

QString TWorkspace::EnvironmentPath() const
{
    return QDir(m_home).filePath(QStringLiteral("Pollara.ini"));
}

void TWorkspace::ShowBackupNotice()
{
    if (Environment.BackupNotice.isEmpty())
        return;
    const QString notice = Environment.BackupNotice;
    Environment.BackupNotice.clear();
    m_prompts.Information(notice);
}

bool TWorkspace::LoadEnvironment()
{
    QString error;
    const bool loaded = pollara::LoadEnvironment(EnvironmentPath(), Environment, error);
    if (!loaded)
        m_prompts.Warning(error);
    ShowBackupNotice();
    return loaded;
}

bool TWorkspace::OpenLogs(QString* error)
{
    return Logs.Open(m_home, error);
}

bool TWorkspace::SaveEnvironment()
{
    if (BeforeSave)
        BeforeSave(Environment);
    QString error;
    const bool saved = pollara::SaveEnvironment(EnvironmentPath(), Environment, error);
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

void TWorkspace::MarkEnvironmentChanged()
{
    if (m_environmentChanged)
        return;
    m_environmentChanged = true;
    emit EnvironmentChangedChanged(true);
}

void TWorkspace::Shutdown()
{
    try {
        DestroyDataPollThread();
        m_acqRefreshTimer.stop();
        m_acqStatus = RunStatus::Stopped;
        SaveEnvironment();
        Logs.Close();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts,
                      QStringLiteral("An error occurred while trying to close this application: "),
                      failure, false);
    }
}

QString TWorkspace::AcqPanelText() const
{
    switch (m_acqStatus) {
    case RunStatus::Running: return runtext::DARunning;
    case RunStatus::Paused: return runtext::DAPaused;
    case RunStatus::Stopped: break;
    }
    return runtext::DAStopped;
}

bool TWorkspace::DataPollRunning() const
{
    return m_dataPollThread && m_dataPollThread->RunState == rsRunning;
}

QString TWorkspace::LastDataPollText() const
{
    if (!m_dataPollThread)
        return runtext::LastDataPoll;
    const TDateTime last = m_dataPollThread->LastThreadPollTime();
    if (last == 0)
        return runtext::LastDataPoll;
    return runtext::LastDataPoll + SystemLongTimeText(FromDateTime(last).time());
}

bool TWorkspace::AnyDisplayUnscanned() const
{
    for (const TAcqDisplayList& list : Environment.AcqDisplays)
        for (const auto& display : list)
            if (!display->Snapshot().VersionInfoObtained)
                return true;
    return false;
}

void TWorkspace::SetAcqStatus(RunStatus status)
{
    m_acqStatus = status;
    if (status == RunStatus::Running)
        m_acqRefreshTimer.start(RefreshIntervalMs);
    else
        m_acqRefreshTimer.stop();
    emit AcqStatusChanged();
}

void TWorkspace::SetAcqChannelLent(bool lent)
{
    if (!m_dataPollThread)
        return;
    SetAcqStatus(lent ? RunStatus::Paused : RunStatus::Running);
}

void TWorkspace::DestroyDataPollThread()
{
    if (!m_dataPollThread)
        return;
    m_dataPollThread->StopAndWait();
    m_dataPollThread.reset();
}

void TWorkspace::AcqPlay(int currentType)
{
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
        if (m_dataPollThread)
            return;
        if (AnyDisplayUnscanned() && !m_prompts.ConfirmYes(runtext::UnscannedQuestion))
            return;
        auto thread = std::make_unique<TDataPollThread>(Environment.AcqDisplays, DisplayLock,
                                                        Logs, Environment.Acquisition);
        thread->TransactionLogging = Environment.Acquisition.TransLog;
        if (!thread->Start()) {
            thread.reset();
            m_prompts.Warning(runtext::AcqPortOpenFailed);
            return;
        }
        m_dataPollThread = std::move(thread);
        SetAcqStatus(RunStatus::Running);
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

void TWorkspace::AcqPause()
{
    if (!m_dataPollThread || m_acqStatus != RunStatus::Running)
        return;
    try {
        m_dataPollThread->RunState = rsPaused;
        // The worker finishes the display in hand and closes its channel; wait for that
        // rather than for a fixed time, within a bound for a worker stuck in a query.
        QElapsedTimer waited;
        waited.start();
        while (m_dataPollThread->ChannelIsOpen() && m_dataPollThread->IsRunning() &&
               waited.elapsed() < PauseAcknowledgeTimeoutMs)
            QThread::msleep(10);
        SetAcqStatus(RunStatus::Paused);
        CleanDisplayStatesAfterPause();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

void TWorkspace::CleanDisplayStatesAfterPause()
{
    try {
        for (TAcqDisplayList& list : Environment.AcqDisplays) {
            for (auto& display : list) {
                std::lock_guard lock(display->FieldLock);
                display->LastPollTime = 0;
                if (display->VersionInfoObtained)
                    display->StatusDetail = status::UnitNotPolled;
            }
        }
    } catch (const std::exception& failure) {
        m_prompts.Warning(QStringLiteral("An error occurred while trying to clean displays state "
                                         "information after data poll stop: ") +
                          QString::fromLocal8Bit(failure.what()) + QStringLiteral(": "));
    }
    emit AcqRefreshDue();
}

void TWorkspace::AcqStop()
{
    if (!m_dataPollThread)
        return;
    try {
        m_acqStatus = RunStatus::Stopped;
        m_acqRefreshTimer.stop();
        DestroyDataPollThread();
        SetAcqStatus(RunStatus::Stopped);
        // One last redraw shows the statuses the worker left behind.
        emit AcqRefreshDue();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, runtext::AcqStateFailure, failure, true);
    }
}

} // namespace pollara
