#include "ui/export/ExportGroup.h"

#include "ui/main/UiSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pollara {

TExportGroup::TExportGroup(TExportController& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("Data Exporting"), parent), m_controller(controller)
{
    setObjectName(QStringLiteral("m_gbDataExporting"));
    m_rdoExcelSpreadsheet = new QRadioButton(QStringLiteral("Spreadsheet"), this);
    m_rdoExcelSpreadsheet->setObjectName(QStringLiteral("m_rdoExcelSpreadsheet"));
    m_rdoExcelSpreadsheet->setChecked(true);
    m_edtFileName = SettingEdit(this, "m_edtFileName");
    m_edtFileName->setReadOnly(true);
    m_btnOpenFile = Button(this, "m_btnOpenFile", QStringLiteral("Open File"));
    MarkNotAvailable(m_btnOpenFile);
    m_btnExportNow = Button(this, "m_btnExportNow", QStringLiteral("Export Now"));
    m_btnExportNow->setEnabled(m_controller.FileOpen());
    m_chkExportOnReset = new QCheckBox(QStringLiteral("Export on Reset"), this);
    m_chkExportOnReset->setObjectName(QStringLiteral("m_chkExportOnReset"));
    auto layout = new QHBoxLayout(this);
    layout->addWidget(m_rdoExcelSpreadsheet);
    layout->addWidget(new QLabel(QStringLiteral("File:"), this));
    layout->addWidget(m_edtFileName, 1);
    layout->addWidget(m_btnOpenFile);
    layout->addWidget(m_btnExportNow);
    layout->addWidget(m_chkExportOnReset);
}

bool TExportGroup::HasFocusedControl() const
{
    const QWidget* focus = QApplication::focusWidget();
    for (const QWidget* control :
         {static_cast<const QWidget*>(m_edtFileName), static_cast<const QWidget*>(m_chkExportOnReset),
          static_cast<const QWidget*>(m_btnExportNow), static_cast<const QWidget*>(m_btnOpenFile),
          static_cast<const QWidget*>(m_rdoExcelSpreadsheet)})
        if (focus && focus == control)
            return true;
    return false;
}

void TExportGroup::FocusFirst()
{
    m_rdoExcelSpreadsheet->setFocus(Qt::TabFocusReason);
}

} // namespace pollara
