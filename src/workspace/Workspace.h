#pragma once
// The owner of every long-lived object of a running Pollara: the environment (channels, window
// settings and the display lists), DisplayLock, the two log files, the run control of both
// lines (LineRun.h: each owns its line's owner and, while a run exists, its worker) and the
// bookkeeping of unsaved changes. It shows nothing itself: every question and notice goes
// through TPrompts, so that it runs the same without a window.
//
// Run control never waits on the wire: Play hands the worker to its line's owner, which opens
// the channel on its thread and reports the result back (AcqChannelOpened; the state turns
// Running only then); Pause asks the worker to let go of its channel and turns Paused when it
// has (AcqChannelReleased). Stop interrupts every wait of the worker's channel and returns at
// once: the worker ends on the owner's thread, which says so (the last redraw follows).
// Everything else done on a line (device commands, parameter operations) is a job given to
// its owner (SubmitAcqJob), which lends it the line between two displays.
//
// Shutdown waits for the workers for WorkerStopTimeoutMs at most (pollara-cli, tests);
// BeginShutdown does not wait at all (the window): it finishes when both lines are free or
// the bound has passed. A worker that has not ended by then is reported in the error log.
#include "fieldcomm/Channel.h"
#include "fieldcomm/LineOwner.h"
#include "history/HistoryRecorder.h"
#include "lines/LineRun.h"
#include "linklog/LinkStatistics.h"
#include "linklog/LogFiles.h"
#include "publishing/PassListeners.h"
#include "publishing/Publishing.h"
#include "storage/Environment.h"
#include "storage/Prompts.h"
#include "workspace/WebAccess.h"

#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pollara {

namespace runtext {
inline const QString DAStopped = QStringLiteral("DA: Stopped");
inline const QString DARunning = QStringLiteral("DA: Running");
inline const QString DAPaused = QStringLiteral("DA: Paused");
inline const QString DDStopped = QStringLiteral("DD: Stopped");
inline const QString DDRunning = QStringLiteral("DD: Running");
inline const QString DDPaused = QStringLiteral("DD: Paused");
inline const QString NoDistDisplays = QStringLiteral(
    "There are no distribution displays defined.  You cannot run the distribution task until "
    "you define at least one display.");
inline const QString DistPortOpenFailed = QStringLiteral(
    "An error occurred while trying to open the data distribution communication port.  See the "
    "error log for details.");
inline const QString DistStateFailure = QStringLiteral(
    "An error occurred while trying to change the state of the message sending thread: ");
inline const QString DENoFileOpen = QStringLiteral("DE: No File Open");
inline const QString General = QStringLiteral("General: ");
inline const QString LastDataPoll = QStringLiteral("Last Data Poll: ");
inline const QString UnscannedQuestion = QStringLiteral(
    "One or more of your displays has not yet been scanned for firmware version information.  "
    "Those displays will not be scanned for data.  Do you still want to start polling the "
    "displays for data?");
inline const QString UnscannedCheckFailure = QStringLiteral(
    "An error occurred while trying to check for displays not yet scanned for firmware version: ");
inline const QString AcqPortOpenFailed = QStringLiteral(
    "An error occurred while trying to open the data acquisition communication port.  See the "
    "error log for details.");
inline const QString AcqStateFailure =
    QStringLiteral("An error occurred while trying to change the state of the data poll thread: ");
} // namespace runtext

class TWorkspace : public QObject {
    Q_OBJECT
    // What the line workers use. A worker that does not end at the end of the program holds
    // it (LineRun.h: KeepAlive), so that it is freed only once no worker can reach it.
    struct TWorkerData {
        TEnvironmentData Environment;
        std::mutex DisplayLock;
        TLogFiles Logs;
        TLinkInsight LinkInsight;
        TPassListeners PassListeners;
    };
    std::shared_ptr<TWorkerData> m_workerData = std::make_shared<TWorkerData>();

  public:
    using RunStatus = TLineRun::Status;

    // How long run control waits for the worker to act on a pause before it goes on anyway.
    int PauseAcknowledgeTimeoutMs = 2500;
    // How long Shutdown waits for a worker to end.
    int WorkerStopTimeoutMs = 1000;
    // The device of the acquisition channel; empty opens the real serial port or TCP
    // connection of the settings (tests put a stand-in here).
    ChannelBackendFactory AcqChannelFactory;
    // The grid refresh interval while polling runs.
    int RefreshIntervalMs = 100;

