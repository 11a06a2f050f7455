#pragma once
// The "Data Exporting" group below the acquisition pages: the spreadsheet choice, the file
// name, "Open File for Export"/"Close File", and the group "When to Export" with "Export All
// Displays Now", "Export on Reset" and the automatic export's Start/Stop, start time and
// interval, and when a new workbook starts (rollover). A view over TExportController: the controls
// call it and are redrawn from it.
#include "export/ExportController.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pollara {

class TExportGroup : public QGroupBox {
    Q_OBJECT
  public:
    // The group's help page (F1 while one of its controls has the focus).
    static constexpr int kHelpContext = 141;

    TExportGroup(TExportController& controller, QWidget* parent = nullptr);

    // True when one of the group's controls has the keyboard focus.
    bool HasFocusedControl() const;
    // The controls whose hints the Screen Tips command switches.
    QList<QWidget*> ScreenTipControls() const;
    // Tab from the grid's last cell lands on the first control of the group.
    void FocusFirst();
    // Redraws captions, hints and enabled states from the controller.
    void Refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void m_btnOpenFileClick();
    void m_cboExportEveryChange(const QString& text);
    void m_cboRolloverExit();

    TExportController& m_controller;
    QRadioButton* m_rdoExcelSpreadsheet = nullptr;
    QLineEdit* m_edtFileName = nullptr;
    QPushButton* m_btnOpenFile = nullptr;
    QGroupBox* m_grpWhenToExport = nullptr;
    QPushButton* m_btnExportNow = nullptr;
    QCheckBox* m_chkExportOnReset = nullptr;
    QPushButton* m_btnExportStartStop = nullptr;
    QLabel* m_lblStartingAt = nullptr;
    QLineEdit* m_edtStartTime = nullptr;
    QComboBox* m_cboExportEvery = nullptr;
    QComboBox* m_cboRollover = nullptr;
    bool m_refusingExit = false;
};

} // namespace pollara
