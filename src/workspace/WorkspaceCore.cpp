/*
 * Joins one workspace to its acquisition, distribution and export controllers and to the queue of
 * handed-over commands. Their signals end in two things a view can follow: four status texts, and
 * a count that tells whether a command is running. Calls go the other way through callbacks that
 * the constructor installs in the export controller and the workspace. The callback left in the
 * workspace captures this object, so the destructor clears it.
 */
#include "workspace/WorkspaceCore.h"

#include "lines/DeviceCommands.h"
#include "storage/Prompts.h"
#include "workspace/BackgroundWork.h"

namespace pollara {

TWorkspaceCore::TWorkspaceCore(TWorkspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_prompts(workspace.Prompts()),
      m_acquisition(workspace), m_distribution(workspace),
      m_export(workspace.Environment.AcqDisplays, workspace.Environment.Window, workspace.Prompts(),
               workspace.Home()) {
    // The order must match TStatusPanel, whose values index this array. No StatusChanged is
    // emitted here, so a view has to read the first texts through StatusText.
    m_status = {runtext::DAStopped, runtext::DDStopped, m_export.StatusText(), runtext::General};

    // The export controller is given no workspace, only its display lists, window settings,
    // prompts and home; what else it needs comes through these callbacks.
    m_export.MarkEnvironmentChanged = [this] { m_workspace.MarkEnvironmentChanged(); };
    m_export.LogError = [this](const QString& line) { m_workspace.Logs.WriteError(line, false); };
    m_export.JournalDays = [this] { return m_workspace.Environment.ExportJournal.JournalDays; };
    // While the user has paused acquisition no display counts as freshly read.
    m_export.AcquisitionPaused = [this] {
        return m_workspace.AcqStatus() == TWorkspace::RunStatus::Paused;
    };
    m_workspace.CloseExportFile = [this](std::function<void()> closed) {
        m_export.CloseAtShutdownLater(
            QStringLiteral("An error occurred while trying to close this application: "),
            std::move(closed));
    };
    connect(&m_export, &TExportController::FileOpenChanged, &m_acquisition,
            &TAcqWorkspaceController::SetExportFileOpen);

    const auto showAcquisition = [this] {
        SetStatus(TStatusPanel::Acquisition, m_workspace.AcqPanelText());
    };
    connect(&m_acquisition, &TAcqWorkspaceController::RunStateChanged, this, showAcquisition);
    connect(&m_workspace, &TWorkspace::AcqLineBorrowedChanged, this, showAcquisition);
    connect(&m_workspace, &TWorkspace::DistStatusChanged, this,
            [this] { SetStatus(TStatusPanel::Distribution, m_workspace.DistPanelText()); });
    connect(&m_export, &TExportController::StateChanged, this,
            [this] { SetStatus(TStatusPanel::Export, m_export.StatusText()); });
    // The status bar names a command from pollara-cli until it has ended.
    connect(&m_workspace, &TWorkspace::AcqRefreshDue, this, [this] {
        // While a hand-over command is busy its title must stay, and a refresh would otherwise
        // overwrite it with the poll time.
        if (m_workspace.DataPollRunExists() && !m_handOverJobs->Busy()) ShowLastPoll();
    });

    m_handOverJobs = new TCommandJobs(m_workspace.AcqLine(), this);
    connect(m_handOverJobs, &TCommandJobs::JobStarted, this, [this] {
        CommandRunning(true);
        emit HandOverStarted();
        ShowHandOverTitle();
    });
    connect(m_handOverJobs, &TCommandJobs::JobEnded, this, [this] {
        CommandRunning(false);
        // Busy here means that another command is still queued, so the panel goes straight to that
        // one's title.
        if (m_handOverJobs->Busy())
            ShowHandOverTitle();
        else if (m_workspace.DataPollRunExists())
            ShowLastPoll();
        else
            SetStatus(TStatusPanel::General, runtext::General);
        emit HandOverEnded();
    });
}

TWorkspaceCore::~TWorkspaceCore() {
    // The workspace outlives the core.
    m_workspace.CloseExportFile = nullptr;
}

QString TWorkspaceCore::StatusText(TStatusPanel panel) const {
    return m_status[size_t(panel)];
}

void TWorkspaceCore::SetStatus(TStatusPanel panel, const QString& text) {
    m_status[size_t(panel)] = text;
    // Emitted even when the text is the same as before.
    emit StatusChanged(panel, text);
}

void TWorkspaceCore::ShowHandOverTitle() {
    // The oldest command not ended is the one on the line, or the next to have it.
    SetStatus(TStatusPanel::General,
              QStringLiteral("Command from pollara-cli: ") + m_handOverJobs->RunningTitle());
}

void TWorkspaceCore::ShowLastPoll() {
    SetStatus(TStatusPanel::General, m_workspace.LastDataPollText());
}

// Calls must come in pairs, since the count is not clamped. With two overlapping commands it goes
// 0, 1, 2, 1, 0, and the signal is emitted only at the first step (true) and the last (false).
void TWorkspaceCore::CommandRunning(bool running) {
    const bool before = CommandsRunning();
    m_commandsRunning += running ? 1 : -1;
    if (CommandsRunning() != before) emit CommandsRunningChanged(CommandsRunning());
}

void TWorkspaceCore::ExportRow(TTarsaSeriesDisplay& display) {
    // Tested before the count is raised, so this early return has nothing to undo.
    if (m_export.ResetBlockedByManualExport()) {
        m_prompts.Information(commandtext::ManualExportRunning);
        return;
    }
    CommandRunning(true);
    try {
        m_export.GridExportClick(display);
    } catch (const std::exception& failure) {
        // A failure is reported here and goes no further, so the count is still lowered below.
        ReportFailure(m_prompts,
                      QStringLiteral("An error occurred while trying to process the display "
                                     "reset button click: "),
                      failure, false);
    }
    CommandRunning(false);
}

// The callbacks capture this core, so the returned host must not be used after it is gone.
TCommandHost TWorkspaceCore::HandOverHost() {
    TCommandHost host;
    host.Environment = &m_workspace.Environment;
    host.Logs = &m_workspace.Logs;
    // As a change made on the page: Save is enabled, and the environment is saved on request
    // and at shutdown.
    host.EnvironmentChanged = [this](QString&) {
        // Only marks the change and reports success; the error text stays untouched.
        CallOnThreadOf(this, [this] { m_workspace.MarkEnvironmentChanged(); });
        return true;
    };
    host.ExportOnReset = [this](TTarsaSeriesDisplay& display) {
        CallOnThreadOf(this, [&] {
            // Unlike ExportRow, this skips the row without a notice when a manual export blocks
            // it.
            if (!m_export.ResetBlockedByManualExport()) m_export.ExportBeforeReset(display);
        });
    };
    return host;
}

// If two displays share an address, the first in list order wins.
QString TWorkspaceCore::DisplayName(TrafficLine line, const QString& address) const {
    if (line != TrafficLine::Poll) return {};
    for (const TAcqDisplayList& list : m_workspace.Environment.AcqDisplays)
        for (const auto& display : list) {
            // Held over both the comparison and the copy of the name, so the two belong to the
            // same display state.
            std::lock_guard lock(display->FieldLock);
            if (display->DisplayAddress == address) return display->DisplayName;
        }
    return {};
}

} // namespace pollara
