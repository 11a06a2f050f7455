#pragma once
// "Test Com Port": the loopback test of one task's channel.
#include "fieldcomm/Channel.h"
#include "storage/Prompts.h"
#include "workspace/CommSettingsForm.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pollara {

class THelpWindow;
class TLineOwner;
class TLoopbackTest;

class TfrmTestComPort : public QDialog {
    Q_OBJECT
  public:
    // Without a factory the test opens the real device of `settings`; its steps on the wire
    // are jobs of `line` (none: an owner of the test's own).
    TfrmTestComPort(TCommTask task, const ChannelSettings& settings, TPrompts& prompts,
                    const QString& helpFolder, QWidget* parent = nullptr,
                    ChannelBackendFactory factory = {}, TLineOwner* line = nullptr);
    ~TfrmTestComPort() override;

    TLoopbackTest& Test() { return *m_aproComPort; }
    THelpWindow* HelpWindow() const { return m_helpWindow; }

    QLabel* m_lblExplanation;
    QLabel* m_lblTestExplanation;
    QPushButton* m_btnTest;
    QLineEdit* m_edtCharsSent;
    QLineEdit* m_edtCharsReceived;
    QLabel* m_lblStatus;
    QPushButton* m_btnHelp;
    QPushButton* m_btnClose;

    static constexpr int HelpContext = 180;

    // Closing waits, with the window still painting, until the port is closed.
    void done(int result) override;

  private:
    void m_btnHelpClick();

    TLoopbackTest* m_aproComPort;
    QString m_helpFolder;
    THelpWindow* m_helpWindow = nullptr;
    bool m_closing = false;
};

// The menu commands: tests the task's channel with `settings` on the owner of its line.
void OpenComPortTest(QWidget* parent, TCommTask task, const ChannelSettings& settings,
                     TPrompts& prompts, const QString& helpFolder, TLineOwner& line);

} // namespace pollara
