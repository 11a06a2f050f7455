#pragma once
// The single display page of data acquisition: the current display's address, name and
// version, its operation parameters, its user defined value and the trigger buttons. A view
// over TAcqWorkspaceController; the settings editor of the page grows here.
#include "app/AcqWorkspaceController.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pollara {

class TSingleDisplayPage : public QWidget {
    Q_OBJECT
public:
    TSingleDisplayPage(TAcqWorkspaceController& controller, QWidget* parent = nullptr);

    // Every control disabled, every field emptied and greyed.
    void Clear();
    // Shows the controller's current display (or nothing).
    void Refresh();
    // Start-up: the hidden "StartConstantRead" button is shown when the environment asks.
    void ShowConstantRead();
    // The page became visible: the address field takes the focus when it can be edited.
    void FocusFirstField();

signals:
    // The current display's address or name changed.
    void DisplayEdited();
    void DisplayTitleChanged(const QString& title);
    // "Include Value in Data Export" was clicked for the current display.
    void IncludeValueInExportClicked(bool include);

private:
    void Build(QWidget* page);
    void ApplyClicked();
    void ApplyRunState(TWorkspace::RunStatus status, bool relock);

    TAcqWorkspaceController& m_controller;
    TPrompts& m_prompts;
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
};

} // namespace pollara
