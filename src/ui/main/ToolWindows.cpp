#include "ui/main/ToolWindows.h"

#include "history/HistoryRecorder.h"
#include "ui/fleet/FleetSettingsWindow.h"
#include "ui/insight/LinkStatisticsView.h"
#include "ui/insight/TrafficMonitorWindow.h"
#include "ui/trends/TrendsWindow.h"
#include "workspace/WorkspaceCore.h"

namespace pollara {

namespace {

void BringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

TToolWindows::TToolWindows(TWorkspaceCore& core, QWidget* owner) : m_core(core), m_owner(owner) {}

void TToolWindows::ShowLinkStatistics() {
    TWorkspace& workspace = m_core.Workspace();
    if (!m_linkStatistics) {
        m_linkStatistics = new TfrmLinkStatistics(
            workspace.LinkInsight.Statistics,
            [this](TrafficLine line, const QString& address) {
                return m_core.DisplayName(line, address);
            },
            m_owner,
            [&workspace] {
                // Passes the poll history had to drop (its queue was full) are counted here.
                QString text = workspace.Publisher.StatusText();
                const THistoryRecorder* history = workspace.History();
                if (const uint64_t dropped = history ? history->DroppedPasses() : 0; dropped > 0)
                    text += QStringLiteral("\nPoll history: %1 passes not recorded (the disk did "
                                           "not keep up)")
                                .arg(dropped);
                return text;
            });
    }
    BringToFront(m_linkStatistics);
}

void TToolWindows::ShowTrafficMonitor() {
    if (!m_trafficMonitor) {
        m_trafficMonitor = new TfrmTrafficMonitor(m_core.Workspace().LinkInsight.Traffic, m_owner);
        m_trafficMonitor->setAttribute(Qt::WA_DeleteOnClose);
    }
    BringToFront(m_trafficMonitor);
}

// The plot reads the poll history on a thread of its own.
void TToolWindows::ShowTrends() {
    if (!m_trends) {
        m_trends = new TfrmTrends(m_core.Workspace().Home(), m_core.Workspace().Prompts(), m_owner);
        m_trends->setAttribute(Qt::WA_DeleteOnClose);
    }
    BringToFront(m_trends);
}

// Closing it lets a run in progress finish its current display: the window goes when it has.
void TToolWindows::ShowFleetSettings() {
    if (!m_fleetSettings) m_fleetSettings = new TfrmFleetSettings(m_core, m_owner);
    BringToFront(m_fleetSettings);
}

} // namespace pollara
