#pragma once
// The owner of every long-lived object of a running Pollara: the environment (channels, window
// settings and the display lists), DisplayLock, the two log files and, while a run exists, the
// data poll thread. It also holds the run control of data acquisition and the bookkeeping of
// unsaved changes. It shows nothing itself: every question and notice goes through TPrompts,
// so that it runs the same without a window.
#include "app/Environment.h"
#include "app/Prompts.h"
#include "fieldcomm/LinkStatistics.h"
#include "fieldcomm/LogFiles.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

namespace pollara {

class TDataPollThread;

namespace runtext {
inline const QString DAStopped = QStringLiteral("DA: Stopped");
inline const QString DARunning = QStringLiteral("DA: Running");
inline const QString DAPaused = QStringLiteral("DA: Paused");
inline const QString DDStopped = QStringLiteral("DD: Stopped");
inline const QString DENoFileOpen = QStringLiteral("DE: No File Open");
inline const QString General = QStringLiteral("General: ");
inline const QString LastDataPoll = QStringLiteral("Last Data Poll: ");
inline const QString UnscannedQuestion = QStringLiteral(
    "One or more of your displays has not yet been scanned for firmware version information.  "
    "Those displays will not be scanned for data.  Do you still want to start polling the "
    "displays for data?");
inline const QString AcqPortOpenFailed = QStringLiteral(
    "An error occurred while trying to open the data acquisition communication port.  See the "
    "error log for details.");
inline const QString AcqStateFailure =
    QStringLiteral("An error occurred while trying to change the state of the data poll thread: ");
} // namespace runtext

class TWorkspace : public QObject {
    Q_OBJECT
public:
    enum class RunStatus { Stopped, Running, Paused };

    // How long run control waits for the worker to act on a pause before it goes on anyway.
    int PauseAcknowledgeTimeoutMs = 2500;
    // The grid refresh interval while polling runs.
    int RefreshIntervalMs = 100;

    TWorkspace(const QString& home, TPrompts& prompts, QObject* parent = nullptr);
    ~TWorkspace() override;

    const QString& Home() const { return m_home; }
    QString EnvironmentPath() const;
    TPrompts& Prompts() { return m_prompts; }

    TEnvironmentData Environment;
    TAcqDisplayLists& AcqDisplayLists() { return Environment.AcqDisplays; }
    // Held by the workers while they poll one display or build one frame.
    std::mutex DisplayLock;
    TLogFiles Logs;
    // Link statistics and the traffic ring of both workers; never saved.
    TLinkInsight LinkInsight;
    // Set by the spreadsheet export while a workbook is open.
    bool ExportFileOpen = false;
    // Called before every save so that the windows can put their state into Environment.
    std::function<void(TEnvironmentData&)> BeforeSave;

    // Start-up: reads "Pollara.ini" (a missing file gives the defaults); a failure has been
    // shown when this returns false.
    bool LoadEnvironment();
    // Start-up: recreates both log files empty. False with the reason when they cannot be
    // created (a read-only program folder).
    bool OpenLogs(QString* error = nullptr);
    // Rewrites "Pollara.ini"; shows its own failure. Clears EnvironmentChanged on success.
    bool SaveEnvironment();
    void MarkEnvironmentChanged();
    bool EnvironmentChanged() const { return m_environmentChanged; }

    // Shutdown order: stop the poll thread (waiting for it), stop the refresh, save the
    // environment, close the logs. A failure is shown and skips the remaining steps.
    void Shutdown();

    // Data acquisition run control. `currentType` is the type shown in the type box.
    void AcqPlay(int currentType);
    void AcqPause();
    void AcqStop();
    RunStatus AcqStatus() const { return m_acqStatus; }
    QString AcqPanelText() const;
    bool DataPollRunExists() const { return m_dataPollThread != nullptr; }
    // A run exists and is not paused (RunState 0).
    bool DataPollRunning() const;
    // Adding, deleting, re-addressing and renaming acquisition displays is refused.
    bool AcqEditingLocked() const { return DataPollRunExists() || ExportFileOpen; }
    TDataPollThread* DataPollThread() const { return m_dataPollThread.get(); }
    // "Last Data Poll: " and the time the worker last finished with a display.
    QString LastDataPollText() const;

    // True when any acquisition display of any type lacks its version information.
    bool AnyDisplayUnscanned() const;

signals:
    void EnvironmentChangedChanged(bool changed);
    // The acquisition run changed state (Stopped, Running, Paused).
    void AcqStatusChanged();
    // Time to redraw the acquisition grid from the records.
    void AcqRefreshDue();

private:
    void ShowBackupNotice();
    void SetAcqStatus(RunStatus status);
    void CleanDisplayStatesAfterPause();
    void DestroyDataPollThread();

    QString m_home;
    TPrompts& m_prompts;
    bool m_environmentChanged = false;
    RunStatus m_acqStatus = RunStatus::Stopped;
    std::unique_ptr<TDataPollThread> m_dataPollThread;
    QTimer m_acqRefreshTimer;
};

} // namespace pollara
