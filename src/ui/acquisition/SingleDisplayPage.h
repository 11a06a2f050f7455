#pragma once
// The single display page of data acquisition: the current display's address, name and
// version, its operation parameters, its user defined value and the trigger buttons. A view
// over TAcqWorkspaceController; the settings group applies the settings editor's rules.
#include "lines/ParamOperations.h"
#include "workspace/AcqWorkspaceController.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pollara {

class TDeviceCommandRunner;
class TParamOperationsRunner;
class TSettingsGroup;

class TSingleDisplayPage : public QWidget, public TParamOperationsView {
    Q_OBJECT
  public:
    // The page's help page (F1).
    static constexpr int kHelpContext = 210;

    TSingleDisplayPage(TAcqWorkspaceController& controller, QWidget* parent = nullptr);

    // The controls whose hints the Screen Tips command switches.
    QList<QWidget*> ScreenTipControls() const;

    // Every control disabled, every field emptied and greyed.
    void Clear();
    // Shows the controller's current display (or nothing).
    void Refresh();
    // Start-up: the hidden "StartConstantRead" button is shown when the environment asks.
    void ShowConstantRead();
    // The page became visible: the address field takes the focus when it can be edited.
    void FocusFirstField();
    // The runner of the device commands ("Input 1", "Input 2", the user value's "Write").
    void SetCommandRunner(TDeviceCommandRunner* runner) { m_commandRunner = runner; }
    // The runner of the parameter operations ("Read", "Write", "Scan for Version",
    // "StartConstantRead"); the page is its view.
    void SetParamRunner(TParamOperationsRunner* runner);
    TSettingsGroup* SettingsGroup() const { return m_grpSettings; }

  signals:
    // The current display's address or name changed.
    void DisplayEdited();
    void DisplayTitleChanged(const QString& title);
    // "Include Value in Data Export" was clicked for the current display.
    void IncludeValueInExportClicked(bool include);

  public:
    // What the parameter operations report, shown on the page: the buttons of what they
    // allow, the settings read or written, the records changed.
    void StateChanged(const TParamPageState& state) override;
    void SettingsChanged(TTarsaSeriesDisplay& display) override;
    void DisplaysChanged() override { Refresh(); }

  private:
    void Build(QWidget* page);
    void ReadClicked();
    void WriteClicked();
    void ScanClicked();
    void ConstantReadClicked();
    void ApplyClicked();
    void ApplyRunState(TWorkspace::RunStatus status, bool relock);
    void TriggerClicked(int input);
    void WriteUserValueClicked();
    void UserValueEdited(const QString& text);
    void IncludeValueClicked(bool checked);

    TAcqWorkspaceController& m_controller;
    TPrompts& m_prompts;
    QLineEdit* m_edtDisplayAddress = nullptr;
    QLineEdit* m_edtDisplayName = nullptr;
    QPushButton* m_btnApply = nullptr;
    QLabel* m_lblVersion = nullptr;
    QPushButton* m_btnScanDisplayForVersionInfo = nullptr;
    TSettingsGroup* m_grpSettings = nullptr;
    QLineEdit* m_edtSerialValue = nullptr;
    QPushButton* m_btnWriteVariables = nullptr;
    QCheckBox* m_chkIncludeValueInExport = nullptr;
    QPushButton* m_btnTriggerInput1 = nullptr;
    QPushButton* m_btnTriggerInput2 = nullptr;
    QPushButton* m_btnConstantRead = nullptr;
    TDeviceCommandRunner* m_commandRunner = nullptr;
    TParamOperationsRunner* m_paramRunner = nullptr;
};

} // namespace pollara
