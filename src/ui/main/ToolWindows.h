#pragma once
// The tool windows beside the main window: "Link Statistics", "Traffic Monitor", "Trends" and
// "Fleet Settings".
// Each is made when first asked for and brought to the front afterwards; closing the monitor
// or the plot destroys it, so that the workers stop publishing frames to it and the history is
// no longer read.
#include <QPointer>

class QWidget;

namespace pollara {

class TfrmLinkStatistics;
class TfrmTrafficMonitor;
class TfrmTrends;
class TfrmFleetSettings;
class TWorkspaceCore;

class TToolWindows {
  public:
    // The windows are children of `owner`; `core` outlives them.
    TToolWindows(TWorkspaceCore& core, QWidget* owner);

    void ShowLinkStatistics();
    void ShowTrafficMonitor();
    void ShowTrends();
    void ShowFleetSettings();

  private:
    TWorkspaceCore& m_core;
    QWidget* m_owner;
    QPointer<TfrmLinkStatistics> m_linkStatistics;
    QPointer<TfrmTrafficMonitor> m_trafficMonitor;
    QPointer<TfrmTrends> m_trends;
    QPointer<TfrmFleetSettings> m_fleetSettings;
};

} // namespace pollara
