#pragma once
// "Publishing": where every display's state goes after each pass (an MQTT broker), with the
// user name and the file the password is read from. The password itself is never asked for
// here, kept or shown.
#include "storage/Prompts.h"
#include "storage/PublishSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pollara {

class TWorkspace;

class TfrmPublishing : public QDialog {
    Q_OBJECT
  public:
    TfrmPublishing(const TPublishSettings& settings, TPrompts& prompts, QWidget* parent = nullptr);

    // The settings as OK left them; the opening settings otherwise.
    const TPublishSettings& Settings() const { return m_settings; }

    QCheckBox* m_chkEnabled;
    QLineEdit* m_edtBrokerUrl;
    QLineEdit* m_edtCaFile;
    QLineEdit* m_edtUserName;
    QLineEdit* m_edtPasswordFile;
    QLabel* m_lblPasswordNote;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;

    void accept() override;

  private:
    TPublishSettings Entered() const;

    TPublishSettings m_settings;
    TPrompts& m_prompts;
};

// The menu command: edits the workspace's publishing settings; on a change marks the
// environment changed and applies them at once.
void OpenPublishing(QWidget* parent, TWorkspace& workspace);

} // namespace pollara
