#pragma once
// "Web Access": whether the web page for supervisors (and /metrics) is served, on which
// address and port, and the files its token and certificate come from. The token itself is
// never asked for here, kept or shown.
#include "storage/Prompts.h"
#include "storage/WebAccessSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pollara {

class TWorkspace;

class TfrmWebAccess : public QDialog {
    Q_OBJECT
  public:
    // `url`: where the page is served now ("" when it is not).
    TfrmWebAccess(const TWebSettings& settings, const QString& url, TPrompts& prompts,
                  QWidget* parent = nullptr);

    // The settings as OK left them; the opening settings otherwise.
    const TWebSettings& Settings() const { return m_settings; }

    QCheckBox* m_chkEnabled;
    QLineEdit* m_edtAddress;
    QSpinBox* m_spnPort;
    QLineEdit* m_edtTokenFile;
    QLabel* m_lblState;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;

    void accept() override;

  private:
    TWebSettings Entered() const;

    TWebSettings m_settings;
    TPrompts& m_prompts;
};

// The menu command: edits the workspace's web settings; on a change marks the environment
// changed and applies them at once.
void OpenWebAccess(QWidget* parent, TWorkspace& workspace);

} // namespace pollara
