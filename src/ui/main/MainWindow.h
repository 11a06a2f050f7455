#pragma once
// TfrmPollaraMain, the one main window "Pollara Pro": the shell around the pages. It holds the
// menus, the status bar, help, start-up and shutdown; the "Data Acquisition" tab (the display
// list page, the single display page and the data exporting group) and the "Data
// Distribution" tab are pages of their own, each a view over a controller of the workspace.
#include "app/AcqWorkspaceController.h"
#include "app/CommandJobs.h"
#include "app/DistWorkspaceController.h"
#include "export/ExportController.h"
#include "ui/main/ToolImages.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;

namespace pollara {

class TAcqListPage;
class TDeviceCommandRunner;
class TParamOperationsRunner;
class TfrmLinkStatistics;
class TfrmTrafficMonitor;
class TfrmTrends;
class TDistributionPage;
class TExportGroup;
class THelpWindow;
class TSingleDisplayPage;

class TfrmPollaraMain : public QMainWindow {
    Q_OBJECT
  public:
    // The smallest frame the window may have.
    static constexpr int kMinimumFrameWidth = 799;
    static constexpr int kMinimumFrameHeight = 599;

    // `workspace` has not read its environment yet; `helpFolder` holds the HTML help pages.
    TfrmPollaraMain(TWorkspace& workspace, const QString& helpFolder, QWidget* parent = nullptr);
    ~TfrmPollaraMain() override;

    TWorkspace& Workspace() { return m_workspace; }
    TAcqWorkspaceController& AcqController() { return m_acqController; }
    TExportController& ExportController() { return m_exportController; }
    TDistributionPage& DistributionPage() { return *m_distributionPage; }

    void SetScreenTips(bool on);
    void OpenHelp(int context);
    int HelpContextForFocus() const;
    QString StatusPanelText(int panel) const;
    THelpWindow* HelpWindow() const { return m_helpWindow; }

    // Commands handed over from pollara-cli run here, one at a time, and lock the window as
    // the same command from the page does.
    TCommandJobs& HandOverJobs() { return *m_handOverJobs; }
    // What those commands work on: this window's environment, logs and export.
    TCommandHost HandOverHost();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildMenus();
    void BuildPages();
    void BuildStatusBar();
    void StartUp();
    void ApplyWindowSettings();
    void ApplyFrameSize();
    void CollectWindowSettings(TEnvironmentData& data);
    void SetStatusPanel(int panel, const QString& text);
    void OpenWebPage(const QString& address);
    void EditCommand(int command);
    void AcqRunStateChanged(TWorkspace::RunStatus status, bool relock);
    void AcqRefresh();
    void ConnectExport();
    void GridExportClicked(int row);
    // A device command locks the window while it uses the line (the window still paints).
    void LockForCommand(bool locked);
    void HandOverStarted();
    void HandOverEnded();
    void ShowHandOverTitle();
    void DistRunStateChanged();
    void Timer1Timer();
    void ShowLinkStatistics();
    void ShowTrafficMonitor();
    void ShowTrends();
    QString LinkDisplayName(TrafficLine line, const QString& address) const;

    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    QString m_helpFolder;
    TAcqWorkspaceController m_acqController;
    TDistWorkspaceController m_distController;
    TExportController m_exportController;
    TToolImages m_toolImages;

    QMenu* m_mniFile = nullptr;
    QMenu* m_mniEdit = nullptr;
    QMenu* m_mniTools = nullptr;
    QMenu* m_mniHelp = nullptr;
    QAction* m_mniSave = nullptr;
    QAction* m_mniCut = nullptr;
    QAction* m_mniCopy = nullptr;
    QAction* m_mniPaste = nullptr;
    QAction* m_mniDataAcquisitionSettings = nullptr;
    QAction* m_mniDataAcquisitionComPortTest = nullptr;
    QAction* m_mniDataDistributionSettings = nullptr;
    QAction* m_mniDataDistributionComPortTest = nullptr;
    QAction* m_mniScreenTips = nullptr;
    QAction* m_mniShowTutorialonStartup = nullptr;

    QTabWidget* m_pcMain = nullptr;
    QWidget* m_tsDataAcquisition = nullptr;
    QTabWidget* m_pcTarsaDisplays = nullptr;
    TAcqListPage* m_acqListPage = nullptr;
    TSingleDisplayPage* m_singleDisplayPage = nullptr;
    TExportGroup* m_exportGroup = nullptr;
    TDeviceCommandRunner* m_commandRunner = nullptr;
    TParamOperationsRunner* m_paramRunner = nullptr;
    TDistributionPage* m_distributionPage = nullptr;
    TCommandJobs* m_handOverJobs = nullptr;
    int m_commandLocks = 0; // commands that hold the window locked

    std::array<QLabel*, 4> m_statusPanels{};
    THelpWindow* m_helpWindow = nullptr;
    QPointer<TfrmLinkStatistics> m_linkStatistics;
    QPointer<TfrmTrafficMonitor> m_trafficMonitor;
    QPointer<TfrmTrends> m_trends;
    // Start-up timer: opens the tutorial once when asked to.
    QTimer* m_timer1 = nullptr;
    // The stored frame size, applied once the platform knows the frame's margins.
    QSize m_storedFrameSize;
    bool m_shownOnce = false;
    bool m_closed = false;           // shutdown has begun
    bool m_shutdownFinished = false; // the window may close
};

} // namespace pollara
