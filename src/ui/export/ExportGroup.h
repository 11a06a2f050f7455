#pragma once
// The "Data Exporting" group below the acquisition pages: the spreadsheet choice, the file
// name, "Open File", "Export Now" and "Export on Reset". A view over TExportController; the
// spreadsheet export is wired here.
#include "app/ExportController.h"

#include <QGroupBox>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pollara {

class TExportGroup : public QGroupBox {
    Q_OBJECT
public:
    TExportGroup(TExportController& controller, QWidget* parent = nullptr);

    // True when one of the group's controls has the keyboard focus (help context 141).
    bool HasFocusedControl() const;
    // Tab from the grid's last cell lands on the first control of the group.
    void FocusFirst();

private:
    TExportController& m_controller;
    QRadioButton* m_rdoExcelSpreadsheet = nullptr;
    QLineEdit* m_edtFileName = nullptr;
    QPushButton* m_btnOpenFile = nullptr;
    QPushButton* m_btnExportNow = nullptr;
    QCheckBox* m_chkExportOnReset = nullptr;
};

} // namespace pollara
