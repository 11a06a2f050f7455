#pragma once
// TfrmPollaraMain, the one main window "Pollara Pro": menus, the "Data Acquisition" and
// "Data Distribution" tabs, the status bar, start-up and shutdown. The workspace behind it
// owns the lists, the logs and the worker threads; the window's handlers call small
// operations on it and on the acquisition list rules.
#include "app/Workspace.h"
#include "programming/ParamDefinitions.h"
#include "ui/main/ToolImages.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace pollara {

class TAcqGridModel;
class TAcqGridView;
class TDistributionPanels;
class THelpWindow;
class TVcrControls;

class TfrmPollaraMain : public QMainWindow {
    Q_OBJECT
public:
    // `home` holds "Pollara.ini" and the logs; `helpFolder` the HTML help pages.
    TfrmPollaraMain(const QString& home, TPrompts& prompts, const QString& helpFolder,
                    QWidget* parent = nullptr);
    ~TfrmPollaraMain() override;

    TWorkspace& Workspace() { return *m_workspace; }

    // Operations other parts of the program call.
    void SetScreenTips(bool on);
    void SetUpDisplayGrid(int type);
    void ClearDisplayPage();
    void RefreshDisplayPage();
    void DeleteCurrentDisplay();
    void OpenHelp(int context);
    int HelpContextForFocus() const;
    QString StatusPanelText(int panel) const;
    THelpWindow* HelpWindow() const { return m_helpWindow; }
    TTarsaSeriesDisplay* CurrentDisplay = nullptr;
    int CurrentDisplayType = 0;
    // The parameter definitions of the shown display's firmware version.
    TParamDefinitions ParamDefinitions;

    // Menus and commands.
    QMenu* m_mniFile = nullptr;
    QMenu* m_mniEdit = nullptr;
    QMenu* m_mniTools = nullptr;
    QMenu* m_mniHelp = nullptr;
    QAction* m_mniSave = nullptr;
    QAction* m_mniExit = nullptr;
    QAction* m_mniCut = nullptr;
    QAction* m_mniCopy = nullptr;
    QAction* m_mniPaste = nullptr;
    QAction* m_mniDataAcquisitionSettings = nullptr;
    QAction* m_mniDataDistributionSettings = nullptr;
    QAction* m_mniDataAcquisitionComPortTest = nullptr;
    QAction* m_mniDataDistributionComPortTest = nullptr;
    QAction* m_mniReadAllDisplays = nullptr;
    QAction* m_mniDefaultColumnWidths = nullptr;
    QAction* m_mniContents = nullptr;
    QAction* m_mniScreenTips = nullptr;
    QAction* m_mniShowTutorialonStartup = nullptr;
    QAction* m_mniOtherHalcyraProducts = nullptr;
    QAction* m_mniTechnicalSupport = nullptr;
    QAction* m_mniAboutPollara = nullptr;
    QAction* m_mniLinkToHalcyra = nullptr;

    // Pages.
    QTabWidget* m_pcMain = nullptr;
    QWidget* m_tsDataAcquisition = nullptr;
    QWidget* m_tsDataDistribution = nullptr;
    QTabWidget* m_pcTarsaDisplays = nullptr;
    QWidget* m_tsAllDisplays = nullptr;
    QWidget* m_tsOneDisplay = nullptr;
    QTabWidget* m_pcDistDisplays = nullptr;

    // "All Displays" of the acquisition page.
    QComboBox* m_cboDisplayType = nullptr;
    QPushButton* m_btnAddTarsaDisplay = nullptr;
    QPushButton* m_btnDeleteTarsaDisplay = nullptr;
    TVcrControls* m_oAcqVCRControls = nullptr;
    TAcqGridModel* m_acqGridModel = nullptr;
    TAcqGridView* m_grdTarsaDisplays = nullptr;

