#pragma once
// The "Data Acquisition" tab: the "All Displays" page and the single display page, the "Data
// Exporting" group below them, and the runners of the device commands and parameter
// operations they start. A view over the workspace core's acquisition and export.
#include "workspace/WorkspaceCore.h"

#include <QWidget>

class QTabWidget;

namespace pollara {

class TAcqListPage;
class TDeviceCommandRunner;
class TExportGroup;
class TParamOperationsRunner;
class TSingleDisplayPage;

class TAcquisitionPage : public QWidget {
    Q_OBJECT
  public:
    explicit TAcquisitionPage(TWorkspaceCore& core, QWidget* parent = nullptr);

    TAcqListPage& ListPage() const { return *m_acqListPage; }
    TSingleDisplayPage& SinglePage() const { return *m_singleDisplayPage; }
    TExportGroup& ExportGroup() const { return *m_exportGroup; }
    TDeviceCommandRunner& CommandRunner() const { return *m_commandRunner; }
    TParamOperationsRunner& ParamRunner() const { return *m_paramRunner; }

    // Start-up: the "All Displays" page on the stored type.
    void StartUp(int storedType);
    // A failed start-up: the single display page shows nothing and takes no input.
    void DisableSinglePage();
    // A device command or a parameter operation is using the line.
    bool Busy() const;
    // The help page of the control that has the focus (F1).
    int HelpContext() const;
    // The controls whose hints the Screen Tips command switches.
    QList<QWidget*> ScreenTipControls() const;

  signals:
    // The Trends button beside the grid.
    void TrendsRequested();

  private:
    void BuildRunners(TWorkspaceCore& core);
    void ExportButtonClicked(int row);

    TWorkspaceCore& m_core;
    QTabWidget* m_pcTarsaDisplays = nullptr;
    TAcqListPage* m_acqListPage = nullptr;
    TSingleDisplayPage* m_singleDisplayPage = nullptr;
    TExportGroup* m_exportGroup = nullptr;
    TDeviceCommandRunner* m_commandRunner = nullptr;
    TParamOperationsRunner* m_paramRunner = nullptr;
};

} // namespace pollara
