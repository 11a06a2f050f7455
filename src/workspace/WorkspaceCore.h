#pragma once
// The controllers over one workspace and the wiring between them, without widgets: data
// acquisition and distribution, the data export (a row before each reset with "Export on
// Reset", the workbook closed at shutdown), the commands handed over from pollara-cli, and
// the four texts of the status bar. The window is a view over it.
//
//     TWorkspaceCore core(workspace);
//     connect(&core, &TWorkspaceCore::StatusChanged, ...);   // "DA: Running", "DE: Waiting"
//     connect(&core, &TWorkspaceCore::CommandsRunningChanged, ...); // hold the window
#include "export/ExportController.h"
#include "handover/CommandJobs.h"
#include "linklog/TrafficRing.h"
#include "workspace/AcqWorkspaceController.h"
#include "workspace/DistWorkspaceController.h"

#include <QObject>

#include <array>

namespace pollara {

// The panels of the status bar, left to right.
enum class TStatusPanel { Acquisition, Distribution, Export, General };
inline constexpr int kStatusPanelCount = 4;

class TWorkspaceCore : public QObject {
    Q_OBJECT
  public:
    // `workspace` outlives the core.
    explicit TWorkspaceCore(TWorkspace& workspace, QObject* parent = nullptr);
    ~TWorkspaceCore() override;

    TWorkspace& Workspace() { return m_workspace; }
    TAcqWorkspaceController& Acquisition() { return m_acquisition; }
    TDistWorkspaceController& Distribution() { return m_distribution; }
    TExportController& Export() { return m_export; }

    // Commands from pollara-cli run here one at a time, in the acquisition line's queue
    // behind the window's own.
    TCommandJobs& HandOverJobs() { return *m_handOverJobs; }
    // What those commands work on: this workspace's environment, logs and export.
    TCommandHost HandOverHost();

    QString StatusText(TStatusPanel panel) const;

    // A command that holds the window began (true) or ended (false): a device command, a
    // parameter operation, a row export, a command from pollara-cli. They can overlap (one
    // waits in the line's queue behind the other): the window is free when the last has ended.
    void CommandRunning(bool running);
    bool CommandsRunning() const { return m_commandsRunning > 0; }

    // The grid's export button: the display's row of the open workbook, written while the
    // window is held, as for a reset.
    void ExportRow(TTarsaSeriesDisplay& display);

    // The name of the display that has `address` on the line (empty when none has).
    QString DisplayName(TrafficLine line, const QString& address) const;

  signals:
    void StatusChanged(TStatusPanel panel, const QString& text);
    void CommandsRunningChanged(bool running);
    // A command from pollara-cli started, or ended (what it changed is shown again).
    void HandOverStarted();
    void HandOverEnded();

  private:
    void SetStatus(TStatusPanel panel, const QString& text);
    void ShowHandOverTitle();
    void ShowLastPoll();

    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    TAcqWorkspaceController m_acquisition;
    TDistWorkspaceController m_distribution;
    TExportController m_export;
    TCommandJobs* m_handOverJobs = nullptr;
    int m_commandsRunning = 0;
    std::array<QString, kStatusPanelCount> m_status;
};

} // namespace pollara