    // The single display page.
    QLineEdit* m_edtDisplayAddress = nullptr;
    QLineEdit* m_edtDisplayName = nullptr;
    QPushButton* m_btnApply = nullptr;
    QLabel* m_lblVersion = nullptr;
    QPushButton* m_btnScanDisplayForVersionInfo = nullptr;
    QGroupBox* m_grpSettings = nullptr;
    QLineEdit* m_edtPreset1 = nullptr;
    QLineEdit* m_edtPreset2 = nullptr;
    QLineEdit* m_edtInitialValue = nullptr;
    QLineEdit* m_edtInput1Factor = nullptr;
    QLineEdit* m_edtInput2Factor = nullptr;
    QLineEdit* m_edtClockOffset = nullptr;
    QLabel* m_lblTimerType = nullptr;
    QGroupBox* m_grpPacingTime = nullptr;
    QRadioButton* m_rdoSecondsPerPiece = nullptr;
    QRadioButton* m_rdoPiecesPerHours = nullptr;
    QLineEdit* m_edtSecondsPerPiece = nullptr;
    QComboBox* m_cboSecondsPerPiece = nullptr;
    QLineEdit* m_edtPiecesPerHours1 = nullptr;
    QLineEdit* m_edtPiecesPerHours2 = nullptr;
    QPushButton* m_btnReadParameters = nullptr;
    QPushButton* m_btnWriteParameters = nullptr;
    QLineEdit* m_edtSerialValue = nullptr;
    QPushButton* m_btnWriteVariables = nullptr;
    QCheckBox* m_chkIncludeValueInExport = nullptr;
    QPushButton* m_btnTriggerInput1 = nullptr;
    QPushButton* m_btnTriggerInput2 = nullptr;
    QPushButton* m_btnConstantRead = nullptr;

    // Distribution page: the type box and run controls; the rest of its controls.
    QComboBox* m_cboDistDisplayType = nullptr;
    TVcrControls* m_oDistVCRControls = nullptr;
    TDistributionPanels* m_distPanels = nullptr;

    // Data exporting group.
    QGroupBox* m_gbDataExporting = nullptr;
    QRadioButton* m_rdoExcelSpreadsheet = nullptr;
    QLineEdit* m_edtFileName = nullptr;
    QPushButton* m_btnOpenFile = nullptr;
    QPushButton* m_btnExportNow = nullptr;
    QCheckBox* m_chkExportOnReset = nullptr;

    // Start-up timer: opens the tutorial once when asked to.
    QTimer Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BuildAcquisitionPage();
    void BuildSingleDisplayPage(QWidget* page);
    void BuildDistributionPage();
    void BuildExportGroup(QWidget* parent);
    void BuildStatusBar();
    void StartUp();
    void ApplyWindowSettings();
    void CollectWindowSettings(TEnvironmentData& data);
    void SetStatusPanel(int panel, const QString& text);
    QWidget* FocusedControl() const;
    // Loads the definition file of the display's version (a failure is shown as a warning)
    // and remembers that version as loaded.
    void LoadParameterDefinitions(const TTarsaSeriesDisplayFields& display);
    void OpenWebPage(const QString& address);

    // Handlers.
    void m_cboDisplayTypeChange();
    void m_btnAddTarsaDisplayClick();
    void m_btnDeleteTarsaDisplayClick();
    void m_btnApplyClick();
    void m_grdTarsaDisplaysRowChanged(int row);
    void m_grdTarsaDisplaysLampClick(int row);
    void m_grdTarsaDisplaysCommentEdited(int row, const QString& text);
    void m_grdTarsaDisplaysColumnResized(int column, int width);
    void m_grdTarsaDisplaysDeleteKey();
    void m_pcTarsaDisplaysChange(int page);
    void m_mniDefaultColumnWidthsClick();
    void m_mniCutClick();
    void m_mniCopyClick();
    void m_mniPasteClick();
    void m_oAcqVCRControlsClick(int button);
    void AcqRunStateChanged();
    void AcqRefresh();
    void DistRunStateChanged();
    void Timer1Timer();

    QString m_helpFolder;
    TPrompts& m_prompts;
    std::unique_ptr<TWorkspace> m_workspace;
    TToolImages m_toolImages;
    std::array<QLabel*, 4> m_statusPanels{};
    THelpWindow* m_helpWindow = nullptr;
    bool m_shownOnce = false;
    bool m_closed = false;
    bool m_snappingLampColumn = false;
    TWorkspace::RunStatus m_shownAcqStatus = TWorkspace::RunStatus::Stopped;
};

} // namespace pollara
