#pragma once
// TfrmPollaraMain, the one main window "Pollara Pro": the shell around the pages. It holds the
// menus, the status bar, help, start-up and shutdown; the "Data Acquisition" tab (the display
// list page, the single display page and the data exporting group) and the "Data
// Distribution" tab are pages of their own. The controllers and the wiring between them are
// the workspace core's (TWorkspaceCore); the window shows what it reports.
#include "ui/acquisition/AcqListPage.h"
#include "ui/main/ToolImages.h"
#include "ui/main/ToolWindows.h"
#include "workspace/WorkspaceCore.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;

namespace pollara {

class TAcquisitionPage;
class TDistributionPage;
class THelpWindow;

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
    TAcqWorkspaceController& AcqController() { return m_core.Acquisition(); }
    TExportController& ExportController() { return m_core.Export(); }
    TDistributionPage& DistributionPage() { return *m_distributionPage; }

    void SetScreenTips(bool on);
    void OpenHelp(int context);
    int HelpContextForFocus() const;
    QString StatusPanelText(int panel) const;
    THelpWindow* HelpWindow() const { return m_helpWindow; }

    // Commands handed over from pollara-cli run here, one at a time, and lock the window as
    // the same command from the page does.
    TCommandJobs& HandOverJobs() { return m_core.HandOverJobs(); }
    // What those commands work on: this window's environment, logs and export.
    TCommandHost HandOverHost() { return m_core.HandOverHost(); }
    // The close has done its work (the window hid at once, when it was asked).
    bool ShutdownFinished() const { return m_shutdownFinished; }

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
    void SetStatusPanel(TStatusPanel panel, const QString& text);
    void OpenWebPage(const QString& address);
    using TEditCommand = TAcqListPage::EditCommand;
    void EditCommand(TEditCommand command);
    void AcqRunStateChanged(TWorkspace::RunStatus status, bool relock);
    // A command that uses the line locks the window (it still paints).
    void HoldForCommand(bool locked);
    void DistRunStateChanged();
    void Timer1Timer();

    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    QString m_helpFolder;
    TWorkspaceCore m_core;
    TToolWindows m_toolWindows;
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
    TAcquisitionPage* m_acquisitionPage = nullptr;
    TDistributionPage* m_distributionPage = nullptr;

    std::array<QLabel*, kStatusPanelCount> m_statusPanels{};
    THelpWindow* m_helpWindow = nullptr;
    // Start-up timer: opens the tutorial once when asked to.
    QTimer* m_timer1 = nullptr;
    // The stored frame size, applied once the platform knows the frame's margins.
    QSize m_storedFrameSize;
    bool m_shownOnce = false;
    bool m_closed = false;           // shutdown has begun
    bool m_shutdownFinished = false; // the window may close
};

} // namespace pollara