    TWorkspace(const QString& home, TPrompts& prompts, QObject* parent = nullptr);
    ~TWorkspace() override;

    const QString& Home() const { return m_home; }
    QString EnvironmentPath() const;
    TPrompts& Prompts() { return m_prompts; }

    TEnvironmentData& Environment = m_workerData->Environment;
    TAcqDisplayLists& AcqDisplayLists() { return Environment.AcqDisplays; }
    // Held by the workers for a few field copies at a time (the order of the locks and the
    // edits that take it: model/RecordEdits.h).
    std::mutex& DisplayLock = m_workerData->DisplayLock;
    TLogFiles& Logs = m_workerData->Logs;
    // Link statistics and the traffic ring of both workers; never saved.
    TLinkInsight& LinkInsight = m_workerData->LinkInsight;
    // Hear of every finished poll pass (history, publishing), on the poll thread.
    TPassListeners& PassListeners = m_workerData->PassListeners;
    // Records every pass into the poll history; exists from LoadEnvironment() to Shutdown().
    THistoryRecorder* History() const { return m_history.get(); }
    // Sends every pass to the broker of Environment.Publishing while that is enabled.
    TPublishing Publisher{PassListeners};
    // Set by the spreadsheet export while a workbook is open.
    bool ExportFileOpen = false;
    // Called before every save so that the windows can put their state into Environment.
    std::function<void(TEnvironmentData&)> BeforeSave;
    // Shutdown: saves and closes an open export workbook once the workers have stopped and
    // before the environment is saved; calls `closed` on this thread when it has (at once, or
    // later without blocking this thread: the environment waits for it).
    std::function<void(std::function<void()> closed)> CloseExportFile;

    // Start-up: reads "Pollara.ini" (a missing file gives the defaults); a failure has been
    // shown when this returns false.
    bool LoadEnvironment();
    // Start-up: recreates both log files empty. False with the reason when they cannot be
    // created (a read-only program folder).
    bool OpenLogs(QString* error = nullptr);
    // Rewrites "Pollara.ini"; shows its own failure. Clears EnvironmentChanged on success.
    bool SaveEnvironment();
    void MarkEnvironmentChanged();
    // Starts, restarts or stops publishing as Environment.Publishing says; a failure is shown.
    bool ApplyPublishing();
    // The web page and /metrics, served on threads of their own as Environment.Web says.
    TWebAccess& Web() { return *m_web; }
    // Starts, restarts or stops the web page as Environment.Web says; a failure is shown.
    bool ApplyWeb();
    bool EnvironmentChanged() const { return m_environmentChanged; }

    // Shutdown order: stop both workers (waiting WorkerStopTimeoutMs at most), stop the
    // refresh, close an export workbook, save the environment, close the logs. A failure is
    // shown and skips the remaining steps.
    void Shutdown();
    // The same without waiting: the workers are told to stop and the rest follows on this
    // object's thread once both lines are free or the bound has passed, the history's last
    // commit, the broker's goodbye and the file writes done on threads of their own; then
    // `done` is called.
    void BeginShutdown(std::function<void()> done);
    bool ShuttingDown() const { return m_shutdownDone != nullptr; }

    // Data acquisition run control. `currentType` is the type shown in the type box.
    // Play returns at once; its outcome comes with AcqChannelOpened (and a warning when the
    // channel did not open).
    void AcqPlay(int currentType);
    // Returns at once; the state turns Paused when the worker has closed its channel.
    void AcqPause();
    void AcqStop();
    // Play was pressed and the worker is still opening its channel.
    bool AcqStarting() const { return m_acq->Starting(); }
    // Pause was pressed and the worker has not let go of its channel yet.
    bool AcqPausing() const { return m_acq->Pausing(); }
    RunStatus AcqStatus() const { return m_acq->GetStatus(); }
    QString AcqPanelText() const;
    bool DataPollRunExists() const { return m_acq->Exists(); }
    // A run exists and is not paused (RunState 0).
    bool DataPollRunning() const;
    // Tools working through the displays one job at a time (Fleet Settings) while the window
    // stays free: the lists keep their displays until they are done. The window's thread only.
    int AcqListHolds = 0;
    // Adding, deleting, re-addressing and renaming acquisition displays is refused: a run
    // exists, or its worker is still ending after Stop, or a workbook is open, or a tool is
    // working through the displays.
    bool AcqEditingLocked() const {
        return DataPollRunExists() || m_acq->Stopping() || ExportFileOpen || AcqListHolds > 0;
    }
    // The running worker's channel is open now.
    bool AcqChannelOpen() const;
    // Passes over all displays the current run has completed.
    uint64_t AcqPassCount() const;
    // Blocks until the current run has completed more than `after` passes (true), or the time-out
    // passes or there is no run (false). For callers that may block (pollara-cli, tests).
    bool WaitForAcqPass(uint64_t after, int timeoutMs) const;

    // The owners of the two lines.
    TLineOwner& AcqLine() { return m_acq->Owner(); }
    TLineOwner& DistLine() { return m_dist->Owner(); }
    // Gives a job to the acquisition line's owner; while it has the line from a running poll the
    // panel reads "DA: Paused" and the grid is not refreshed.
    std::shared_ptr<TLineReply> SubmitAcqJob(TLineJob job);
    // "Last Data Poll: " and the time the worker last finished with a display.
    QString LastDataPollText() const;

    // A job has the acquisition line taken from a running poll.
    bool AcqLineBorrowed() const { return m_acq->Lent(); }

    // True when any acquisition display of any type lacks its version information.
    bool AnyDisplayUnscanned() const;

    // Data distribution run control. `currentType` is the type shown in the type box. None of
    // these waits on the wire: the send thread opens its channel on its own thread and Play
    // hears back through DistStatusChanged; Stop lets the thread end in the background.
    void DistPlay(int currentType);
    void DistPause();
    void DistStop();
    RunStatus DistStatus() const { return m_dist->GetStatus(); }
    QString DistPanelText() const;
    // A send thread exists (starting, running, paused or still ending after Stop): message
    // displays may not be added or deleted.
    bool MsgSendRunExists() const { return m_dist->Exists() || m_dist->Stopping(); }
    // Play may be pressed: stopped with no thread left, or paused.
    bool DistPlayAllowed() const;
    // Stop may be pressed: a thread exists (running, paused or still opening its channel)
    // and is not ending already.
    bool DistStopAllowed() const { return m_dist->Exists(); }
    // The send thread's channel is open now.
    bool DistChannelOpen() const;

  signals:
    void EnvironmentChangedChanged(bool changed);
    // The acquisition run changed state (Stopped, Running, Paused).
    void AcqStatusChanged();
    // A command took or gave back the acquisition line (the panel text changed with it).
    void AcqLineBorrowedChanged(bool borrowed);
    // Time to redraw the acquisition grid from the records.
    void AcqRefreshDue();
    // The distribution run changed state, or its thread finished starting or ending.
    void DistStatusChanged();
    // Time to redraw the distribution grid from the records.
    void DistRefreshDue();
    // The worker started by Play opened its channel (true) or could not (false).
    void AcqChannelOpened(bool opened);
    // The paused worker has closed its channel: the acquisition line is free for others.
    void AcqChannelReleased();

  private:
    void ShowBackupNotice();
    void CheckShutdownReady();
    void FinishShutdown();
    void CloseExportAndSave();
    void SaveAtShutdown();
    void EndShutdown();
    void ReportShutdownFailure(const std::exception& failure);
    // What follows the write of "Pollara.ini": its notices, the changed mark.
    bool AfterSave(bool saved, const QString& error);
    // The runs' settings of the workspace's fields, before a Play.
    void Configure(TLineRun& run);
    void OnAcqChannelOpened(bool opened);
    void CleanDisplayStatesAfterPause();
    void OnDistChannelOpened(bool opened);

    QString m_home;
    TPrompts& m_prompts;
    bool m_environmentChanged = false;
    std::unique_ptr<THistoryRecorder> m_history;
    // Reads the history recorder's counts: stopped before the recorder goes.
    std::unique_ptr<TWebAccess> m_web;
    std::unique_ptr<TLineRun> m_acq;
    std::unique_ptr<TLineRun> m_dist;
    std::function<void()> m_shutdownDone;
    QTimer m_shutdownBound;
    std::thread m_closer; // ends the history and the publisher during the window's close
    std::thread m_saver;  // writes "Pollara.ini" during the window's close
    bool m_shutdownFinishing = false;
};

} // namespace pollara
